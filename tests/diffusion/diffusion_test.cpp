// Error diffusion of the map's tiles: exact colours stay, mixes average to the colour,
// the error crosses tile and grid-row borders, grey mode, and the same tiles on every run
// and with any number of threads.
#include "DiffusedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using tw::Palette;

// Lets every row go on: rowDone always answers true, so progress never cuts short the conversions
// made by diffuse.
class QuietProgress : public tw::ExportProgress {
  public:
    bool rowDone(std::size_t, std::size_t) override { return true; }
};

// Asks to stop at the first keepAlive.
class StoppingProgress : public tw::ExportProgress {
  public:
    bool rowDone(std::size_t, std::size_t) override { return true; }
    bool keepAlive() override { return false; }
};

// Packs the channels as 0xAARRGGBB with alpha 255, so rgb(1, 2, 3) is 0xFF010203; each channel
// must be 0 to 255, as a larger value would spill into the next channel's bits.
std::uint32_t rgb(int r, int g, int b) {
    return 0xFF000000u | static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}
int red(std::uint32_t p) {
    return static_cast<int>((p >> 16) & 0xFF);
}
int green(std::uint32_t p) {
    return static_cast<int>((p >> 8) & 0xFF);
}
int blue(std::uint32_t p) {
    return static_cast<int>(p & 0xFF);
}

// Entry j takes bytes 4j to 4j+3 in blue, green, red order; the fourth byte is left as it was,
// which is zero in the value-initialised palettes built here.
void setEntry(Palette& p, int j, int r, int g, int b) {
    p[static_cast<std::size_t>(4 * j)] = static_cast<std::uint8_t>(b);
    p[static_cast<std::size_t>(4 * j + 1)] = static_cast<std::uint8_t>(g);
    p[static_cast<std::size_t>(4 * j + 2)] = static_cast<std::uint8_t>(r);
}

// Reads an entry back through rgb, so it compares equal to a picture pixel of the same colour,
// alpha included.
std::uint32_t entryColour(const Palette& p, int j) {
    const std::uint8_t* e = p.data() + 4 * j;
    return rgb(e[2], e[1], e[0]);
}

// Reads the palette file from the source tree; a short or failed read fails the expectation but
// still returns the palette, zero beyond what was read.
Palette highland() {
    Palette p{};
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/app/resources/PAL/1.pal", std::ios::binary);
    in.read(reinterpret_cast<char*>(p.data()), static_cast<std::streamsize>(p.size()));
    EXPECT_TRUE(in) << "missing PAL/1.pal";
    return p;
}

// Greys 0, 32, 64, ... 224 and 255 in entries 0 to 8; the rest repeat white.
Palette coarseGreys() {
    Palette p{};
    for (int j = 0; j < 256; ++j) {
        // For j = 3 the level is 96; for j = 8, 32 * 8 = 256 is cut to 255, so white sits in entry
        // 8 and in every entry after it.
        const int level = std::min(255, 32 * std::min(j, 8));
        setEntry(p, j, level, level, level);
    }
    return p;
}

// Six levels a channel, 0 to 255 in steps of 51, in entries 0 to 215; the rest white.
Palette coarseCube() {
    Palette p{};
    for (int j = 0; j < 256; ++j) {
        // k is read as three base-6 digits, red, green, blue: j = 100 gives 51 * 2, 51 * 4, 51 * 4
        // = (102, 204, 204); every j above 215 gets entry 215's (255, 255, 255).
        const int k = std::min(j, 215);
        setEntry(p, j, 51 * (k / 36), 51 * (k / 6 % 6), 51 * (k % 6));
    }
    return p;
}

// A picture of w x h tiles, top-down, rows w * 32 pixels apart.
struct Picture {
    int w, h; // tiles
    std::vector<std::uint32_t> pixels;
    // Each tile is 32 x 32 pixels, so the picture holds w * h * 1024 pixels.
    Picture(int wTiles, int hTiles)
        : w(wTiles), h(hTiles), pixels(static_cast<std::size_t>(wTiles * hTiles) * 1024) {}
    int width() const { return w * 32; }
    int height() const { return h * 32; }
    // Row-major: pixel (x, y) is at y * width() + x, with width() in pixels, not tiles.
    std::uint32_t& at(int x, int y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) +
                      static_cast<std::size_t>(x)];
    }
};

