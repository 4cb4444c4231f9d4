// The export pipeline end to end, with real files: layout, stretch, progress, and the
// fast paths against the plain per-pixel, per-tile export.
#include "DitherContext.h"
#include "KmChecks.h"
#include "KmExport.h"
#include "NaiveExport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace twtest;
using tw::TileConversion;

// Builds an opaque-looking grey by copying `level` into each of the three low bytes and setting
// the top byte, so grey(100) is 0xFF646464; `level` must stay within 0 to 255 or it spills into
// the next byte.
std::uint32_t grey(int level) {
    return 0xFF000000u | static_cast<std::uint32_t>(level * 0x010101);
}

TEST(ExportTest, GreyPaletteIgnoresTheDitherOption) {
    using tw::Generation;
    using tw::PaletteChoice;
    // The Grey palette gives the Grey conversion whatever the generation option, while the Urban
    // palette follows it: Ordered gives Dithered and Nearest gives Nearest.
    EXPECT_EQ(tw::conversionFor(PaletteChoice::Grey, Generation::Ordered), TileConversion::Grey);
    EXPECT_EQ(tw::conversionFor(PaletteChoice::Grey, Generation::Nearest), TileConversion::Grey);
    EXPECT_EQ(tw::conversionFor(PaletteChoice::Urban, Generation::Ordered),
              TileConversion::Dithered);
    EXPECT_EQ(tw::conversionFor(PaletteChoice::Urban, Generation::Nearest),
              TileConversion::Nearest);

    // With the dither option on and no Dither library anywhere, a grey export still
    // succeeds: the library is never needed.
    TempDir dir;
    // 40 x 30 pixels of one grey level, so every pixel of the stretched picture has the same
    // value.
    const Picture picture(40, 30, grey(100));
    TargetedJob job =
        makeJob(picture, 31, 24, tw::conversionFor(PaletteChoice::Grey, Generation::Ordered),
                dir / "grey.km", (dir / "no-such-folder").string());
    // Sets the palette the job is written with to the one the grey conversion uses.
    job.tiles.palette = tw::makeGreyPalette();
    RecordingProgress progress;
    exportKm(job, progress);

    const Bytes file = readFile(dir / "grey.km");
    const std::size_t tile1 = checkKmLayout(file, job.kmInfo());
    ASSERT_NE(tile1, 0u);
    // 31 x 24 grids make 744 tiles of 32 x 32 = 1024 bytes, and each one must hold only index 100,
    // the picture's level.
    for (std::size_t i = 1; i <= 744; ++i)
        ASSERT_EQ(tileOf(file, tile1, i), Bytes(1024, 100)) << "tile " << i;
    // The library folder is never created and no temporary file is left beside the result.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"grey.km"});
}

