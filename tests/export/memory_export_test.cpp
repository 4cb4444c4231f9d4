// The files in memory (for the browser page) are the files exportFiles writes: the same
// KM bytes for custom and multiplayer maps, and a refusal of tiles that are not the job's.
#include "KmChecks.h"
#include "MemoryExport.h"
#include "TileImage.h"

#include <gtest/gtest.h>

namespace {

using namespace twtest;
using tw::TileConversion;

// One map to export both to a file and into memory.
struct MemoryCase {
    const char* name;
    TileConversion conversion;
    tw::MissionKind mission;
    int w, h;
};

class KmBytesEqualTheFile : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(KmBytesEqualTheFile, ByteForByte) {
    const MemoryCase& c = GetParam();
    TempDir dir;
    const Picture picture = photoLike(150, 110, 21);
    TargetedJob job = makeJob(picture, c.w, c.h, c.conversion, dir / "map.km");
    job.settings.mission = c.mission;
    job.settings.attribute = 9;
    // Gives every position its own value from (i % 3, i % 2), so the header bytes differ from
    // their defaults.
    for (std::size_t i = 0; i < job.settings.positions.size(); ++i)
        job.settings.positions[i] = {static_cast<std::int32_t>(i % 3),
                                     static_cast<std::int32_t>(i % 2)};
    RecordingProgress progress;
    exportKm(job, progress);
    // Computes the tiles again without writing, then builds the KM bytes from them to compare with
    // the file written just above.
    const tw::TileImage tiles = tw::computeResult(job, progress);
    EXPECT_TRUE(tw::kmFileBytes(job, tiles) == readFile(dir / "map.km"));
}

INSTANTIATE_TEST_SUITE_P(Maps, KmBytesEqualTheFile,
                         ::testing::Values(MemoryCase{"NearestCustom", TileConversion::Nearest,
                                                      tw::MissionKind::Custom, 4, 3},
                                           MemoryCase{"GreyMultiplayer", TileConversion::Grey,
                                                      tw::MissionKind::Multiplayer, 3, 5},
                                           MemoryCase{"OneGrid", TileConversion::Nearest,
                                                      tw::MissionKind::Custom, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KmBytesTest, TilesOfAnotherSizeAreRefused) {
    const Picture picture = photoLike(64, 64, 3);
    const TargetedJob job = makeJob(picture, 2, 2, TileConversion::Nearest);
    // A 3 x 2 image for a 2 x 2 job, and an empty default image, must both be refused.
    const tw::TileImage other(3, 2, job.tiles.palette);
    EXPECT_THROW(tw::kmFileBytes(job, other), tw::Error);
    EXPECT_THROW(tw::kmFileBytes(job, tw::TileImage()), tw::Error);
}

TEST(KmBytesTest, AMapWiderThanAKmFileHoldsIsAnError) {
    const Picture picture = photoLike(64, 64, 3);
    // 252 grids across is one more than a KM file holds. The tiles can still be computed, but
    // turning them into a file fails.
    const TargetedJob job = makeJob(picture, 252, 1, TileConversion::Nearest);
    RecordingProgress progress;
    const tw::TileImage tiles = tw::computeResult(job, progress);
    EXPECT_THROW(tw::kmFileBytes(job, tiles), tw::Error);
}

} // namespace
