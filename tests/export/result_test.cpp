// The result in memory and the result as a PNG picture come from the same pipeline as the
// KM file: the same stretch, conversion and palette, tile for tile.
#include "DitherContext.h"
#include "KmChecks.h"
#include "KmExport.h"
#include "StoredPng.h"
#include "TileImage.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

namespace {

using namespace twtest;
using tw::DitherDevice;
using tw::TileConversion;

// One parameter set: the conversion and dither device, the map size in grids of 32 by 32 pixels,
// and the source picture size, which is smaller than, larger than or equal to 32 times the grid
// size in the Enlarged, Shrunk and Unscaled cases.
struct ResultCase {
    const char* name;
    TileConversion conversion;
    DitherDevice device;
    int w, h;   // grids
    int pw, ph; // picture pixels
};

class ResultEqualsKmTiles : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultEqualsKmTiles, TileForTile) {
    const ResultCase& c = GetParam();
    TempDir dir;
    // The seed comes from the picture size, so each case gets its own picture content while
    // staying repeatable.
    const Picture picture = photoLike(c.pw, c.ph, static_cast<std::uint32_t>(c.pw + c.ph));
    TargetedJob job = makeJob(picture, c.w, c.h, c.conversion, dir / "map.km");
    job.tiles.ditherDevice = c.device;
    // Building a DitherContext here only probes whether the chosen device can dither; when it
    // throws, the case is skipped rather than failed.
    if (c.conversion == TileConversion::Dithered) {
        try {
            const tw::DitherContext context(job.tiles.libraries->dither(), c.device);
        } catch (const tw::Error& e) {
            GTEST_SKIP() << "no dither context for this device: " << e.what();
        }
    }
    RecordingProgress exportProgress, resultProgress;
    // The KM export and computeResult run on the same job, each with its own progress recorder, so
    // their titles can be compared afterwards.
    exportKm(job, exportProgress);
    const tw::TileImage result = tw::computeResult(job, resultProgress);

    const Bytes file = readFile(dir / "map.km");
    // checkKmLayout yields the offset of tile 1 in the file, with 0 meaning the layout checks
    // failed, which would make every later tile read meaningless.
    const std::size_t tile1 = checkKmLayout(file, job.kmInfo());
    ASSERT_NE(tile1, 0u);
    // For GreyEnlarged, 7 by 5 grids give a 224 by 160 result.
    ASSERT_EQ(result.width(), c.w * 32);
    ASSERT_EQ(result.height(), c.h * 32);
    EXPECT_EQ(result.palette(), job.tiles.palette);
    std::size_t differing = 0;
    Bytes tile(1024);
    for (int r = 0; r < c.h; ++r) {
        for (int col = 0; col < c.w; ++col) {
            result.copyTile(col, r, tile.data());
            // KM tiles are numbered from 1 in row-major order, so grid (col, r) is tile r * w +
            // col + 1; the bool comparison adds 0 or 1 to the count.
            differing += tile != tileOf(file, tile1, static_cast<std::size_t>(r * c.w + col + 1));
        }
    }
    EXPECT_EQ(differing, 0u) << "tiles differ from the KM file's";
    // Equal title lists show that computeResult reports the same progress steps as the export.
    EXPECT_EQ(resultProgress.titles, exportProgress.titles);
}

