/*
 * Blurs pictures and scores a converted picture against its original. blur runs a separable
 * Gaussian of sigma 1 pixel: a horizontal pass from the packed pixels into a float buffer, then a
 * vertical pass into the output, which also turns each blurred pixel into CIELAB. Each pass splits
 * the rows between two threads. compare walks both Blurred pictures pixel by pixel, split into two
 * halves on two threads, and turns the summed squared RGB errors into PSNR and the summed
 * CIEDE2000 differences into a mean. ciede2000SelfCheck runs the difference formula on reference
 * pairs so a caller can refuse to score with a wrong formula.
 */
#include "Scores.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace quality {

namespace {

// Runs body(begin, end) over [0, count) split between two threads.
template <typename Body> void inHalves(std::size_t count, Body body) {
    // The extra thread takes the upper half [count/2, count) and the caller the lower half; for
    // count 1536 that is rows 768..1535 and 0..767. Capturing body and count by reference works
    // because join runs before the function returns.
    std::thread other([&] { body(count / 2, count); });
    body(0, count / 2);
    other.join();
}

// sRGB value 0..255 to linear light 0..1.
double linear(double v) {
    // A value outside 0..255 is clamped first, so the base of pow stays in 0..1.
    const double c = std::clamp(v / 255.0, 0.0, 1.0);
    // Below 0.04045 the curve is a straight line; above it, a power of 2.4 on an offset value.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Cube root above (6/29)^3, about 0.008856, and a straight line below it, which meets the cube
// root at that point; labF(1) is 1.
double labF(double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}

// The XYZ matrix rows are divided by the white point (0.95047, 1, 1.08883), and each row's
// coefficients add up to exactly that. So 255, 255, 255 gives x = y = z = 1, L = 100 and a = b =
// 0.
void toLab(const float* rgb, float* lab) {
    const double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const double fx = labF(x), fy = labF(y), fz = labF(z);
    lab[0] = static_cast<float>(116 * fy - 16);
    lab[1] = static_cast<float>(500 * (fx - fy));
    lab[2] = static_cast<float>(200 * (fy - fz));
}

// Multiplying by this turns radians into degrees; dividing by it turns degrees back into radians
// for sin and cos.
constexpr double kDegrees = 180.0 / M_PI;

} // namespace

Blurred blur(const Picture& picture) {
    const int w = picture.width, h = picture.height;
    const auto at = [w](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
               static_cast<std::size_t>(x);
    };
    // The exponent exp(-0.5 i²) is a Gaussian of sigma 1, so a radius of 4 pixels is 4 sigma.
    constexpr int radius = 4; // the weights beyond 4 sigma add up to less than 1e-4
    float weights[2 * radius + 1];
    double total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += std::exp(-0.5 * i * i);
    // Dividing by the total makes the nine weights add up to 1, so a flat area keeps its value;
    // the centre weight is about 0.399.
    for (int i = -radius; i <= radius; ++i)
        weights[i + radius] = static_cast<float>(std::exp(-0.5 * i * i) / total);

    // Across, then down; pixels beyond an edge repeat the edge pixel.
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // The horizontal pass keeps three floats per pixel here. Each thread writes only the rows in
    // its own range.
    std::vector<float> across(3 * count);
    inHalves(static_cast<std::size_t>(h), [&](std::size_t y0, std::size_t y1) {
        for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y)
            for (int x = 0; x < w; ++x) {
                float sum[3] = {0, 0, 0};
                for (int i = -radius; i <= radius; ++i) {
                    // Clamping the column repeats the edge pixel: at x = 0, the taps i = -4..0 all
                    // read column 0.
                    const std::uint32_t p = picture.pixels[at(std::clamp(x + i, 0, w - 1), y)];
                    const float k = weights[i + radius];
                    // Red is bits 16..23, green bits 8..15 and blue bits 0..7, so sum holds red,
                    // green, blue.
                    sum[0] += k * static_cast<float>((p >> 16) & 0xFF);
                    sum[1] += k * static_cast<float>((p >> 8) & 0xFF);
                    sum[2] += k * static_cast<float>(p & 0xFF);
                }
                std::copy(sum, sum + 3, &across[3 * at(x, y)]);
            }
    });
    // Both vectors start at zero, which matters because the vertical pass adds into out.rgb with
    // +=.
    Blurred out{w, h, std::vector<float>(3 * count), std::vector<float>(3 * count)};
    // This pass reads rows that the other thread wrote in the first pass. That is sound because
    // the first inHalves has joined before it returns.
    inHalves(static_cast<std::size_t>(h), [&](std::size_t y0, std::size_t y1) {
        for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y)
            for (int x = 0; x < w; ++x) {
                float* sum = &out.rgb[3 * at(x, y)];
                for (int i = -radius; i <= radius; ++i) {
                    const float* p = &across[3 * at(x, std::clamp(y + i, 0, h - 1))];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += weights[i + radius] * p[c];
                }
                // Lab is taken from the blurred RGB, not the other way round.
                toLab(sum, &out.lab[3 * at(x, y)]);
            }
    });
    return out;
}