// Calls shade once per pixel, row by row from the top.
template <typename Shade> Picture draw(int w, int h, Shade shade) {
    Picture p(w, h);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            p.at(x, y) = shade(x, y);
    return p;
}

// Gradients with hashed noise: many colours, none of them repeated for long.
Picture photoLike(int w, int h) {
    return draw(w, h, [](int x, int y) {
        std::uint32_t n =
            static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
        n ^= n >> 13;
        n *= 0x5bd1e995u;
        n ^= n >> 15;
        // n & 31 is 0 to 31, so noise runs from -16 to 15; green gets half of it, and each channel
        // is clamped back to 0 to 255.
        const int noise = static_cast<int>(n & 31) - 16;
        return rgb(std::clamp(x * 2 + noise, 0, 255), std::clamp(60 + y + noise / 2, 0, 255),
                   std::clamp(200 - x - y / 2 + noise, 0, 255));
    });
}

// The converted map in picture order: index of pixel (x, y) at y * width + x.
std::vector<std::uint8_t> diffuse(const Picture& picture, const Palette& palette, bool grey,
                                  unsigned threads = 2) {
    // Each call starts from a new team, heartbeat and DiffusedRows; only the worker count changes
    // between calls with the same picture and palette.
    tw::WorkerTeam team(threads);
    QuietProgress progress;
    tw::Heartbeat heartbeat(progress);
    tw::DiffusedRows rows(palette, grey, static_cast<std::size_t>(picture.w), team);
    const auto w = static_cast<std::size_t>(picture.w);
    // tiles holds one grid row tile after tile, 1024 indexes each; out holds the whole picture in
    // pixel order.
    std::vector<std::uint8_t> tiles(w * 1024), out(picture.pixels.size());
    for (std::size_t r = 0; r < static_cast<std::size_t>(picture.h); ++r) {
        // Grid row r starts r * 32 pixel rows of w * 32 pixels down, and its rows are w * 32 * 4
        // bytes apart. With w = 3, row 1 starts at pixel 3072 with a stride of 384 bytes.
        const tw::Band band{
            reinterpret_cast<const std::uint8_t*>(picture.pixels.data() + r * 32 * w * 32),
            static_cast<std::ptrdiff_t>(w * 32 * 4), w};
        // Grid rows go to the same DiffusedRows top to bottom, which is what lets error cross from
        // one grid row into the next.
        rows.convert(band, tiles.data(), heartbeat);
        // Tile t's pixel row k is at t * 1024 + k * 32 in tiles; it goes to picture row r * 32 +
        // k, starting at column t * 32.
        for (std::size_t t = 0; t < w; ++t)
            for (std::size_t k = 0; k < 32; ++k)
                std::copy_n(&tiles[t * 1024 + k * 32], 32, &out[(r * 32 + k) * w * 32 + t * 32]);
    }
    return out;
}

