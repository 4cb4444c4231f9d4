// The library against the plain reference builder on many pictures: the palette must be
// the same byte for byte, whatever shortcuts the library takes.
#include "PaletteTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace octree_test;

namespace {

enum class Kind { FewColours, RunsAndNearColours, GradientWithNoise, AnyColour };

// Each of the three low bytes of one draw gives one channel; the top byte is unused.
Color randomColor(std::mt19937& rng) {
    const std::uint32_t v = rng();
    return bgr(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

std::vector<Color> makePixels(Kind kind, std::uint32_t width, std::uint32_t height,
                              std::mt19937& rng) {
    std::vector<Color> pixels(std::size_t{width} * height);
    switch (kind) {
    case Kind::FewColours: {
        // Between 1 and 40 distinct colours, each pixel drawn from them.
        std::vector<Color> set(1 + rng() % 40);
        for (auto& c : set)
            c = randomColor(rng);
        for (auto& p : pixels)
            p = set[rng() % set.size()];
        break;
    }
    case Kind::RunsAndNearColours: {
        // Runs of one colour, colours that differ from the last one only in low bits (the
        // same leaf as long as no merge intervenes), and new colours that force merges.
        Color c = randomColor(rng);
        for (std::size_t i = 0; i < pixels.size();) {
            const std::size_t run = 1 + rng() % 24;
            for (std::size_t k = 0; k < run && i < pixels.size(); ++k)
                pixels[i++] = c;
            // Roll 0 (one in four) takes a new colour, rolls 1 and 2 flip low bits, and roll 3
            // keeps the colour so the run continues.
            const std::uint32_t roll = rng() % 4;
            if (roll == 0) {
                c = randomColor(rng);
            } else if (roll != 3) {
                // The mask has 1 to 7 low bits (3 gives 0x07), so bit 7 of each channel is never
                // flipped.
                const std::uint32_t mask = (1u << (1 + rng() % 7)) - 1;
                c.c0 ^= rng() & mask;
                c.c1 ^= rng() & mask;
                c.c2 ^= rng() & mask;
            }
        }
        break;
    }
    case Kind::GradientWithNoise:
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                // fx and fy lie in [0, 1), since x < width and y < height.
                const double fx = x / double(width), fy = y / double(height);
                // Adds noise from -4 to +4, then clamps to 0..255 before truncating to a byte.
                const auto channel = [&](double v) {
                    return static_cast<std::uint8_t>(
                        std::clamp(v + int(rng() % 9) - 4, 0.0, 255.0));
                };
                pixels[std::size_t{y} * width + x] = {
                    channel(255 * fx), channel(128 + 120 * std::sin(6 * fy + 2 * fx)),
                    channel(255 * fy * (1 - fx))};
            }
        break;
    case Kind::AnyColour:
        for (auto& p : pixels)
            p = randomColor(rng);
        break;
    }
    return pixels;
}

struct Trial {
    Layout layout;
    Kind kind;
    std::uint32_t width, height, padding, maxColors, colorBits;
    bool upward; // negative pitch, from the last row in memory
};

void expectSameAsReference(const Trial& t, std::mt19937& rng) {
    const Picture p = makePicture(t.layout, makePixels(t.kind, t.width, t.height, rng), t.width,
                                  t.height, t.padding);
    // When the picture is read upward, first points at the last row in memory, (height - 1) *
    // pitch bytes in.
    const std::uint8_t* first =
        p.bytes.data() + (t.upward ? static_cast<std::ptrdiff_t>(p.height - 1) * p.pitch : 0);
    const std::int32_t pitch = t.upward ? -p.pitch : p.pitch;
    // decode reads the same bytes from the same start and pitch as the library will, so both
    // builders see identical pixels.
    const auto expected =
        reference::buildPalette(decode(p, first, pitch), t.maxColors, t.colorBits);
    const PaletteOutcome out = runOnPalette([&](void* palette) {
        return callLibrary(t.layout, first, t.width, t.height, pitch, t.maxColors, t.colorBits,
                           palette);
    });
    EXPECT_EQ(out.damage, "");
    if (!expected) { // refused (maxColors above 256): nothing written
        EXPECT_EQ(out.result, 0);
        EXPECT_TRUE(out.entries.empty());
        return;
    }
    // Stops this trial if the reference itself breaks the colour limit, since comparing against it
    // would mean nothing.
    ASSERT_LE(expected->size(), t.maxColors);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.entries, *expected);
}

std::string describe(const Trial& t) {
    std::ostringstream s;
    s << name(t.layout) << " kind " << int(t.kind) << " " << t.width << "x" << t.height
      << " padding " << t.padding << " maxColors " << t.maxColors << " colorBits " << t.colorBits
      << (t.upward ? " upward" : "");
    return s.str();
}

TEST(OctreePaletteAgainstReference, SmallRandomPictures) {
    // A fixed seed repeats the same 600 trials on every run.
    std::mt19937 rng(20240611);
    const std::uint32_t maxChoices[] = {1, 2, 3, 7, 8, 9, 16, 254, 300};
    for (int i = 0; i < 600; ++i) {
        Trial t;
        // Casts a draw of 0..2 to a Layout, and below a draw of 0..3 to a Kind.
        t.layout = static_cast<Layout>(rng() % 3);
        t.kind = static_cast<Kind>(rng() % 4);
        t.width = 1 + rng() % 64;
        t.height = 1 + rng() % 40;
        t.padding = rng() % 6;
        // Half the trials take a listed limit (edges around 8, and 300, which is refused); the
        // rest take any value from 1 to 300.
        t.maxColors = rng() % 2 ? maxChoices[rng() % std::size(maxChoices)] : 1 + rng() % 300;
        // Two trials in three use 8 colour bits; the rest draw 0 to 8.
        t.colorBits = rng() % 3 ? 8 : rng() % 9;
        t.upward = rng() % 4 == 0;
        SCOPED_TRACE(describe(t));
        expectSameAsReference(t, rng);
        // Stops at the first failing trial, so the log shows one trial's description.
        if (HasFailure()) break;
    }
}

TEST(OctreePaletteAgainstReference, LargerPictures) {
    // One generator serves all the trials in turn, so each picture depends on those drawn before
    // it.
    std::mt19937 rng(5640);
    const Trial trials[] = {
        {Layout::Rgb888, Kind::GradientWithNoise, 320, 240, 0, 254, 8, false},
        {Layout::Rgb888, Kind::RunsAndNearColours, 320, 240, 1, 254, 8, false},
        {Layout::Rgb8888, Kind::AnyColour, 200, 150, 0, 254, 8, true},
        {Layout::Rgb565, Kind::GradientWithNoise, 321, 200, 2, 64, 8, false},
        {Layout::Rgb888, Kind::RunsAndNearColours, 257, 211, 3, 17, 5, false},
        {Layout::Rgb888, Kind::FewColours, 300, 100, 1, 254, 8, true},
    };
    for (const Trial& t : trials) {
        SCOPED_TRACE(describe(t));
        expectSameAsReference(t, rng);
    }
}

} // namespace
