/*
 * Gives tests the built-in data loaded once from the source tree and export jobs built around a
 * test picture, and checks a KM file against its expected layout. checkKmLayout first derives the
 * exact file size from the map size and mission kind, then walks the blocks in file order with a
 * running offset: the KLF5 and MAP0 tags, a bordered grid of 5-byte cell records, the CST0 block,
 * the BMIF header and palette, the BITS tiles and the TEXT block.
 */
#include "KmChecks.h"

#include "BuiltIns.h"

#include <algorithm>

namespace twtest {

std::shared_ptr<const tw::BuiltIns> builtIns() {
    // A function-local static is built on the first call only; every later call returns the same
    // shared data.
    static const std::shared_ptr<const tw::BuiltIns> loaded =
        tw::loadBuiltIns(tw::resourcesInFolder(sourceFolder() + "/app/resources"));
    return loaded;
}

const tw::Palette& paletteResource(int id) {
    const tw::BuiltIns& b = *builtIns();
    // Every id other than 1 and 2 selects the Desert palette.
    return id == 1 ? b.HighlandPalette : id == 2 ? b.UrbanPalette : b.DesertPalette;
}

TargetedJob makeJob(const Picture& picture, int w, int h, tw::TileConversion conversion,
                    const fs::path& target, const std::string& libraryFolder) {
    TargetedJob job;
    job.target = target.string();
    // The view points into the picture's own pixels, so the picture must outlive the job.
    job.tiles.picture = picture.view();
    job.tiles.width = w;
    job.tiles.height = h;
    job.tiles.palette = builtIns()->HighlandPalette;
    job.tiles.conversion = conversion;
    job.tiles.libraries = &tw::LoadedLibraries::inFolder(libraryFolder);
    job.settings.width = w;
    job.settings.height = h;
    job.builtIns = builtIns();
    return job;
}

namespace {

std::uint32_t u16(const Bytes& b, std::size_t at) {
    // Little-endian: the byte at `at` is the low byte.
    return b[at] | (b[at + 1] << 8);
}
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return u16(b, at) | (u16(b, at + 2) << 16);
}
bool same(const Bytes& b, std::size_t at, const Bytes& expected) {
    return std::equal(expected.begin(), expected.end(),
                      b.begin() + static_cast<std::ptrdiff_t>(at));
}
bool sameText(const Bytes& b, std::size_t at, const char* tag) {
    // Compares exactly four characters of the tag, with no terminator.
    return std::equal(tag, tag + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

std::size_t checkKmLayout(const Bytes& file, const tw::KmMapInfo& map) {
    const tw::BuiltIns& t = *builtIns();
    const std::size_t w = static_cast<std::size_t>(map.width);
    const std::size_t h = static_cast<std::size_t>(map.height);
    const bool multi = map.mission == tw::MissionKind::Multiplayer;
    const std::size_t cells = (w + 4) * (h + 4);
    // The grid has a two-cell border on each side, and the tile area holds tile 0 plus one tile
    // per grid cell; for a custom mission with w = 2, h = 3 that gives cells = 6 * 7 = 42 and size
    // = 1246 + 142 + 210 + 7168 = 8766.
    const std::size_t size = 1246 + (multi ? 798 : 142) + 5 * cells + 1024 * (w * h + 1);
    EXPECT_EQ(file.size(), size);
    // Returning here keeps every check below from reading past the end of a short file.
    if (file.size() != size) return 0;

    EXPECT_TRUE(sameText(file, 0, "KLF5"));
    EXPECT_EQ(file[4], 0);
    EXPECT_EQ(u32(file, 5), multi ? 1u : 0u);
    EXPECT_TRUE(sameText(file, 9, "MAP0"));
    // The grid dimensions, border included, are stored as single bytes.
    EXPECT_EQ(file[13], w + 4);
    EXPECT_EQ(file[14], h + 4);
    std::size_t badCells = 0;
    for (std::size_t row = 0; row < h + 4; ++row) {
        for (std::size_t col = 0; col < w + 4; ++col) {
            const std::size_t at = 15 + 5 * (row * (w + 4) + col);
            const bool border = row < 2 || row >= h + 2 || col < 2 || col >= w + 2;
            // An interior cell holds its 1-based tile number in two little-endian bytes, then the
            // map attribute's low byte; with w = 3, row 3 and column 4 give (1 * 3 + 2 + 1) = 6,
            // stored as 6, 0.
            const Bytes expected =
                border ? Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x03}
                       : Bytes{static_cast<std::uint8_t>(((row - 2) * w + col - 2 + 1) & 0xFF),
                               static_cast<std::uint8_t>(((row - 2) * w + col - 2 + 1) >> 8), 0xFF,
                               0xFF, static_cast<std::uint8_t>(map.attribute & 0xFF)};
            // Counting mismatches instead of expecting each cell keeps a broken grid to one
            // failure line.
            if (!same(file, at, expected)) ++badCells;
        }
    }
    EXPECT_EQ(badCells, 0u) << "cell records differ from the layout";

    std::size_t at = 15 + 5 * cells;
    // The multiplayer block with the map's positions (the golden file checks the patching).
    Bytes cst0 = multi ? t.KmPartCSTOMLTI : t.KmPartCST0MCR0;
    // The positions are patched into this copy of the template before the comparison.
    if (multi) tw::patchPositions(cst0, map.positions);
    EXPECT_TRUE(same(file, at, cst0)) << "CST0 block differs";
    at += cst0.size();
    EXPECT_TRUE(sameText(file, at, "BMIF"));
    EXPECT_TRUE(same(file, at + 4, Bytes{40, 0, 0, 0, 32, 0, 0, 0, 0xE0, 0xFF, 0xFF, 0xFF, 1, 0,
                                         8,  0, 0, 0, 0,  0, 0, 0, 0,    0,    0,    0,    0, 0,
                                         0,  0, 0, 0, 0,  1, 0, 0, 0,    0,    0,    0}));
    EXPECT_TRUE(same(file, at + 44, Bytes(map.palette.begin(), map.palette.end())));
    // Past the tag, the fixed 40-byte header and the 1024-byte palette.
    at += 44 + 1024;
    EXPECT_TRUE(sameText(file, at, "BITS"));
    // The tile count includes tile 0.
    EXPECT_EQ(u32(file, at + 4), w * h + 1);
    EXPECT_TRUE(same(file, at + 8, Bytes(1024, 0))) << "tile 0 is not all zeros";
    const std::size_t tile1 = at + 8 + 1024;
    // The TEXT block follows directly after the last of the w * h map tiles.
    EXPECT_TRUE(same(file, tile1 + 1024 * w * h, t.KmPartTEXTAUTH)) << "TEXT block differs";
    return tile1;
}

} // namespace twtest
