// The KM writer's bytes, checked at the offsets of the file layout and against a small
// multiplayer file made from the layout alone (tools/golden).
#include "BuiltIns.h"
#include "Error.h"
#include "KmWriter.h"
#include "Markers.h"
#include "Palette.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tw::Bytes;
using tw::KmMapInfo;
using tw::KmWriter;
using tw::MissionKind;

// Reads a file below the source tree named by TW_SOURCE_DIR; an unreadable or empty file records a
// test failure but still returns the empty bytes, and the caller's own checks then fail.
Bytes readSourceFile(const std::string& relative) {
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/" + relative, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) ADD_FAILURE() << "missing " << relative;
    return bytes;
}

// The three template blocks as app/resources holds them.
struct Templates {
    // Read on construction; the tests below show the custom block is 142 bytes, the multiplayer
    // block 798 and the text block 155.
    Bytes custom = readSourceFile("app/resources/KMPART/CST0MCR0");
    Bytes multiplayer = readSourceFile("app/resources/KMPART/CSTOMLTI");
    Bytes text = readSourceFile("app/resources/KMPART/TEXTAUTH");
    // Bundles the three blocks in the order custom, multiplayer, text that KmWriter takes.
    tw::KmTemplates refs() const { return {custom, multiplayer, text}; }
};

// Collects every byte written, in order, so a whole file can be checked at its offsets.
class MemorySink : public tw::ByteSink {
  public:
    void write(const std::uint8_t* data, std::size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
    }
    Bytes bytes;
};

// Keeps the first `keep` bytes and counts the rest: big maps without big buffers.
class HeadSink : public tw::ByteSink {
  public:
    explicit HeadSink(std::size_t keep) : keep_(keep) {}
    // Stores bytes only while head is shorter than keep_, but total counts every byte, so
    // HeadSink(0) measures a file's size without storing it.
    void write(const std::uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size && head.size() < keep_; ++i)
            head.push_back(data[i]);
        total += size;
    }
    Bytes head;
    std::uint64_t total = 0;

  private:
    std::size_t keep_;
};

// Little-endian reads built on b.at, which throws std::out_of_range rather than reading past the
// end of a short file.
std::uint32_t u16(const Bytes& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8);
}
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return u16(b, at) | (u16(b, at + 2) << 16);
}
// Reinterprets the four bytes as signed, for the position fields compared as int.
std::int32_t i32(const Bytes& b, std::size_t at) {
    return static_cast<std::int32_t>(u32(b, at));
}
std::string text(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + n));
}
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// 1024 bytes whose value i * 7 + 3 wraps at 256, so the palette block is easy to recognise in a
// file.
tw::Palette testPalette() {
    tw::Palette p{};
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return p;
}

// A map with the test palette, leaving the positions at their defaults; attribute defaults to 0.
KmMapInfo mapOf(MissionKind mission, int w, int h, int attribute = 0) {
    KmMapInfo map;
    map.mission = mission;
    map.width = w;
    map.height = h;
    map.attribute = attribute;
    map.palette = testPalette();
    return map;
}

// A whole file in memory; tile t (1-based) is filled with the byte t * 13.
Bytes writeFile(const KmMapInfo& map, tw::KmTemplates templates) {
    MemorySink sink;
    KmWriter writer(sink, templates);
    writer.begin(map);
    std::vector<std::uint8_t> tile(tw::kTileBytes);
    // tileCount is known once begin has run; one tile per addTiles call, filled with t * 13
    // truncated to a byte, so tile 20 holds 260 mod 256 = 4.
    for (std::size_t t = 1; t <= writer.tileCount(); ++t) {
        std::fill(tile.begin(), tile.end(), static_cast<std::uint8_t>(t * 13));
        writer.addTiles(tile.data(), 1);
    }
    writer.finish();
    return sink.bytes;
}

bool isBorderCell(const Bytes& b, std::size_t at) {
    // A border cell record is these five bytes.
    return slice(b, at, 5) == Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x03};
}