// The lambda turns each case's name into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ResultEqualsKmTiles,
    ::testing::Values(
        ResultCase{"GreyEnlarged", TileConversion::Grey, DitherDevice::Auto, 7, 5, 100, 70},
        ResultCase{"DiffusedShrunk", TileConversion::Diffused, DitherDevice::Auto, 7, 5, 300, 230},
        ResultCase{"DiffusedUnscaled", TileConversion::Diffused, DitherDevice::Auto, 7, 5, 224,
                   160},
        ResultCase{"GreyDiffusedEnlarged", TileConversion::GreyDiffused, DitherDevice::Auto, 6, 3,
                   90, 50},
        ResultCase{"NearestShrunk", TileConversion::Nearest, DitherDevice::Auto, 7, 5, 300, 230},
        ResultCase{"NearestUnscaled", TileConversion::Nearest, DitherDevice::Auto, 7, 5, 224, 160},
        ResultCase{"CpuDitherShrunk", TileConversion::Dithered, DitherDevice::Cpu, 9, 4, 400, 170},
        ResultCase{"CpuDitherUnscaled", TileConversion::Dithered, DitherDevice::Cpu, 9, 4, 288,
                   128},
        ResultCase{"CpuDitherEnlarged", TileConversion::Dithered, DitherDevice::Cpu, 6, 3, 90, 50},
        ResultCase{"GpuDitherEnlarged", TileConversion::Dithered, DitherDevice::Gpu, 6, 3, 90, 50},
        ResultCase{"GpuDitherShrunk", TileConversion::Dithered, DitherDevice::Gpu, 9, 4, 400, 170}),
    [](const auto& info) { return std::string(info.param.name); });

// A run over some grid rows gives exactly those rows of the whole map: a browser's
// workers each convert a band of rows. Diffusion, whose error runs from row to row, can
// only start at the top.
TEST(ResultTest, RowRangesGiveTheRowsOfTheWholeMap) {
    // 9 by 7 grids from a 300 by 200 picture shrink it; all three conversions tried here may start
    // at any row.
    const Picture picture = photoLike(300, 200, 8);
    for (const auto& [conversion, device] : {std::pair{TileConversion::Nearest, DitherDevice::Auto},
                                             std::pair{TileConversion::Dithered, DitherDevice::Cpu},
                                             std::pair{TileConversion::Grey, DitherDevice::Auto}}) {
        TargetedJob job = makeJob(picture, 9, 7, conversion, {});
        job.tiles.ditherDevice = device;
        RecordingProgress progress;
        const tw::TileImage whole = tw::computeResult(job, progress);
        // The parts image is filled only through the sink, which every run writes its rows into.
        tw::TileImage parts(9, 7, job.tiles.palette);
        tw::TileImageSink sink(parts);
        tw::TileSink* const sinks[] = {&sink};
        // The bands [0,2), [2,3) and [3,7) cover the seven grid rows once each; last is exclusive,
        // as rows() == last - first shows.
        for (const auto& [first, last] : {std::pair{0, 2}, std::pair{2, 3}, std::pair{3, 7}}) {
            tw::TileConversionRun run(job.tiles, progress, first, last);
            EXPECT_EQ(run.rows(), last - first);
            // nextRow converts one grid row into the sinks and returns false once the band is
            // done.
            while (run.nextRow(sinks)) {
            }
            EXPECT_EQ(run.rowsDone(), last - first);
        }
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y)
            differing += std::memcmp(whole.row(y), parts.row(y), whole.stride()) != 0;
        EXPECT_EQ(differing, 0) << tw::conversionName(conversion);
    }
    RecordingProgress progress;
    // A diffused run starting below row 0 is refused when it is constructed, since its error would
    // have to come from rows above.
    EXPECT_THROW(tw::TileConversionRun(makeJob(picture, 9, 7, TileConversion::Diffused, {}).tiles,
                                       progress, 2, 7),
                 tw::Error);
}

TEST(ResultTest, AbandonedBetweenRowsThrowsAndReportsNoMoreRows) {
    const Picture picture = photoLike(200, 150, 5);
    TargetedJob job = makeJob(picture, 8, 6, TileConversion::Nearest, {});
    RecordingProgress progress;
    // The recorder asks to stop after two rows, so computeResult throws ExportAbandoned between
    // rows instead of finishing.
    progress.stopAfterRows = 2;
    EXPECT_THROW(tw::computeResult(job, progress), tw::ExportAbandoned);
    // The title count shows no further row was reported after the stop.
    EXPECT_EQ(progress.titles.size(), 2u);
}

