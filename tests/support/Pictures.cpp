/*
 * Makes the test pictures by code and converts them between layouts. photoLike evaluates a
 * procedural scene, sky with clouds above a wavy horizon and shaded grass and soil below, built
 * from hashed lattice noise summed over octaves; it samples the scene every 8 pixels, blends
 * bilinearly between samples and adds xorshift grain. smoothFields builds sine gradients with
 * normal noise from a seeded mt19937. bottomUp24 repacks top-down 32-bit pixels into padded
 * bottom-up 24-bit rows, and countColours counts distinct colours with one flag per possible
 * 24-bit value.
 */
#include "Pictures.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace twtest {
namespace {

// Lattice value noise: a smooth field in [0, 1) from hashed grid values.
float lattice(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // Coordinates and seed are mixed by multiplications and xor-shifts, so each integer grid point
    // gets a repeatable value for a given seed.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^
                      static_cast<std::uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // The low 24 bits divided by 2^24 give at most 16777215 / 16777216, so the result stays below
    // 1.
    return static_cast<float>(h & 0xFFFFFF) / 16777216.0f;
}

float valueNoise(float x, float y, std::uint32_t seed) {
    // Flooring rather than truncating puts negative coordinates in the cell to their left.
    const float fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    float tx = x - fx, ty = y - fy;
    // The smoothstep 3t² - 2t³ flattens the blend at cell edges to hide the grid; t = 0.25 becomes
    // 0.15625 and t = 0.5 stays 0.5.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float top =
        lattice(ix, iy, seed) + tx * (lattice(ix + 1, iy, seed) - lattice(ix, iy, seed));
    const float bottom = lattice(ix, iy + 1, seed) +
                         tx * (lattice(ix + 1, iy + 1, seed) - lattice(ix, iy + 1, seed));
    // Bilinear blend of the four corner values with the smoothed fractions.
    return top + ty * (bottom - top);
}

float fractalNoise(float x, float y, std::uint32_t seed) {
    float sum = 0, amplitude = 0.5f;
    // Five octaves, each of double frequency and half amplitude; amplitudes sum to 0.96875, so the
    // result stays in [0, 0.96875).
    for (int octave = 0; octave < 5; ++octave, x *= 2, y *= 2, amplitude *= 0.5f)
        sum += amplitude * valueNoise(x, y, seed + octave);
    return sum;
}

struct Rgb {
    float r, g, b;
};

// The scene at a point, (0, 0) top left, (1, 1) bottom right; `s` moves every noise field.
Rgb scene(float fx, float fy, float aspect, std::uint32_t s) {
    // The horizon sits near 0.38 of the height from the top, rising and falling with a sine and
    // some noise.
    const float horizon =
        0.38f + 0.06f * std::sin(5.0f * fx) + 0.04f * fractalNoise(fx * 3, 0, 11 + s);
    if (fy < horizon) {
        // t runs from 0 at the top to 1 at the horizon, lightening the sky from (70, 120, 210) to
        // (160, 190, 240).
        const float t = fy / horizon;
        const float cloud =
            std::clamp(fractalNoise(fx * 4 * aspect, fy * 8, 3 + s) * 1.8f - 0.55f, 0.0f, 1.0f);
        const Rgb sky{70 + 90 * t, 120 + 70 * t, 210 + 30 * t};
        return {sky.r + cloud * (235 - sky.r), sky.g + cloud * (235 - sky.g),
                sky.b + cloud * (240 - sky.b)};
    }
    const float depth = (fy - horizon) / (1 - horizon);
    const float hills = fractalNoise(fx * 6 * aspect, fy * 6, 7 + s);
    const float fields = fractalNoise(fx * 24 * aspect, fy * 24, 5 + s);
    // High-frequency texture centred on zero.
    const float texture = valueNoise(fx * 700 * aspect, fy * 700, 13 + s) - 0.5f;
    // light may exceed 1; toByte clamps the final channel values.
    const float light = 0.55f + 0.6f * hills + 0.25f * texture;
    // dry blends the ground from grass toward soil.
    const float dry = std::clamp(fields * 1.6f - 0.4f, 0.0f, 1.0f);
    const Rgb grass{60 + 40 * depth, 110 + 30 * depth, 40};
    const Rgb soil{150, 110, 70};
    return {light * (grass.r + dry * (soil.r - grass.r)),
            light * (grass.g + dry * (soil.g - grass.g)),
            light * (grass.b + dry * (soil.b - grass.b))};
}

std::uint8_t toByte(float v) {
    // Clamping first keeps the float-to-integer conversion within the byte's range.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

} // namespace

Picture photoLike(int width, int height, std::uint32_t seed) {
    Picture p(width, height);
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    // Each field adds an offset from 3 up to 15 with octaves to s, so seeds k and k + 1 use
    // disjoint noise seeds, 17k + 3 to 17k + 15 and so on.
    const std::uint32_t s = seed * 17;

    // The scene is smooth: evaluate it every 8 pixels and interpolate, then add grain.
    constexpr std::uint32_t kStep = 8;
    // The extra two samples give the last pixel a right and lower neighbour; width 100 gives gw =
    // 14, and x = 99 reads samples 12 and 13.
    const std::uint32_t gw = w / kStep + 2, gh = h / kStep + 2;
    // Scaling noise x by the aspect keeps features from stretching on wide pictures.
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    std::vector<Rgb> field(static_cast<std::size_t>(gw) * gh);
    for (std::uint32_t gy = 0; gy < gh; ++gy)
        for (std::uint32_t gx = 0; gx < gw; ++gx)
            field[std::size_t{gy} * gw + gx] =
                scene(static_cast<float>(gx * kStep) / static_cast<float>(w),
                      static_cast<float>(gy * kStep) / static_cast<float>(h), aspect, s);

    // A zero xorshift state would stay zero, so it is forced to 1.
    std::uint32_t grain = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
    if (grain == 0) grain = 1;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Picture rows are top-down and packed, width pixels each.
        std::uint32_t* out = p.pixels.data() + static_cast<std::size_t>(y) * w;
        const std::uint32_t gy = y / kStep;
        // ty and tx are the pixel's fraction across its 8-pixel cell.
        const float ty = static_cast<float>(y % kStep) / kStep;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t gx = x / kStep;
            const float tx = static_cast<float>(x % kStep) / kStep;
            const Rgb& a = field[std::size_t{gy} * gw + gx];
            const Rgb& b = field[std::size_t{gy} * gw + gx + 1];
            const Rgb& c = field[std::size_t{gy + 1} * gw + gx];
            const Rgb& d = field[std::size_t{gy + 1} * gw + gx + 1];
            const auto mix = [&](float Rgb::*channel) {
                const float top = a.*channel + tx * (b.*channel - a.*channel);
                const float bottom = c.*channel + tx * (d.*channel - c.*channel);
                return top + ty * (bottom - top);
            };
            // One xorshift step per pixel, so the grain depends on the pixels' order.
            grain ^= grain << 13;
            grain ^= grain >> 17;
            grain ^= grain << 5;
            // Sensor-like grain: a shared brightness jitter plus a little per channel.
            const float n = static_cast<float>(grain & 15) - 7.5f;
            const std::uint32_t blue =
                toByte(mix(&Rgb::b) + n + static_cast<float>((grain >> 4) & 7));
            const std::uint32_t green =
                toByte(mix(&Rgb::g) + n + static_cast<float>((grain >> 7) & 7));
            const std::uint32_t red =
                toByte(mix(&Rgb::r) + n + static_cast<float>((grain >> 10) & 7));
            // Alpha 0xFF, red in bits 16 to 23, blue in the low byte.
            out[x] = 0xFF000000u | red << 16 | green << 8 | blue;
        }
    }
    return p;
}

