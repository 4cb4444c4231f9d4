// The pictures a result view shows of a converted map: pixels one for one in either byte
// layout, and the reduced view in which each view pixel is the rounded mean of the map
// pixels it covers, the same whether drawn whole, in parts, or by several threads.
#include "ResultPicture.h"
#include "WorkerTeam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using tw::PixelArea;
using tw::ShownPixel;

// 2 x 2 grids whose indexes vary from pixel to pixel, over a palette of distinct colours.
tw::TileImage sampleMap() {
    tw::Palette palette{};
    for (std::size_t i = 0; i < 256; ++i) {
        palette[4 * i] = static_cast<std::uint8_t>(i);                 // blue
        palette[4 * i + 1] = static_cast<std::uint8_t>(255 - i);       // green
        palette[4 * i + 2] = static_cast<std::uint8_t>((i * 7) % 256); // red
    }
    tw::TileImage map(2, 2, palette);
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x)
            map.row(y)[x] = static_cast<std::uint8_t>((x * 13 + y * 29 + x * y) % 256);
    return map;
}

// Red, green, blue of map pixel (x, y).
std::array<int, 3> colourAt(const tw::TileImage& map, int x, int y) {
    const std::size_t e = std::size_t{map.row(y)[x]} * 4;
    return {map.palette()[e + 2], map.palette()[e + 1], map.palette()[e]};
}

constexpr std::uint8_t kUntouched = 0x5A;

struct Shown {
    int w, h;
    ShownPixel layout;
    std::vector<std::uint8_t> bytes;
    Shown(int width, int height, ShownPixel l)
        : w(width), h(height), layout(l),
          bytes(static_cast<std::size_t>(width) * height * 4, kUntouched) {}
    tw::ShownPicture picture() {
        return {bytes.data(), static_cast<std::ptrdiff_t>(w) * 4, layout};
    }
    // Red, green, blue, alpha of pixel (x, y), whatever the layout.
    std::array<int, 4> at(int x, int y) const {
        const std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        if (layout == ShownPixel::Rgba) return {p[0], p[1], p[2], p[3]};
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        return {static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                static_cast<int>(word & 0xFF), static_cast<int>(word >> 24)};
    }
};

class ShownPixels : public ::testing::TestWithParam<ShownPixel> {};

TEST_P(ShownPixels, AreOneForOneAndLeaveWhatLiesOutsideTheMap) {
    const tw::TileImage map = sampleMap();
    // An area that hangs over the map's right and bottom edges.
    Shown shown(10, 6, GetParam());
    tw::showPixels(map, {58, 60, 10, 6}, shown.picture());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            const int mx = 58 + x, my = 60 + y;
            if (mx < 64 && my < 64) {
                const auto c = colourAt(map, mx, my);
                EXPECT_EQ(shown.at(x, y), (std::array<int, 4>{c[0], c[1], c[2], 255}))
                    << x << "," << y;
            } else {
                EXPECT_EQ(shown.at(x, y),
                          (std::array<int, 4>{kUntouched, kUntouched, kUntouched, kUntouched}))
                    << x << "," << y;
            }
        }
}

// At `zoom`, each view pixel is the rounded mean of the map pixels it covers.
TEST_P(ShownPixels, ReducedAreTheMeanOfTheMapPixelsCovered) {
    const tw::TileImage map = sampleMap();
    for (const double zoom : {0.5, 1.0 / 3, 0.3}) {
        const int side = static_cast<int>(std::ceil(64 * zoom));
        Shown shown(side, side, GetParam());
        ASSERT_TRUE(tw::showAveraged(map, zoom, {0, 0, side, side}, shown.picture()));
        const auto first = [&](int v) {
            return std::min(64, static_cast<int>(std::floor(v / zoom)));
        };
        for (int vy = 0; vy < side; ++vy)
            for (int vx = 0; vx < side; ++vx) {
                std::array<int, 3> sum{};
                int n = 0;
                for (int y = first(vy); y < first(vy + 1); ++y)
                    for (int x = first(vx); x < first(vx + 1); ++x, ++n)
                        for (int k = 0; k < 3; ++k)
                            sum[static_cast<std::size_t>(k)] +=
                                colourAt(map, x, y)[static_cast<std::size_t>(k)];
                ASSERT_GT(n, 0);
                std::array<int, 4> want{};
                for (std::size_t k = 0; k < 3; ++k)
                    want[k] = (sum[k] + n / 2) / n;
                want[3] = 255;
                EXPECT_EQ(shown.at(vx, vy), want) << "zoom " << zoom << " at " << vx << "," << vy;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShownPixels,
                         ::testing::Values(ShownPixel::Word, ShownPixel::Rgba),
                         [](const auto& info) {
                             return info.param == ShownPixel::Word ? std::string("Word")
                                                                   : std::string("Rgba");
                         });

// Parts drawn apart (as a view scrolled to them asks for them) and a team's threads give
// the pixels of the whole.
TEST(ShownReduced, PartsAndThreadsFitTogether) {
    const tw::TileImage map = sampleMap();
    const double zoom = 0.3;
    const int side = 20; // ceil(64 x 0.3)
    Shown whole(side, side, ShownPixel::Rgba);
    ASSERT_TRUE(tw::showAveraged(map, zoom, {0, 0, side, side}, whole.picture()));

    tw::WorkerTeam team(3);
    Shown byTeam(side, side, ShownPixel::Rgba);
    ASSERT_TRUE(tw::showAveraged(map, zoom, {0, 0, side, side}, byTeam.picture(), &team));
    EXPECT_EQ(byTeam.bytes, whole.bytes);

    for (const PixelArea part : {PixelArea{7, 3, 9, 11}, PixelArea{13, 0, 7, 20}}) {
        Shown piece(part.width, part.height, ShownPixel::Rgba);
        ASSERT_TRUE(tw::showAveraged(map, zoom, part, piece.picture(), &team));
        for (int y = 0; y < part.height; ++y)
            for (int x = 0; x < part.width; ++x)
                EXPECT_EQ(piece.at(x, y), whole.at(part.x + x, part.y + y))
                    << "part at " << part.x << "," << part.y << ", pixel " << x << "," << y;
    }
}

TEST(ShownReduced, StopsWhenCancelledAndRefusesAZoomThatDoesNotReduce) {
    const tw::TileImage map = sampleMap();
    Shown shown(32, 32, ShownPixel::Word);
    int asked = 0;
    EXPECT_FALSE(tw::showAveraged(map, 0.5, {0, 0, 32, 32}, shown.picture(), nullptr,
                                  [&] { return ++asked > 3; }));
    EXPECT_EQ(asked, 4); // three rows drawn, then the stop was heard
    for (const double zoom : {1.0, 2.0, 0.0, -0.5})
        EXPECT_THROW(tw::showAveraged(map, zoom, {0, 0, 32, 32}, shown.picture()), tw::Error)
            << zoom;
}

} // namespace