TEST(ExportTest, PictureIsStretchedToTheGridIgnoringProportions) {
    // 100 x 50 pixels onto 31 x 24 grids: 992 x 768 pixels, each axis on its own.
    Picture picture(100, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            picture.at(x, y) = static_cast<std::uint32_t>((2 * x) << 16 | (5 * y) << 8);
    TempDir dir;
    TargetedJob job = makeJob(picture, 31, 24, TileConversion::Grey, dir / "s.km");
    RecordingProgress progress;
    exportKm(job, progress);

    const Bytes file = readFile(dir / "s.km");
    const std::size_t tile1 = checkKmLayout(file, job.kmInfo());
    ASSERT_NE(tile1, 0u);
    std::size_t wrong = 0;
    for (int Y = 0; Y < 768; ++Y) {
        for (int X = 0; X < 992; ++X) {
            // Integer division picks the source pixel; for example, X = 991 gives 99100 / 992 =
            // 99, and Y = 767 gives 38350 / 768 = 49, the last row.
            const int sx = X * 100 / 992, sy = Y * 50 / 768; // enlarging repeats pixels
            // Tiles are numbered from 1, row by row, 31 to a grid row; for example, X = 40 and Y =
            // 70 fall in tile 2 * 31 + 1 + 1 = 64.
            const std::size_t tile = static_cast<std::size_t>((Y / 32) * 31 + X / 32 + 1);
            // Inside a tile, the bytes run row by row, 32 to a row; the same pixel lies at offset
            // 6 * 32 + 8 = 200 of its tile.
            const std::size_t at =
                tile1 + (tile - 1) * 1024 + static_cast<std::size_t>((Y % 32) * 32 + X % 32);
            // The expected grey is the mean of the three channels, (2 sx + 5 sy + 0) / 3,
            // truncated; sx = 10 and sy = 4 give 40 / 3 = 13.
            wrong += file[at] != (2 * sx + 5 * sy) / 3;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(ExportTest, ProgressAfterEachGridRow) {
    TempDir dir;
    const Picture picture = photoLike(64, 64, 3);
    TargetedJob job = makeJob(picture, 31, 24, TileConversion::Nearest, dir / "p.km");
    RecordingProgress progress;
    exportKm(job, progress);
    // There is one title per grid row. Each title is tiles done, then 745, one more than the 31 *
    // 24 tiles.
    ASSERT_EQ(progress.titles.size(), 24u);
    EXPECT_EQ(progress.titles.front(), "31:745");
    EXPECT_EQ(progress.titles.back(), "744:745");
    for (std::size_t r = 0; r < 24; ++r)
        EXPECT_EQ(progress.titles[r], std::to_string(31 * (r + 1)) + ":745");
}

TEST(ExportTest, ReplacesAnExistingFileWhole) {
    TempDir dir;
    // The old file is longer than the new one. A write in place that kept its tail would leave
    // stray bytes, so the layout check and the single entry show that the new file replaced it.
    writeFile(dir / "map.km", Bytes(5000000, 0x77)); // longer than the new file
    const Picture picture = photoLike(50, 50, 4);
    TargetedJob job = makeJob(picture, 3, 2, TileConversion::Nearest, dir / "map.km");
    RecordingProgress progress;
    exportKm(job, progress);
    const Bytes file = readFile(dir / "map.km");
    EXPECT_NE(checkKmLayout(file, job.kmInfo()), 0u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"map.km"});
}

// One export to compare against the per-pixel reference. The name also becomes the test's name.
struct Case {
    const char* name;
    TileConversion conversion;
    tw::DitherDevice device;
    int w, h;    // grids
    int pw, ph;  // picture pixels
    // Passed to paletteResource to pick the palette.
    int palette; // resource id
    bool multiplayer;
};

class MatchesNaiveExport : public ::testing::TestWithParam<Case> {};

TEST_P(MatchesNaiveExport, ByteForByte) {
    const Case& c = GetParam();
    TempDir dir;
    // The seed depends on the grid counts, so each case gets a different picture.
    const Picture picture = photoLike(c.pw, c.ph, static_cast<std::uint32_t>(c.w * 7 + c.h));
    TargetedJob job = makeJob(picture, c.w, c.h, c.conversion, dir / "fast.km");
    job.tiles.ditherDevice = c.device;
    job.tiles.palette = paletteResource(c.palette);
    // A non-default attribute and, for multiplayer maps, distinct start positions put these header
    // fields into the byte comparison as well.
    job.settings.attribute = 17;
    if (c.multiplayer) {
        job.settings.mission = tw::MissionKind::Multiplayer;
        // Position i is (i % 5, i / 5); for example, i = 7 gives (2, 1).
        for (std::size_t i = 0; i < 16; ++i)
            job.settings.positions[i] = {static_cast<std::int32_t>(i % 5),
                                         static_cast<std::int32_t>(i / 5)};
    }
    if (c.conversion == TileConversion::Dithered) {
        // Makes a context only to probe the device and discards it at once; a device that cannot
        // make one skips the case instead of failing it.
        try {
            const tw::DitherContext context(job.tiles.libraries->dither(), c.device);
        } catch (const tw::Error& e) {
            GTEST_SKIP() << "no dither context for this device: " << e.what();
        }
    }
    RecordingProgress progress;
    exportKm(job, progress);
    const Bytes fast = readFile(dir / "fast.km");
    ASSERT_NE(checkKmLayout(fast, job.kmInfo()), 0u);

    // The plain per-pixel, per-tile export of the same job is the reference.
    const Bytes naive = naiveExport(job, binFolder());
    ASSERT_EQ(fast.size(), naive.size());
    // Holds fast.size() until a difference is found; the loop stops at the first one, so the
    // message names the earliest differing byte.
    std::size_t firstDifference = fast.size();
    for (std::size_t i = 0; i < fast.size() && firstDifference == fast.size(); ++i)
        if (fast[i] != naive[i]) firstDifference = i;
    EXPECT_EQ(firstDifference, fast.size()) << "files differ first at byte " << firstDifference;
    // Progress is reported once per grid row here too.
    EXPECT_EQ(progress.titles.size(), static_cast<std::size_t>(c.h));
}

// 7 x 5 grids are 224 x 160 pixels, so a 300 x 100 picture shrinks across and grows down. 9 x 4
// grids (288 x 128) stretch 150 x 400 the other way. The "MapsSize" cases use pictures of exactly
// 32 pixels per grid, such as 224 x 160 for 7 x 5.
INSTANTIATE_TEST_SUITE_P(
    Modes, MatchesNaiveExport,
    ::testing::Values(Case{"GreyShrinkAcrossEnlargeDown", TileConversion::Grey,
                           tw::DitherDevice::Auto, 7, 5, 300, 100, 1, false},
                      Case{"NearestHighlandMultiplayer", TileConversion::Nearest,
                           tw::DitherDevice::Auto, 7, 5, 300, 100, 1, true},
                      Case{"NearestDesertEnlargeAcrossShrinkDown", TileConversion::Nearest,
                           tw::DitherDevice::Auto, 9, 4, 150, 400, 3, false},
                      Case{"DitheredCpu", TileConversion::Dithered, tw::DitherDevice::Cpu, 23, 3,
                           500, 90, 2, false},
                      Case{"DitheredGpu", TileConversion::Dithered, tw::DitherDevice::Gpu, 23, 3,
                           500, 90, 2, false},
                      Case{"NearestPictureOfTheMapsSize", TileConversion::Nearest,
                           tw::DitherDevice::Auto, 7, 5, 224, 160, 2, false},
                      Case{"DitheredCpuPictureOfTheMapsSize", TileConversion::Dithered,
                           tw::DitherDevice::Cpu, 9, 2, 288, 64, 3, false},
                      Case{"DitheredAuto", TileConversion::Dithered, tw::DitherDevice::Auto, 5, 4,
                           130, 170, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A run of whole tiles dithered in one call equals each tile dithered on its own, also
// for the widest grid row a file can hold (251 tiles, 8032 pixels).
class DitherRunEqualsTiles : public ::testing::TestWithParam<tw::DitherDevice> {};

TEST_P(DitherRunEqualsTiles, ForRunsUpToAWholeRow) {
    // Held in an optional because the context may fail to construct; the test is then skipped.
    std::optional<tw::DitherContext> context;
    try {
        context.emplace(tw::LoadedLibraries::inFolder(binFolder()).dither(), GetParam());
    } catch (const tw::Error& e) {
        GTEST_SKIP() << e.what();
    }
    const tw::Palette palette = paletteResource(1);
    // A single tile, a short run, and the widest row.
    for (const int tiles : {1, 3, 251}) {
        const Picture row = photoLike(tiles * 32, 32, static_cast<std::uint32_t>(tiles));
        const int width = tiles * 32;
        Bytes whole(static_cast<std::size_t>(width) * 32);
        // Dithers the whole 32-pixel-high run in one call against the 256 palette entries, writing
        // one index byte per pixel.
        context->dither(width, 32, row.pixels.data(), palette.data(), 256, whole.data());
        std::size_t differing = 0;
        for (int t = 0; t < tiles; ++t) {
            std::vector<std::uint32_t> tile(1024);
            // Copies tile t out of the row: pixel (x, k) lies at k * width + t * 32 + x, so with t
            // = 2, width = 96, k = 1 and x = 0 it is pixel 160.
            for (int k = 0; k < 32; ++k)
                for (int x = 0; x < 32; ++x)
                    tile[static_cast<std::size_t>(k * 32 + x)] =
                        row.pixels[static_cast<std::size_t>(k * width + t * 32 + x)];
            Bytes alone(1024);
            context->dither(32, 32, tile.data(), palette.data(), 256, alone.data());
            // Compares the tile's own result with the same pixels of the whole-row result,
            // counting every difference rather than stopping at the first.
            for (int k = 0; k < 32; ++k)
                for (int x = 0; x < 32; ++x)
                    differing += alone[static_cast<std::size_t>(k * 32 + x)] !=
                                 whole[static_cast<std::size_t>(k * width + t * 32 + x)];
        }
        EXPECT_EQ(differing, 0u) << tiles << " tiles";
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, DitherRunEqualsTiles,
                         ::testing::Values(tw::DitherDevice::Cpu, tw::DitherDevice::Gpu),
                         [](const auto& info) {
                             // Gives readable test names in place of parameter indexes.
                             return info.param == tw::DitherDevice::Cpu ? std::string("Cpu")
                                                                        : std::string("Gpu");
                         });

} // namespace
