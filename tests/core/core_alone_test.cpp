// The core on its own: the map model, the job builder, the pipeline and the KM writer,
// with the two libraries linked in. This program links neither Qt nor the loader of the
// desktop's libraries (core_alone_links checks its symbols), as a browser build of the
// core does.
#include "AdaptivePalette.h"
#include "BuiltIns.h"
#include "KmExport.h"
#include "LinkedLibraries.h"
#include "MapJob.h"
#include "MapModel.h"
#include "TileImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Quiet : tw::ExportProgress {
    bool rowDone(std::size_t, std::size_t) override { return true; }
};

// A picture of `w` x `h` pixels whose pixel (x, y) is `colour(x, y)`, shared as the model
// holds pictures.
template <typename Colour> tw::SharedPicture pictureOf(int w, int h, Colour colour) {
    auto pixels = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            (*pixels)[static_cast<std::size_t>(y * w + x)] = 0xFF000000u | colour(x, y);
    return {{reinterpret_cast<const std::uint8_t*>(pixels->data()), w, h,
             static_cast<std::ptrdiff_t>(w) * 4},
            pixels};
}

class CoreAlone : public ::testing::Test {
  protected:
    fs::path folder = fs::temp_directory_path() / ("core-alone-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
};

// The small multiplayer map of tools/golden, made through the model as a front end makes it.
TEST_F(CoreAlone, TheModelGivesTheGoldenFile) {
    tw::MapModel model(tw::loadBuiltIns(tw::resourcesInFolder(TW_SOURCE_DIR "/app/resources")));
    model.setPicture("quadrants",
                     pictureOf(64, 64,
                               [](int x, int y) {
                                   const std::uint32_t grey = 10u * (1 + (y / 32) * 2 + x / 32);
                                   return grey * 0x010101u;
                               }),
                     tw::Palette{});
    model.setSize({2, 2});
    model.choosePalette(tw::PaletteChoice::Grey);
    model.setMission(tw::MissionKind::Multiplayer);
    model.setAttribute(5);
    const tw::GridPoint starts[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    const tw::GridPoint bunkers[] = {{1, 1}, {0, 1}, {2, 2}, {1, 0},
                                     {0, 2}, {2, 0}, {1, 2}, {2, 1}};
    for (int i = 0; i < 8; ++i) {
        model.placeMarker(tw::MarkerKind::Start, i, starts[i]);
        model.placeMarker(tw::MarkerKind::Bunker, i, bunkers[i]);
    }
    Quiet quiet;
    tw::exportFiles(tw::buildJob(model, tw::LinkedLibraries::instance()),
                    {(folder / "map.km").string(), {}}, quiet);
    EXPECT_TRUE(readAll(folder / "map.km") ==
                readAll(fs::path(TW_SOURCE_DIR) / "tests/km/multiplayer-2x2.km"));
}

// Dithering and the adaptive palette through the linked functions: the tiles of a picture
// of the map's own size are DitherPixel's answers pixel by pixel.
TEST_F(CoreAlone, LinkedLibrariesDitherAndComputeThePalette) {
    const tw::LinkedLibraries& libraries = tw::LinkedLibraries::instance();
    tw::MapModel model(tw::loadBuiltIns(tw::resourcesInFolder(TW_SOURCE_DIR "/app/resources")));
    const tw::SharedPicture picture = pictureOf(96, 64, [](int x, int y) {
        return static_cast<std::uint32_t>((x * 5) << 16 | (y * 3) << 8 | ((x ^ y) & 0xFF));
    });
    model.setPicture(
        "p", picture,
        tw::calculateBestPalette(picture.pixels, model.builtIns(), libraries.octree()));
    model.setSize({3, 2});
    const tw::ExportJob job = tw::buildJob(model, libraries);
    ASSERT_EQ(job.tiles.conversion, tw::TileConversion::Dithered);
    EXPECT_EQ(job.tiles.palette[2], 0x58) << "entry 0 is the reserved dark red";
    Quiet quiet;
    const tw::TileImage tiles = tw::computeResult(job, quiet);
    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const std::uint32_t p = picture.pixels.row(y)[x];
            differing +=
                tiles.row(y)[x] != DitherPixel(x % 32, y % 32, (p >> 16) & 0xFF, (p >> 8) & 0xFF,
                                               p & 0xFF, job.tiles.palette.data(), 256);
        }
    EXPECT_EQ(differing, 0);
}

} // namespace