TEST(KmWriterTest, CustomMission31x24IsLaidOutByteForByte) {
    const Templates t;
    const Bytes file = writeFile(mapOf(MissionKind::Custom, 31, 24, 300), t.refs());

    // 1246 fixed bytes + 142 template + 5 * 35 * 28 cell bytes + 1024 * 745 tile bytes = 769168.
    ASSERT_EQ(file.size(), 769168u);
    EXPECT_EQ(slice(file, 0, 15), (Bytes{0x4B, 0x4C, 0x46, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4D,
                                         0x41, 0x50, 0x30, 0x23, 0x1C}));

    // Every cell record: border on the two outer rings, inner cells numbered from 1.
    const int wc = 35, hc = 28;
    // The cell records cover the 31 by 24 map plus two border cells on each side, 35 by 28 records
    // of 5 bytes starting at offset 15.
    for (int row = 0; row < hc; ++row) {
        for (int col = 0; col < wc; ++col) {
            const std::size_t at = 15 + 5 * static_cast<std::size_t>(row * wc + col);
            const bool border = row < 2 || row >= hc - 2 || col < 2 || col >= wc - 2;
            if (border) {
                ASSERT_TRUE(isBorderCell(file, at)) << "row " << row << " col " << col;
            } else {
                // Inner cells hold their 1-based row-major tile number; row 3, col 4 is tile 1 *
                // 31 + 2 + 1 = 34.
                const std::uint32_t tile = static_cast<std::uint32_t>((row - 2) * 31 + col - 2 + 1);
                ASSERT_EQ(u16(file, at), tile) << "row " << row << " col " << col;
                // Bytes 2 and 3 of every inner cell are 0xFFFF.
                ASSERT_EQ(u16(file, at + 2), 0xFFFFu);
                ASSERT_EQ(file[at + 4], 300 & 0xFF); // low 8 bits of the attribute
            }
        }
    }
    // Record 72 is row 2, column 2 (2 * 35 + 2), the first inner cell: tile 1 and attribute byte
    // 44.
    EXPECT_EQ(slice(file, 15 + 5 * 72, 5), (Bytes{0x01, 0x00, 0xFF, 0xFF, 300 & 0xFF}));

    // 15 + 5 * 980 = 4915 is where the cells end and the custom template begins; 4915 + 142 = 5057
    // starts the BMIF block.
    EXPECT_EQ(slice(file, 4915, 142), t.custom);
    EXPECT_EQ(text(file, 4915, 4), "CST0");
    EXPECT_EQ(text(file, 5057, 4), "BMIF");
    // A fixed 40-byte header follows BMIF, then the 1024-byte palette at 5101, stored as given.
    EXPECT_EQ(slice(file, 5061, 40),
              (Bytes{40, 0, 0, 0, 32, 0, 0, 0, 0xE0, 0xFF, 0xFF, 0xFF, 1, 0, 8, 0, 0, 0, 0, 0,
                     0,  0, 0, 0, 0,  0, 0, 0, 0,    0,    0,    0,    0, 1, 0, 0, 0, 0, 0, 0}));
    const tw::Palette palette = testPalette();
    EXPECT_EQ(slice(file, 5101, 1024), Bytes(palette.begin(), palette.end()));
    EXPECT_EQ(text(file, 6125, 4), "BITS");
    // The four bytes after BITS equal 745 little-endian: the 744 map tiles plus the zero tile
    // checked next, which comes before tile 1.
    EXPECT_EQ(slice(file, 6129, 4), (Bytes{0xE9, 0x02, 0x00, 0x00}));
    EXPECT_EQ(slice(file, 6133, 1024), Bytes(1024, 0));
    // Tile t sits at 6133 + 1024 * t, so tile 744 ends at 769013, where the TEXT block starts.
    for (std::size_t tile = 1; tile <= 744; ++tile)
        ASSERT_EQ(slice(file, 6133 + 1024 * tile, 1024),
                  Bytes(1024, static_cast<std::uint8_t>(tile * 13)))
            << "tile " << tile;
    EXPECT_EQ(text(file, 769013, 4), "TEXT");
    // The 155-byte text template ends the file exactly at its size.
    EXPECT_EQ(slice(file, 769013, 155), t.text);
}