std::vector<std::uint32_t> smoothFields(int width, int height, std::uint32_t seed) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height));
    // A fixed seed makes the same fields and noise for the same arguments.
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // u and v grow by 1 every 97 and 83 pixels, which sets the gradients' scale.
            const float u = static_cast<float>(x) / 97.0f;
            const float v = static_cast<float>(y) / 83.0f;
            const float light = 110.0f + 70.0f * std::sin(u * 0.9f + v * 0.4f);
            const float red = light + 50.0f * std::sin(u * 0.3f - v * 1.1f + 1.0f);
            const float green = light + 40.0f * std::cos(u * 0.7f + v * 0.5f);
            const float blue = light - 60.0f * std::sin(u * 0.2f + v * 0.8f + 2.0f);
            // The noise is drawn red, green, blue, pixel by pixel in this order.
            const std::uint32_t r = byte(red + noise(random));
            const std::uint32_t g = byte(green + noise(random));
            const std::uint32_t b = byte(blue + noise(random));
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    return pixels;
}

Picture24 bottomUp24(const Picture& picture) {
    Picture24 p;
    p.width = static_cast<std::uint32_t>(picture.width);
    p.height = static_cast<std::uint32_t>(picture.height);
    // Rows are rounded up to a multiple of 4 bytes; width 5 needs 15 bytes and gets a pitch of 16.
    p.pitch = static_cast<std::int32_t>((p.width * 3 + 3) & ~3u);
    p.rows.assign(static_cast<std::size_t>(p.pitch) * p.height, 0);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        // Source row y goes to memory row height - 1 - y; padding bytes stay zero from the assign.
        std::uint8_t* out = p.rows.data() + static_cast<std::size_t>(p.height - 1 - y) * p.pitch;
        const std::uint32_t* in = picture.pixels.data() + static_cast<std::size_t>(y) * p.width;
        for (std::uint32_t x = 0; x < p.width; ++x, out += 3) {
            // Low byte first, so each pixel is stored blue, green, red.
            out[0] = static_cast<std::uint8_t>(in[x]);
            out[1] = static_cast<std::uint8_t>(in[x] >> 8);
            out[2] = static_cast<std::uint8_t>(in[x] >> 16);
        }
    }
    return p;
}

std::uint32_t countColours(const Picture24& picture) {
    // One flag for each of the 16,777,216 possible 24-bit colours.
    std::vector<bool> seen(1u << 24);
    std::uint32_t count = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // Stepping by pitch per row skips each row's padding bytes.
        const std::uint8_t* p = picture.rows.data() + static_cast<std::size_t>(y) * picture.pitch;
        for (std::uint32_t x = 0; x < picture.width; ++x, p += 3) {
            const std::uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
            if (!seen[key]) {
                seen[key] = true;
                ++count;
            }
        }
    }
    return count;
}

} // namespace twtest