// Floyd-Steinberg over the whole picture at once, written out plainly from the rules in
// DiffusedRows.h: one error array for the whole picture, the scan of NearestPaletteIndex.
std::vector<std::uint8_t> plainDiffusion(const Picture& picture, const Palette& palette,
                                         bool grey) {
    const int width = picture.width(), height = picture.height();
    // Error is kept in fixed point, 256 units per channel step. In grey mode the value is the
    // three channels' sum times 256, so one grey level is 768 units.
    const int unit = grey ? 768 : 256, channels = grey ? 1 : 3;
    // One zeroed error entry per pixel and channel for the whole picture, so nothing is cut at
    // tile or grid-row borders.
    std::vector<int> error(static_cast<std::size_t>(width * height * channels), 0);
    auto errorAt = [&](int x, int y, int c) -> int& {
        return error[static_cast<std::size_t>((y * width + x) * channels + c)];
    };
    std::vector<std::uint8_t> out(picture.pixels.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y * width + x)];
            int shifted[3], target[3];
            int index = 0;
            if (grey) {
                // The sum plus carried error is clamped to 0 to 255 grey levels and rounded to the
                // nearest level. rgb(100, 100, 101) gives 301 * 256 = 77056; adding 384 and
                // dividing by 768 gives 100, so the target is 76800 and 256 units are carried on.
                shifted[0] = std::clamp((red(p) + green(p) + blue(p)) * 256 + errorAt(x, y, 0), 0,
                                        255 * unit);
                index = (shifted[0] + unit / 2) / unit;
                target[0] = index * unit;
            } else {
                const int value[3] = {red(p), green(p), blue(p)};
                int rounded[3];
                for (int c = 0; c < 3; ++c) {
                    // Each channel is rounded to a whole value before the palette lookup. A value
                    // of 100 with error -200 gives 25400; adding 128 and dividing by 256 gives 99.
                    shifted[c] = std::clamp(value[c] * unit + errorAt(x, y, c), 0, 255 * unit);
                    rounded[c] = (shifted[c] + unit / 2) / unit;
                }
                index = tw::NearestPaletteIndex(static_cast<std::uint8_t>(rounded[0]),
                                                static_cast<std::uint8_t>(rounded[1]),
                                                static_cast<std::uint8_t>(rounded[2]), palette);
                // The error is measured against the chosen entry's colour, not against the rounded
                // request.
                const std::uint32_t e = entryColour(palette, index);
                target[0] = red(e) * unit;
                target[1] = green(e) * unit;
                target[2] = blue(e) * unit;
            }
            out[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(index);
            for (int c = 0; c < channels; ++c) {
                const int e = shifted[c] - target[c];
                // Shares are 7, 3 and 5 sixteenths, rounded by adding 8 before the shift;
                // down-right takes whatever is left, so the four shares always add up to e. For e
                // = 100: 44, 19, 31 and 6.
                const int right = (7 * e + 8) >> 4, downLeft = (3 * e + 8) >> 4,
                          down = (5 * e + 8) >> 4, downRight = e - right - downLeft - down;
                // A share whose pixel lies outside the picture is dropped, not passed on.
                if (x + 1 < width) errorAt(x + 1, y, c) += right;
                if (y + 1 < height) {
                    if (x > 0) errorAt(x - 1, y + 1, c) += downLeft;
                    errorAt(x, y + 1, c) += down;
                    if (x + 1 < width) errorAt(x + 1, y + 1, c) += downRight;
                }
            }
        }
    return out;
}