// The 2 x 2 multiplayer map of tools/golden/make_golden_km.py, byte for byte: its four
// tiles of one grey level each, attribute 5, the grey palette and its 16 marker centres.
TEST(KmWriterTest, SmallMultiplayerMapEqualsTheGoldenFile) {
    const Templates t;
    KmMapInfo map;
    map.mission = MissionKind::Multiplayer;
    map.width = 2;
    map.height = 2;
    map.attribute = 5;
    map.palette = tw::makeGreyPalette();
    // Sixteen positions in file order, as the golden file holds them.
    map.positions = {{{0, 0},
                      {1, 0},
                      {2, 0},
                      {0, 1},
                      {2, 1},
                      {0, 2},
                      {1, 2},
                      {2, 2},
                      {1, 1},
                      {0, 1},
                      {2, 2},
                      {1, 0},
                      {0, 2},
                      {2, 0},
                      {1, 2},
                      {2, 1}}};
    MemorySink sink;
    KmWriter writer(sink, t.refs());
    writer.begin(map);
    // Four tiles, each filled with one grey level, in tile order.
    for (const std::uint8_t grey : {10, 20, 30, 40}) {
        const std::vector<std::uint8_t> tile(tw::kTileBytes, grey);
        writer.addTiles(tile.data(), 1);
    }
    writer.finish();
    // Compared as a bool, so a mismatch reports no dump of two whole files.
    EXPECT_TRUE(sink.bytes == readSourceFile("tests/km/multiplayer-2x2.km"));
}

TEST(KmWriterTest, MultiplayerMapCarriesKindTemplateAndPositions) {
    const Templates t;
    KmMapInfo map = mapOf(MissionKind::Multiplayer, 31, 24);
    tw::MarkerSet markers;
    markers.reset(31, 24);
    markers.start[0] = {24, 100};   // centre (30, 106)
    markers.bunker[7] = {-6, 17.5}; // centre (0, 23.5) rounds to (0, 24)
    // filePositions turns the markers into the file's positions; the comments above give the
    // centres expected at the offsets checked below.
    map.positions = markers.filePositions();
    const Bytes file = writeFile(map, t.refs());

    // The multiplayer template is 656 bytes longer than the custom one: 798 - 142.
    ASSERT_EQ(file.size(), 769168u + 656u);
    // Byte 5 is 1 for a multiplayer map, where a custom map has 0.
    EXPECT_EQ(slice(file, 0, 9), (Bytes{'K', 'L', 'F', '5', 0, 1, 0, 0, 0}));
    const std::size_t cst0 = 4915;
    EXPECT_EQ(text(file, cst0, 4), "CST0");
    EXPECT_EQ(u16(file, cst0 + 4), 18u);
    // Start 0's centre is stored as two 32-bit values at offsets 150 and 154 of the block.
    EXPECT_EQ(i32(file, cst0 + 150), 30);
    EXPECT_EQ(i32(file, cst0 + 154), 106);
    // Bunker entries lie 40 bytes apart from offset 486, so bunker 7's x is at 486 + 280 and its y
    // four bytes later, with 23.5 rounded up to 24.
    EXPECT_EQ(i32(file, cst0 + 486 + 40 * 7), 0);
    EXPECT_EQ(i32(file, cst0 + 490 + 40 * 7), 24);
    // BMIF follows the 798-byte block.
    EXPECT_EQ(text(file, cst0 + 798, 4), "BMIF");
    // The text block is always the last 155 bytes.
    EXPECT_EQ(text(file, file.size() - 155, 4), "TEXT");
}

