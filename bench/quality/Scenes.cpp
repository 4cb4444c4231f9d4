/*
 * Draws six synthetic pictures pixel by pixel from shading lambdas, and lists them by name in
 * scenes(). Each lambda maps x and y to a Colour in 0..255 units; draw calls it for every pixel in
 * row order and packs the rounded, clamped result as an opaque 0xAARRGGBB value. Texture comes
 * from a hash of integer coordinates: grain gives per-pixel noise, valueNoise interpolates hashed
 * values over a lattice, and fractal sums octaves of it. The seeds are fixed, so every call draws
 * the same pixels.
 */
#include "Scenes.h"

#include <algorithm>
#include <cmath>

namespace quality {

namespace {

struct Colour {
    double r, g, b;
};

// Linear blend: t 0 gives a, t 1 gives b. t is not clamped, so values outside 0..1 carry the line
// on.
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Offsets a by b scaled by t; channels may leave 0..255 until pixel clamps them.
Colour add(Colour a, Colour b, double t) {
    return {a.r + b.r * t, a.g + b.g * t, a.b + b.b * t};
}

double clamp01(double t) {
    return std::clamp(t, 0.0, 1.0);
}

// Returns 0 at or below e0, 1 at or above e1, and a cubic ease between. For example, x halfway
// gives t 0.5 and a result of 0.5.
double smoothstep(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Mixes coordinates and seed by multiplying with fixed odd constants and xor-shifting. Unsigned
// arithmetic wraps, and negative coordinates are cast to unsigned, so they hash as well.
std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                      static_cast<std::uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// -1 .. 1, a new value for every pixel: film grain, sensor noise.
double grain(int x, int y, std::uint32_t seed) {
    // The low 16 bits run 0..65535; dividing by 32767.5 and subtracting 1 maps 0 to -1 and 65535
    // to 1.
    return static_cast<double>(hash(x, y, seed) & 0xFFFF) / 32767.5 - 1.0;
}

// 0 .. 1, smooth between the points of a unit lattice.
double valueNoise(double x, double y, std::uint32_t seed) {
    // floor, not truncation, so negative coordinates fall in the right lattice cell.
    const double fx = std::floor(x), fy = std::floor(y);
    const auto x0 = static_cast<std::int32_t>(fx), y0 = static_cast<std::int32_t>(fy);
    const double tx = x - fx, ty = y - fy;
    // The 3t^2 - 2t^3 fade keeps the noise smooth across cell borders.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    auto at = [&](std::int32_t i, std::int32_t j) {
        return static_cast<double>(hash(i, j, seed) & 0xFFFF) / 65535.0;
    };
    // Bilinear blend of the cell's four corner values, across and then down.
    const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// 0 .. 1, octaves of value noise, each twice as fine and half as strong.
double fractal(double x, double y, int octaves, std::uint32_t seed) {
    // Dividing by the summed weights keeps the result in 0..1. For example, 5 octaves weigh 1 +
    // 0.5 + 0.25 + 0.125 + 0.0625 = 1.9375. Each octave uses seed + i, so the octaves do not
    // repeat each other.
    double sum = 0, weight = 0, amplitude = 1;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * valueNoise(x, y, seed + static_cast<std::uint32_t>(i));
        weight += amplitude;
        amplitude *= 0.5;
        x *= 2;
        y *= 2;
    }
    return sum / weight;
}

std::uint32_t pixel(Colour c) {
    auto byte = [](double v) {
        // Rounds to the nearest integer, then clamps to 0..255.
        return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    // Alpha is always 0xFF; red goes in bits 16-23 and blue in the low byte.
    return 0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

template <typename Shade> Picture draw(int width, int height, Shade shade) {
    Picture p{width, height,
              std::vector<std::uint32_t>(static_cast<std::size_t>(width) *
                                         static_cast<std::size_t>(height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] = pixel(shade(x, y));
    return p;
}

// Deep blue overhead to pale near the horizon, patches of haze, a little sensor noise.
Picture sky(int width, int height) {
    return draw(width, height, [=](int x, int y) {
        // u and v run 0..1, with v 0 at the top row.
        const double u = double(x) / width, v = double(y) / height;
        Colour c = v < 0.55 ? mix({18, 52, 138}, {88, 146, 214}, v / 0.55)
                            : mix({88, 146, 214}, {206, 218, 232}, (v - 0.55) / 0.45);
        // The haze is multiplied by 0.3 + 0.6 v, so it thickens towards the bottom.
        const double haze = fractal(u * 3.0, v * 2.5, 5, 11) * (0.3 + 0.6 * v);
        c = mix(c, {226, 229, 236}, 0.45 * smoothstep(0.35, 0.75, haze));
        return add(c, {1, 1, 1}, 1.5 * grain(x, y, 1));
    });
}

// Purple overhead through red to orange, the sun's disc and glow, dark hills in front.
Picture sunset(int width, int height) {
    return draw(width, height, [=](int x, int y) {
        const double u = double(x) / width, v = double(y) / height;
        Colour c = v < 0.35   ? mix({38, 22, 84}, {176, 58, 82}, v / 0.35)
                   : v < 0.68 ? mix({176, 58, 82}, {252, 164, 62}, (v - 0.35) / 0.33)
                              : Colour{252, 164, 62};
        // dx is scaled by the aspect ratio, so the sun, centred at u 0.62 and v 0.6, is round on
        // wide pictures.
        const double dx = (u - 0.62) * width / height, dy = v - 0.6;
        const double d = std::sqrt(dx * dx + dy * dy);
        // Gaussian glow that falls with the square of the distance from the sun's centre.
        c = add(c, {120, 90, 40}, std::exp(-d * d / 0.02));
        c = mix(c, {255, 238, 170}, 1.0 - smoothstep(0.055, 0.062, d));
        const double ridge =
            0.66 + 0.05 * std::sin(u * 7.0 + 1.3) + 0.06 * (fractal(u * 6.0, 0.5, 5, 23) - 0.5);
        // Ground mask: 0 above the ridge, 1 below, with a 0.003-high edge.
        const double ground = smoothstep(ridge - 0.0015, ridge + 0.0015, v);
        const Colour hills = mix({46, 22, 40}, {18, 10, 16}, clamp01((v - ridge) / 0.3));
        c = mix(c, add(hills, {1, 1, 1}, 3.0 * grain(x, y, 2)), ground);
        return add(c, {1, 1, 1}, 1.0 * grain(x, y, 3));
    });
}

// Waves whose crests crowd towards the horizon, sunlight glinting on them.
Picture water(int width, int height) {
    return draw(width, height, [=](int x, int y) {
        const double u = double(x) / width, v = double(y) / height;
        // v 0 gives depth 12.5 and v 1 about 0.93, so the wave phase changes fastest near the top,
        // crowding the crests.
        const double depth = 1.0 / (0.08 + v); // nearer at the bottom: longer waves
        const double wave = std::sin(u * 40.0 + depth * 9.0) * 0.5 +
                            std::sin(u * 23.0 - depth * 14.0 + 1.7) * 0.3 +
                            (fractal(u * 12.0, depth * 3.0, 4, 31) - 0.5) * 0.8;
        Colour c = mix({44, 112, 142}, {8, 46, 74}, v);
        c = add(c, {30, 40, 36}, 0.35 * wave);
        // Only crests with positive wave glint. The sixth power keeps the glints to the brightest
        // peaks, and (1 - v) fades them towards the bottom.
        const double glint = std::pow(clamp01(wave * 0.8), 6.0) * (1.0 - v);
        c = mix(c, {236, 242, 246}, clamp01(glint * 1.6));
        return add(c, {1, 1, 1}, 2.0 * grain(x, y, 4));
    });
}

// Flat colours on paper: discs, bars and a ring, their edges soft over a few pixels.
Picture drawing(int width, int height) {
    struct Disc {
        double cx, cy, radius, ring; // ring: 0 for a full disc, else the ring's half width
        Colour colour;
    };
    // Centres are fractions of width and height; radius and ring are fractions of height.
    const Disc discs[] = {
        {0.25, 0.35, 0.18, 0, {200, 42, 40}},      {0.62, 0.30, 0.14, 0, {38, 82, 178}},
        {0.45, 0.62, 0.20, 0, {242, 198, 44}},     {0.80, 0.70, 0.12, 0, {62, 158, 84}},
        {0.30, 0.78, 0.10, 0.025, {120, 60, 150}}, {0.70, 0.52, 0.07, 0, {240, 120, 160}},
    };
    return draw(width, height, [=](int x, int y) {
        const double px = double(x), py = double(y);
        Colour c{246, 240, 224};
        // Bars under the discs.
        const double bar = std::min(std::abs(py - 0.15 * height), std::abs(px - 0.9 * width));
        c = mix(c, {90, 90, 96}, 1.0 - smoothstep(18.0, 24.0, bar));
        for (const Disc& d : discs) {
            const double dx = px - d.cx * width, dy = py - d.cy * height;
            // Signed distance to the rim: negative inside the disc.
            double distance = std::sqrt(dx * dx + dy * dy) - d.radius * height;
            // For a ring, the distance to the circle is folded to both sides, then the half width
            // is subtracted.
            if (d.ring > 0) distance = std::abs(distance) - d.ring * height;
            // Each disc's edge blends over 6 pixels, -3 to 3 around the rim; later discs cover
            // earlier ones.
            c = mix(c, d.colour, 1.0 - smoothstep(-3.0, 3.0, distance));
        }
        return c;
    });
}

// Sky, far blue mountains, green hills with texture and a field of coarse grain: the
// noise and detail of a photograph.
Picture landscape(int width, int height) {
    return draw(width, height, [=](int x, int y) {
        const double u = double(x) / width, v = double(y) / height;
        Colour c = mix({96, 150, 212}, {198, 214, 226}, v / 0.45);
        c = mix(c, {248, 248, 250}, 0.6 * smoothstep(0.55, 0.8, fractal(u * 5, v * 8, 5, 41)));
        // The far ridge lies between 0.28 and 0.40 of the height, the near one between 0.48 and
        // 0.58, since fractal stays in 0..1.
        const double far = 0.40 - 0.12 * fractal(u * 4.0, 0.2, 6, 43);
        const double near = 0.58 - 0.10 * fractal(u * 2.5, 0.7, 5, 47);
        // Above the ridge the blend weight would be 0 anyway; skipping it saves the fractal call.
        if (v > far) {
            const double shade = fractal(u * 20, v * 20, 4, 53);
            c = mix(c, mix({92, 106, 136}, {66, 80, 112}, shade), smoothstep(far, far + 0.002, v));
        }
        if (v > near) {
            const double texture = fractal(u * 30, v * 30, 5, 59);
            Colour hill = mix({70, 118, 42}, {38, 82, 30}, texture);
            hill = mix(hill, {140, 128, 70}, smoothstep(0.6, 0.8, fractal(u * 6, v * 9, 4, 61)));
            c = mix(c, add(hill, {1, 1, 1}, 10.0 * grain(x, y, 5)),
                    smoothstep(near, near + 0.002, v));
        }
        return add(c, {1, 1, 1}, 3.0 * grain(x, y, 6));
    });
}

// Hue round the circle, saturation outwards; a grey ramp from black to white outside.
Picture colourWheel(int width, int height) {
    return draw(width, height, [=](int x, int y) {
        const double dx = x - width / 2.0, dy = y - height / 2.0;
        const double radius = 0.46 * height;
        const double r = std::sqrt(dx * dx + dy * dy);
        // Grey level follows x alone: 0 in the first column, 255 in the last.
        const Colour grey{255.0 * x / (width - 1), 255.0 * x / (width - 1),
                          255.0 * x / (width - 1)};
        // atan2's -pi..pi becomes a hue of 0..6, one unit for each colour sector.
        const double hue = (std::atan2(dy, dx) + M_PI) / (2 * M_PI) * 6.0;
        const double s = clamp01(r / radius);
        const double f = hue - std::floor(hue);
        // HSV to RGB with value 1: p, q and t are the falling and rising channels inside the
        // sector.
        const double p = 1 - s, q = 1 - s * f, t = 1 - s * (1 - f);
        Colour c;
        // A hue of exactly 6 (atan2 returning pi) casts to 6, and % 6 turns it back into sector 0.
        switch (static_cast<int>(hue) % 6) {
        case 0:
            c = {1, t, p};
            break;
        case 1:
            c = {q, 1, p};
            break;
        case 2:
            c = {p, 1, t};
            break;
        case 3:
            c = {p, q, 1};
            break;
        case 4:
            c = {t, p, 1};
            break;
        default:
            c = {1, p, q};
            break;
        }
        c = {255 * c.r, 255 * c.g, 255 * c.b};
        // Past the wheel's radius the colour gives way to the grey ramp over 3 pixels.
        return mix(c, grey, smoothstep(radius - 1.5, radius + 1.5, r));
    });
}

} // namespace

const std::vector<Scene>& scenes() {
    // Built once on first call; later calls return the same list.
    static const std::vector<Scene> all = {
        {"sky with haze", sky},
        {"sunset", sunset},
        {"water", water},
        {"soft-edged drawing", drawing},
        {"noisy landscape", landscape},
        {"colour wheel", colourWheel},
    };
    return all;
}

} // namespace quality