double ciede2000(const float* lab1, const float* lab2) {
    const double L1 = lab1[0], a1 = lab1[1], b1 = lab1[2];
    const double L2 = lab2[0], a2 = lab2[1], b2 = lab2[2];
    const double pow25_7 = 6103515625.0; // 25^7
    const double cBar = (std::hypot(a1, b1) + std::hypot(a2, b2)) / 2;
    const double cBar7 = std::pow(cBar, 7);
    // The factor g stretches a* for weak colours: a mean chroma of 0 gives g = 0.5 (a* times 1.5),
    // and a large chroma gives g near 0.
    const double g = 0.5 * (1 - std::sqrt(cBar7 / (cBar7 + pow25_7)));
    const double a1p = (1 + g) * a1, a2p = (1 + g) * a2;
    const double c1p = std::hypot(a1p, b1), c2p = std::hypot(a2p, b2);
    auto hue = [](double b, double a) {
        // A neutral colour gets hue 0, because atan2(0, 0) gives no meaningful angle.
        if (a == 0 && b == 0) return 0.0;
        const double h = std::atan2(b, a) * kDegrees;
        return h < 0 ? h + 360 : h;
    };
    const double h1p = hue(b1, a1p), h2p = hue(b2, a2p);

    const double dLp = L2 - L1, dCp = c2p - c1p;
    double dhp = 0;
    // The hue difference counts only when both chromas are nonzero, and it is wrapped into
    // -180..180: hues 350 and 10 give -340 + 360 = 20.
    if (c1p * c2p != 0) {
        dhp = h2p - h1p;
        if (dhp > 180) dhp -= 360;
        if (dhp < -180) dhp += 360;
    }
    const double dHp = 2 * std::sqrt(c1p * c2p) * std::sin(dhp / 2 / kDegrees);

    const double lBarP = (L1 + L2) / 2, cBarP = (c1p + c2p) / 2;
    // When a chroma is zero its hue is 0, so the plain sum is the other colour's hue. Otherwise
    // the mean wraps: 350 and 10 differ by more than 180 and add up to 360, so the mean is (360 -
    // 360) / 2 = 0.
    double hBarP = h1p + h2p;
    if (c1p * c2p != 0) {
        if (std::abs(h1p - h2p) <= 180)
            hBarP = (h1p + h2p) / 2;
        else
            hBarP = h1p + h2p < 360 ? (h1p + h2p + 360) / 2 : (h1p + h2p - 360) / 2;
    }
    const double t =
        1 - 0.17 * std::cos((hBarP - 30) / kDegrees) + 0.24 * std::cos(2 * hBarP / kDegrees) +
        0.32 * std::cos((3 * hBarP + 6) / kDegrees) - 0.20 * std::cos((4 * hBarP - 63) / kDegrees);
    // dTheta peaks at 30 when the mean hue is 275 and falls off within about 25 degrees of it.
    const double dTheta = 30 * std::exp(-std::pow((hBarP - 275) / 25, 2));
    const double cBarP7 = std::pow(cBarP, 7);
    const double rc = 2 * std::sqrt(cBarP7 / (cBarP7 + pow25_7));
    const double l50 = (lBarP - 50) * (lBarP - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sc = 1 + 0.045 * cBarP;
    const double sh = 1 + 0.015 * cBarP * t;
    // The rotation term couples the chroma and hue differences; it matters only where dTheta is
    // large.
    const double rt = -std::sin(2 * dTheta / kDegrees) * rc;
    const double l = dLp / sl, c = dCp / sc, h = dHp / sh;
    return std::sqrt(l * l + c * c + h * h + rt * c * h);
}

bool ciede2000SelfCheck() {
    // Pairs from Sharma, Wu and Dalal's CIEDE2000 test data.
    const double pairs[][7] = {
        {50.0, 2.6772, -79.7751, 50.0, 0.0, -82.7485, 2.0425},
        {50.0, 3.1571, -77.2803, 50.0, 0.0, -82.7485, 2.8615},
        {50.0, -1.3802, -84.2814, 50.0, 0.0, -82.7485, 1.0000},
        {50.0, 0.0, 0.0, 50.0, -1.0, 2.0, 2.3669},
        {50.0, 2.49, -0.001, 50.0, -2.49, 0.0011, 7.2195},
        {50.0, -0.001, 2.49, 50.0, 0.0009, -2.49, 4.8045},
        {50.0, 2.5, 0.0, 73.0, 25.0, -18.0, 27.1492},
        {50.0, 2.5, 0.0, 61.0, -5.0, 29.0, 22.8977},
        {50.0, 2.5, 0.0, 56.0, -27.0, -3.0, 31.9030},
        {50.0, 2.5, 0.0, 58.0, 24.0, 15.0, 19.4535},
        {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
        {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
        {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
    };
    bool ok = true;
    for (const auto& p : pairs) {
        const float lab1[3] = {float(p[0]), float(p[1]), float(p[2])};
        const float lab2[3] = {float(p[3]), float(p[4]), float(p[5])};
        const double d = ciede2000(lab1, lab2);
        // Inputs go through float, so the check allows 2e-4 against the four-decimal reference
        // values.
        if (std::abs(d - p[6]) > 2e-4) {
            std::fprintf(stderr, "CIEDE2000 of (%g %g %g) and (%g %g %g) is %.4f, not %.4f\n", p[0],
                         p[1], p[2], p[3], p[4], p[5], d, p[6]);
            ok = false;
        }
    }
    return ok;
}

// Both pictures are read with the original's size, so converted must hold at least as many pixels.
Scores compare(const Blurred& original, const Blurred& converted) {
    const std::size_t count =
        static_cast<std::size_t>(original.width) * static_cast<std::size_t>(original.height);
    double squares[2] = {0, 0}, deltas[2] = {0, 0};
    std::thread other;
    auto part = [&](int half) {
        // Half 0 takes pixels [0, count/2) and half 1 takes [count/2, count).
        const std::size_t begin = half == 0 ? 0 : count / 2, end = half == 0 ? count / 2 : count;
        double sq = 0, de = 0;
        for (std::size_t i = begin; i < end; ++i) {
            for (int c = 0; c < 3; ++c) {
                const double d = double(original.rgb[3 * i + c]) - double(converted.rgb[3 * i + c]);
                sq += d * d;
            }
            de += ciede2000(&original.lab[3 * i], &converted.lab[3 * i]);
        }
        // Each half writes its own slot, so the two threads share no accumulator.
        squares[half] = sq;
        deltas[half] = de;
    };
    other = std::thread(part, 1);
    part(0);
    other.join();
    // The mean covers every channel value, count × 3. An MSE of 6.5025 gives 65025 / 6.5025 =
    // 10000, which is 40 dB.
    const double mse = (squares[0] + squares[1]) / (3.0 * double(count));
    return {10 * std::log10(255.0 * 255.0 / mse), (deltas[0] + deltas[1]) / double(count)};
}

} // namespace quality