TEST(KmWriterTest, TemplatesAcrossExports) {
    const Templates t;
    KmMapInfo map = mapOf(MissionKind::Multiplayer, 40, 30);
    tw::MarkerSet markers;
    markers.reset(40, 30);
    map.positions = markers.filePositions();
    const Bytes first = writeFile(map, t.refs());

    // The markers move; the second file holds the new positions, the first file's template
    // block is exactly the template with the first positions: each file patches a copy of
    // its own, and the built-in template is never changed.
    for (std::size_t i = 0; i < 8; ++i) {
        markers.start[i] = {static_cast<double>(i), static_cast<double>(20 - i)};
        markers.bunker[i] = {static_cast<double>(30 - i), static_cast<double>(i) + 0.5};
    }
    const auto firstPositions = map.positions;
    map.positions = markers.filePositions();
    const Bytes second = writeFile(map, t.refs());
    // A 40 by 30 map has 44 by 34 cell records, so the template starts at 15 + 5 * 1496 = 7495.
    const std::size_t cst0 = 15 + 5 * 44 * 34;
    for (const auto& [file, positions] :
         {std::pair{&first, firstPositions}, std::pair{&second, map.positions}}) {
        // Each file's block must equal a fresh copy of the template patched with that file's own
        // positions.
        Bytes patched = t.multiplayer;
        tw::patchPositions(patched, positions);
        EXPECT_EQ(slice(*file, cst0, 798), patched);
    }
    // The two blocks differ, so the markers' move reached the second file.
    EXPECT_NE(slice(first, cst0, 798), slice(second, cst0, 798));
    // The Templates member still matches the file on disk, so writing left the template bytes as
    // they were read.
    EXPECT_EQ(t.multiplayer, readSourceFile("app/resources/KMPART/CSTOMLTI"));

    // A custom mission afterwards writes the unchanged custom template.
    const Bytes custom = writeFile(mapOf(MissionKind::Custom, 40, 30), t.refs());
    // Bytes 5 to 8 are zero for a custom mission, even after multiplayer exports.
    EXPECT_EQ(slice(custom, 5, 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(slice(custom, cst0, 142), t.custom);
    EXPECT_EQ(text(custom, cst0 + 142, 4), "BMIF");
}

TEST(KmWriterTest, FileSizeFollowsTheFormula) {
    struct Case {
        int w, h;
    };
    // Sizes from one grid up to 251 on either side, both square and narrow.
    const Case cases[] = {{1, 1}, {31, 24}, {48, 48}, {64, 17}, {251, 1}, {1, 251}, {120, 90}};
    const Templates t;
    for (const auto& c : cases) {
        for (const MissionKind kind : {MissionKind::Custom, MissionKind::Multiplayer}) {
            HeadSink sink(0);
            KmWriter writer(sink, t.refs());
            writer.begin(mapOf(kind, c.w, c.h));
            // One grid row of zero tiles, written h times.
            const std::vector<std::uint8_t> tiles(tw::kTileBytes * static_cast<std::size_t>(c.w));
            for (int r = 0; r < c.h; ++r)
                writer.addTiles(tiles.data(), static_cast<std::size_t>(c.w));
            writer.finish();
            const std::uint64_t w = static_cast<std::uint64_t>(c.w),
                                h = static_cast<std::uint64_t>(c.h);
            // The 1246 fixed bytes are the 15-byte head, BMIF and its 40-byte header, the
            // 1024-byte palette, BITS and its count, and the 155-byte text block; to these add the
            // template, 5 bytes per cell including the two-cell border, and 1024 per tile plus the
            // zero tile.
            const std::uint64_t expected = 1246 + (kind == MissionKind::Custom ? 142 : 798) +
                                           5 * (w + 4) * (h + 4) + 1024 * (w * h + 1);
            EXPECT_EQ(sink.total, expected) << c.w << " x " << c.h;
            // kmFileSize must predict the same size without writing anything.
            EXPECT_EQ(tw::kmFileSize(kind, c.w, c.h), expected) << c.w << " x " << c.h;
        }
    }
}

// The cell record of inner grid (c, r) in a file's head.
std::size_t cellAt(int w, int c, int r) {
    // Inner grid (c, r) is record (r + 2) * (w + 4) + c + 2 after the 15-byte head.
    return 15 + 5 * static_cast<std::size_t>((r + 2) * (w + 4) + c + 2);
}

TEST(KmWriterTest, TileIndexesAboveInt16AreUnsigned) {
    const Templates t;
    struct Case {
        int w, h, c, r;
        Bytes expected;
    };
    // Each tile number is 32768 or more, which would be negative as a signed 16-bit value; the
    // little-endian bytes show it is written unsigned.
    const Case cases[] = {
        {200, 200, 199, 199, {0x40, 0x9C}}, // 40000
        {200, 200, 167, 163, {0x00, 0x80}}, // 163 * 200 + 167 + 1 = 32768
        {251, 251, 250, 250, {0x19, 0xF6}}, // 63001
    };
    for (const auto& c : cases) {
        // Keeping bytes up to a record index one row past the last record covers every cell; begin
        // alone writes them, and no tiles are added.
        HeadSink sink(cellAt(c.w, c.w + 2, c.h + 2));
        KmWriter writer(sink, t.refs());
        writer.begin(mapOf(MissionKind::Custom, c.w, c.h));
        EXPECT_EQ(slice(sink.head, cellAt(c.w, c.c, c.r), 2), c.expected);
        EXPECT_EQ(slice(sink.head, cellAt(c.w, c.c, c.r) + 2, 2), (Bytes{0xFF, 0xFF}));
    }
}

TEST(KmWriterTest, SideLimitIs251Grids) {
    const Templates t;
    {
        // Only the 15 head bytes are kept.
        HeadSink sink(15);
        KmWriter writer(sink, t.refs());
        writer.begin(mapOf(MissionKind::Custom, 251, 251));
        // 251 grids plus the four border cells give 255 on each side, the largest value one byte
        // holds.
        EXPECT_EQ(sink.head[13], 255);
        EXPECT_EQ(sink.head[14], 255);
    }
    const std::pair<int, int> refused[] = {{252, 24}, {31, 252}, {300, 300}};
    for (const auto& [w, h] : refused) {
        HeadSink sink(15);
        KmWriter writer(sink, t.refs());
        try {
            // begin must refuse the size before writing any byte, which the sink's zero total
            // checks below.
            writer.begin(mapOf(MissionKind::Custom, w, h));
            ADD_FAILURE() << w << " x " << h << " was accepted";
        } catch (const tw::Error& e) {
            // The message names the overflow.
            EXPECT_NE(std::string(e.what()).find("Overflow"), std::string::npos) << e.what();
        }
        EXPECT_EQ(sink.total, 0u) << "bytes written before the size was refused";
    }
}

TEST(KmWriterTest, TileCountIsEnforced) {
    const Templates t;
    HeadSink sink(0);
    KmWriter writer(sink, t.refs());
    // A 2 by 2 map needs exactly 4 tiles.
    writer.begin(mapOf(MissionKind::Custom, 2, 2));
    const std::vector<std::uint8_t> tiles(5 * tw::kTileBytes);
    writer.addTiles(tiles.data(), 3);
    // finish after 3 of the 4 tiles throws.
    EXPECT_THROW(writer.finish(), tw::Error);
    // Two more would make 5, so the call throws.
    EXPECT_THROW(writer.addTiles(tiles.data(), 2), tw::Error);
    writer.addTiles(tiles.data(), 1);
    writer.finish();
    // The total equals the size of one complete file, so neither refused call added bytes.
    EXPECT_EQ(sink.total, tw::kmFileSize(MissionKind::Custom, 2, 2));
}

} // namespace