// The KM file and the picture of one export: the picture is an 8-bit indexed PNG whose
// colour table is the KM's palette and whose pixels are the KM's tiles laid out in place.
TEST(ResultPngTest, OneConversionWritesBothFilesInAgreement) {
    TempDir dir;
    const Picture picture = photoLike(260, 150, 11);
    // 5 by 3 grids give a 160 by 96 picture, the sizes asserted below.
    TargetedJob job = makeJob(picture, 5, 3, TileConversion::Nearest, {});
    RecordingProgress progress;
    // One call writes both targets; the three progress titles show the tiles were converted once
    // for both files.
    tw::exportFiles(job, {(dir / "m.km").string(), (dir / "m.png").string()}, progress);
    EXPECT_EQ(progress.titles.size(), 3u) << "one conversion";

    const Bytes km = readFile(dir / "m.km");
    const std::size_t tile1 = checkKmLayout(km, job.kmInfo());
    ASSERT_NE(tile1, 0u);
    const StoredPng png = readStoredPng(dir / "m.png");
    ASSERT_TRUE(png.read);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bitDepth, 8);
    ASSERT_EQ(png.width, 160);
    ASSERT_EQ(png.height, 96);
    // 256 entries of three bytes each.
    ASSERT_EQ(png.colourTable.size(), 768u);
    for (std::size_t i = 0; i < 256; ++i) {
        // The job's palette keeps four bytes per entry in blue, green, red order, while the PNG
        // colour table holds red, green, blue; the fourth byte is not compared.
        EXPECT_EQ(png.colourTable[3 * i], job.tiles.palette[4 * i + 2]) << "red of entry " << i;
        EXPECT_EQ(png.colourTable[3 * i + 1], job.tiles.palette[4 * i + 1]) << "green " << i;
        EXPECT_EQ(png.colourTable[3 * i + 2], job.tiles.palette[4 * i]) << "blue " << i;
    }
    std::size_t differing = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 160; ++x) {
            // Pixel (x, y) lies in tile (y / 32) * 5 + x / 32 + 1 at byte y % 32 * 32 + x % 32;
            // for example (40, 70) is tile 12, byte 200.
            const std::size_t tile = static_cast<std::size_t>((y / 32) * 5 + x / 32 + 1);
            differing +=
                png.pixels[static_cast<std::size_t>(y * 160 + x)] !=
                km[tile1 + (tile - 1) * 1024 + static_cast<std::size_t>(y % 32 * 32 + x % 32)];
        }
    EXPECT_EQ(differing, 0u);
    // Only the two targets remain, so no temporary files are left beside them.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"m.km", "m.png"}));
}

TEST(ResultPngTest, GreyPaletteStaysAnIndexedPicture) {
    // A colour table that is a plain grey ramp is still written as a colour table.
    TempDir dir;
    const Picture picture = photoLike(64, 64, 2);
    TargetedJob job = makeJob(picture, 2, 2, TileConversion::Grey, {});
    // The grey palette replaces the one makeJob chose.
    job.tiles.palette = tw::makeGreyPalette();
    RecordingProgress progress;
    // An empty KM target writes only the picture.
    tw::exportFiles(job, {{}, (dir / "g.png").string()}, progress);
    const StoredPng png = readStoredPng(dir / "g.png");
    ASSERT_TRUE(png.read);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.colourTable.size(), 768u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.png"}) << "no KM without a KM target";
}

TEST(ResultPngTest, AFailingPictureLeavesTheOldKmFile) {
    TempDir dir;
    const Bytes old{'o', 'l', 'd'};
    // An existing KM file whose content must survive the failed export.
    writeFile(dir / "m.km", old);
    const Picture picture = photoLike(100, 100, 4);
    TargetedJob job = makeJob(picture, 3, 3, TileConversion::Nearest, {});
    RecordingProgress progress;
    // The picture's folder does not exist: the export fails after the conversion.
    EXPECT_THROW(
        tw::exportFiles(job, {(dir / "m.km").string(), (dir / "no/m.png").string()}, progress),
        tw::Error);
    // The KM file still holds its old three bytes, so no new KM is put in place when the picture
    // fails.
    EXPECT_EQ(readFile(dir / "m.km"), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"m.km"}) << "no temporary file is left";
}

} // namespace