// A pixel that equals an entry leaves no error, so every pixel's index must map back to its own
// colour.
TEST(DiffusionTest, PaletteColoursComeBackExactly) {
    struct Case {
        const char* name;
        Palette palette;
        bool grey;
    };
    const Case cases[] = {{"highland", highland(), false},
                          {"coarse greys", coarseGreys(), false},
                          {"grey levels", tw::makeGreyPalette(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries picked by a hash; in grey mode, grey pixels.
        const Picture picture = draw(3, 2, [&](int x, int y) {
            // The top eight bits of the 32-bit product give j from 0 to 255.
            const int j = static_cast<int>(
                (static_cast<std::uint32_t>(x * 7919 + y * 104729) * 2654435761u) >> 24);
            // In grey mode the pixel is grey j, so grey palette entry j must hold grey j for the
            // check below to pass.
            return c.grey ? rgb(j, j, j) : entryColour(c.palette, j);
        });
        const std::vector<std::uint8_t> indexes = diffuse(picture, c.palette, c.grey);
        for (std::size_t i = 0; i < indexes.size(); ++i)
            ASSERT_EQ(entryColour(c.palette, indexes[i]), picture.pixels[i]) << "pixel " << i;
    }
}

// A flat colour between entries must use at least two entries, and each tile's mean of the chosen
// colours must lie within 1 of it. For 104 between the greys 96 and 128, three quarters 96 and one
// quarter 128 average 104.
TEST(DiffusionTest, FlatColourBetweenEntriesAveragesToItOverEachTile) {
    struct Case {
        const char* name;
        Palette palette;
        bool grey;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"a quarter of the way", coarseGreys(), false, rgb(104, 104, 104)},
        {"channels apart", coarseCube(), false, rgb(70, 90, 120)},
        {"highland terrain", highland(), false, rgb(117, 93, 61)},
        {"grey a third above a level", tw::makeGreyPalette(), true, rgb(100, 100, 101)},
        {"grey two thirds above a level", tw::makeGreyPalette(), true, rgb(200, 201, 201)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = draw(3, 3, [&](int, int) { return c.colour; });
        const std::vector<std::uint8_t> indexes = diffuse(picture, c.palette, c.grey);
        std::set<std::uint8_t> used(indexes.begin(), indexes.end());
        EXPECT_GE(used.size(), 2u) << "a single entry is no mix";
        const double want[3] = {double(red(c.colour)), double(green(c.colour)),
                                double(blue(c.colour))};
        // In grey mode each channel of the chosen entries is compared with the channels' mean:
        // rgb(100, 100, 101) wants about 100.33.
        const double wantGrey = (want[0] + want[1] + want[2]) / 3;
        for (int ty = 0; ty < picture.h; ++ty)
            for (int tx = 0; tx < picture.w; ++tx) {
                double sum[3] = {0, 0, 0};
                for (int y = ty * 32; y < ty * 32 + 32; ++y)
                    for (int x = tx * 32; x < tx * 32 + 32; ++x) {
                        const std::uint32_t e = entryColour(
                            c.palette, indexes[static_cast<std::size_t>(y * picture.width() + x)]);
                        sum[0] += red(e);
                        sum[1] += green(e);
                        sum[2] += blue(e);
                    }
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(sum[ch] / 1024, c.grey ? wantGrey : want[ch], 1.0)
                        << "tile " << tx << "," << ty << " channel " << ch;
            }
    }
}

// Mean red of the chosen entries over a w x h rectangle; red alone is enough because every
// coarseGreys entry is a grey.
double meanOf(const std::vector<std::uint8_t>& indexes, const Palette& palette, int width, int x0,
              int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            sum += red(entryColour(palette, indexes[static_cast<std::size_t>(y * width + x)]));
    return sum / (w * h);
}

// Greys 32 apart and pictures a few levels above the grey 96: the error of one pixel
// alone never reaches the next grey, only the error it is handed does. A tile that began
// its rows without the error from its left, or a grid row without the error from above,
// would show a column or a row of grey 96 alone along that border.
constexpr double kGrey = 96;

TEST(DiffusionTest, NoSeamAtTileBorders) {
    const Palette palette = coarseGreys();
    const Picture picture = draw(6, 6, [](int x, int) {
        // x / 48 is 0 to 3 over 192 columns, so the level changes at columns 48, 96 and 144.
        const int level = 98 + x / 48; // 98 to 101, left to right
        return rgb(level, level, level);
    });
    const std::vector<std::uint8_t> indexes = diffuse(picture, palette, false);
    double lastColumns = 0, firstColumns = 0;
    // Each border from tile 1 onward compares the last column of the tile on its left (32t - 1)
    // with the first column of its own tile (32t), averaged over the five borders.
    for (int t = 1; t < picture.w; ++t) {
        lastColumns +=
            meanOf(indexes, palette, picture.width(), 32 * t - 1, 0, 1, picture.height());
        firstColumns += meanOf(indexes, palette, picture.width(), 32 * t, 0, 1, picture.height());
    }
    lastColumns /= picture.w - 1;
    firstColumns /= picture.w - 1;
    EXPECT_GT(firstColumns, kGrey + 2);
    EXPECT_NEAR(firstColumns, lastColumns, 1.5);
}

TEST(DiffusionTest, NoSeamAtGridRowBorders) {
    const Palette palette = coarseGreys();
    const Picture picture = draw(6, 6, [](int, int y) {
        // y / 48 is 0 to 3 over 192 rows, so the level changes at rows 48, 96 and 144.
        const int level = 98 + y / 48; // 98 to 101, top to bottom
        return rgb(level, level, level);
    });
    const std::vector<std::uint8_t> indexes = diffuse(picture, palette, false);
    double lastRows = 0, firstRows = 0;
    for (int r = 1; r < picture.h; ++r) {
        // The last pixel row above each grid-row border against the first pixel row below it, for
        // grid rows 1 to 5.
        lastRows += meanOf(indexes, palette, picture.width(), 0, 32 * r - 1, picture.width(), 1);
        firstRows += meanOf(indexes, palette, picture.width(), 0, 32 * r, picture.width(), 1);
    }
    lastRows /= picture.h - 1;
    firstRows /= picture.h - 1;
    EXPECT_GT(firstRows, kGrey + 2);
    EXPECT_NEAR(firstRows, lastRows, 1.5);
}

TEST(DiffusionTest, MatchesThePlainWholePictureDiffusion) {
    // 5 x 3 tiles give several tile borders and grid-row borders over which the two diffusions
    // must agree pixel for pixel.
    const Picture picture = photoLike(5, 3);
    struct Case {
        const char* name;
        Palette palette;
        bool grey;
    };
    const Case cases[] = {{"highland", highland(), false},
                          {"coarse greys", coarseGreys(), false},
                          {"grey mode", tw::makeGreyPalette(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diffuse(picture, c.palette, c.grey), plainDiffusion(picture, c.palette, c.grey));
    }
}

TEST(DiffusionTest, SameTilesOnEveryRunAndWithAnyNumberOfThreads) {
    const Palette palette = highland();
    // One tile wide, each row waits for the whole row above; seven wide, rows overlap.
    for (const int width : {1, 7}) {
        const Picture picture = photoLike(width, 4);
        for (const bool grey : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (grey ? " tiles, grey mode" : " tiles, colour"));
            // A single-thread run is the reference; a second single-thread run and runs with 2, 3
            // and 5 workers must equal it.
            const std::vector<std::uint8_t> once = diffuse(picture, palette, grey, 1);
            EXPECT_EQ(diffuse(picture, palette, grey, 1), once);
            for (const unsigned threads : {2u, 3u, 5u})
                EXPECT_EQ(diffuse(picture, palette, grey, threads), once) << threads << " threads";
        }
    }
}

TEST(DiffusionTest, StopsEveryThreadWhenAbandonedAndRefusesAnotherWidth) {
    const Picture picture = photoLike(4, 1);
    // One grid row of four tiles, each pixel row width() * 4 bytes apart.
    const tw::Band band{reinterpret_cast<const std::uint8_t*>(picture.pixels.data()),
                        static_cast<std::ptrdiff_t>(picture.width()) * 4, 4};
    std::vector<std::uint8_t> tiles(4 * 1024);
    tw::WorkerTeam team(3);
    {
        StoppingProgress progress;
        tw::Heartbeat heartbeat(progress);
        tw::DiffusedRows rows(highland(), false, 4, team);
        // Past the heartbeat's interval, its next beat asks the progress, which says stop.
        std::this_thread::sleep_for(tw::Heartbeat::interval + std::chrono::milliseconds(5));
        EXPECT_THROW(rows.convert(band, tiles.data(), heartbeat), tw::ExportAbandoned);
    }
    QuietProgress progress;
    tw::Heartbeat heartbeat(progress);
    tw::DiffusedRows narrower(highland(), false, 3, team);
    // The band is four tiles wide while narrower was made for three, so convert throws tw::Error.
    EXPECT_THROW(narrower.convert(band, tiles.data(), heartbeat), tw::Error);
}

} // namespace
