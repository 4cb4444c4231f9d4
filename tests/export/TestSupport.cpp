/*
 * Builds inputs for the export tests and checks what they write. photoLike makes a repeatable
 * many-coloured picture from a seed, and makeJob wraps a picture in an ExportJob that uses the
 * first palette resource and the built Dither library. checkKmLayout walks a KM file block by
 * block against the expected layout and templates. It returns the offset of tile 1, which tileOf
 * uses to slice tiles, or 0 when the size is wrong and no tile may be read. readStoredPng reads a
 * PNG back exactly as stored.
 */
#include "TestSupport.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace twtest {

Picture photoLike(int width, int height, std::uint32_t seed) {
    Picture p(width, height);
    // Per-axis gradients for each channel, summed per pixel, plus hashed noise.
    std::vector<int> col[3], row[3];
    for (int ch = 0; ch < 3; ++ch) {
        col[ch].resize(static_cast<std::size_t>(width));
        row[ch].resize(static_cast<std::size_t>(height));
        for (int x = 0; x < width; ++x)
            col[ch][static_cast<std::size_t>(x)] =
                static_cast<int>(64 * std::sin(x * (0.7 + 0.3 * ch) * 12.0 / width + ch + seed));
        for (int y = 0; y < height; ++y)
            row[ch][static_cast<std::size_t>(y)] = static_cast<int>(
                60 * std::cos(y * (1.1 - 0.2 * ch) * 9.0 / height + 2 * ch + seed));
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Multiplies and xor-shifts mix x, y and seed into one word; byte ch of it supplies
            // the noise for channel ch, whose low 5 bits map 0 to -16 and 31 to +15.
            std::uint32_t n = static_cast<std::uint32_t>(x) * 73856093u ^
                              static_cast<std::uint32_t>(y) * 19349663u ^ seed * 83492791u;
            n ^= n >> 13;
            n *= 0x5bd1e995u;
            n ^= n >> 15;
            // The top byte is always 0xFF; channel ch is placed in byte ch below it.
            std::uint32_t pixel = 0xFF000000u;
            for (int ch = 0; ch < 3; ++ch) {
                const int noise = static_cast<int>((n >> (8 * ch)) & 31) - 16;
                const int v = std::clamp(128 + col[ch][static_cast<std::size_t>(x)] +
                                             row[ch][static_cast<std::size_t>(y)] + noise,
                                         0, 255);
                pixel |= static_cast<std::uint32_t>(v) << (8 * ch);
            }
            p.at(x, y) = pixel;
        }
    }
    return p;
}

std::string realDitherFolder() {
    return TW_BIN_DIR;
}

tw::ExportJob makeJob(const Picture& picture, int w, int h, tw::TileConversion conversion,
                      const fs::path& target) {
    tw::ExportJob job;
    job.map.width = w;
    job.map.height = h;
    job.map.palette = paletteResource(1);
    job.conversion = conversion;
    job.libraryFolder = realDitherFolder();
    job.picture = picture.view();
    job.target = target.string();
    return job;
}

namespace {

// Little-endian reads with no bounds check, so callers index only after the size check has passed.
std::uint32_t u16(const Bytes& b, std::size_t at) {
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
    // Compares exactly four bytes; the tag's terminating zero is never compared.
    return std::equal(tag, tag + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

std::size_t checkKmLayout(const Bytes& file, const tw::KmMapInfo& map, const Templates& t) {
    const std::size_t w = static_cast<std::size_t>(map.width);
    const std::size_t h = static_cast<std::size_t>(map.height);
    const bool multi = map.mission == tw::MissionKind::Multiplayer;
    const std::size_t cells = (w + 4) * (h + 4);
    // Example for a 2x2 custom map: cells = 6*6 = 36, so size = 1246 + 142 + 180 + 1024*5 = 6688.
    // The 1024*(w*h+1) term counts tile 0 as well.
    const std::size_t size = 1246 + (multi ? 798 : 142) + 5 * cells + 1024 * (w * h + 1);
    EXPECT_EQ(file.size(), size);
    // Every later read indexes the file without bounds checks, so a wrong size must stop here.
    if (file.size() != size) return 0;

    EXPECT_TRUE(sameText(file, 0, "KLF5"));
    EXPECT_EQ(file[4], 0);
    EXPECT_EQ(u32(file, 5), multi ? 1u : 0u);
    EXPECT_TRUE(sameText(file, 9, "MAP0"));
    EXPECT_EQ(file[13], w + 4);
    EXPECT_EQ(file[14], h + 4);
    std::size_t badCells = 0;
    for (std::size_t row = 0; row < h + 4; ++row) {
        for (std::size_t col = 0; col < w + 4; ++col) {
            const std::size_t at = 15 + 5 * (row * (w + 4) + col);
            // A two-cell ring of border records surrounds the map. Inner cells hold the 1-based
            // tile number, low byte first, then 0xFF 0xFF and the attribute's low byte; for w=3,
            // row 3, col 4 the number is 1*3+2+1 = 6.
            const bool border = row < 2 || row >= h + 2 || col < 2 || col >= w + 2;
            const Bytes expected =
                border ? Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x03}
                       : Bytes{static_cast<std::uint8_t>(((row - 2) * w + col - 2 + 1) & 0xFF),
                               static_cast<std::uint8_t>(((row - 2) * w + col - 2 + 1) >> 8), 0xFF,
                               0xFF, static_cast<std::uint8_t>(map.attribute & 0xFF)};
            if (!same(file, at, expected)) ++badCells;
        }
    }
    EXPECT_EQ(badCells, 0u) << "cell records differ from the layout";

    std::size_t at = 15 + 5 * cells;
    const Bytes& cst0 = multi ? t.multiplayer : t.custom;
    EXPECT_TRUE(same(file, at, cst0)) << "CST0 block differs";
    if (multi) {
        for (std::size_t i = 0; i < 16; ++i) {
            // Start positions sit in the CST0 block at 150+42i for the first eight and 486+40(i-8)
            // for the rest; x comes first, then y, each signed 32-bit.
            const std::size_t x = at + (i < 8 ? 150 + 42 * i : 486 + 40 * (i - 8));
            EXPECT_EQ(static_cast<std::int32_t>(u32(file, x)), map.positions[i].x) << i;
            EXPECT_EQ(static_cast<std::int32_t>(u32(file, x + 4)), map.positions[i].y) << i;
        }
    }
    at += cst0.size();
    EXPECT_TRUE(sameText(file, at, "BMIF"));
    // Read as little-endian fields: 40, 32 and -32 as 32-bit values, then 1 and 8 as 16-bit
    // values, and 256 at byte 32.
    EXPECT_TRUE(same(file, at + 4, Bytes{40, 0, 0, 0, 32, 0, 0, 0, 0xE0, 0xFF, 0xFF, 0xFF, 1, 0,
                                         8,  0, 0, 0, 0,  0, 0, 0, 0,    0,    0,    0,    0, 0,
                                         0,  0, 0, 0, 0,  1, 0, 0, 0,    0,    0,    0}));
    EXPECT_TRUE(same(file, at + 44, Bytes(map.palette.begin(), map.palette.end())));
    // Skips the 4-byte tag, the 40-byte header and the 1024-byte palette.
    at += 44 + 1024;
    EXPECT_TRUE(sameText(file, at, "BITS"));
    EXPECT_EQ(u32(file, at + 4), w * h + 1);
    // Tile 0 is all zeros, matching cell numbers that start at 1.
    EXPECT_TRUE(same(file, at + 8, Bytes(1024, 0))) << "tile 0 is not all zeros";
    const std::size_t tile1 = at + 8 + 1024;
    EXPECT_TRUE(same(file, tile1 + 1024 * w * h, t.text)) << "TEXT block differs";
    return tile1;
}

namespace {

// Reads rows into `out`; libpng jumps back here on an error. No destructors live here.
bool readPngInto(png_structp png, png_infop info, std::FILE* file, StoredPng* out,
                 std::vector<png_bytep>* rows) {
    // libpng longjmps back here on any error. Only trivially destructible locals live in this
    // frame, and the buffers belong to the caller, so no destructor is skipped.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    out->colourType = png_get_color_type(png, info);
    out->bitDepth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    // Only palette images carry PLTE; for other images colourTable stays empty.
    if (png_get_PLTE(png, info, &colours, &count) != 0)
        for (int i = 0; i < count; ++i)
            out->colourTable.insert(out->colourTable.end(),
                                    {colours[i].red, colours[i].green, colours[i].blue});
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // pixels is sized before the row pointers are taken, so no later reallocation moves them.
    out->pixels.resize(rowBytes * static_cast<std::size_t>(out->height));
    rows->resize(static_cast<std::size_t>(out->height));
    for (int y = 0; y < out->height; ++y)
        (*rows)[static_cast<std::size_t>(y)] = out->pixels.data() + rowBytes * y;
    // No transforms are set, so rows keep their stored bit depth and packing.
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

} // namespace

StoredPng readStoredPng(const fs::path& path) {
    StoredPng out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // When the file cannot be opened, out.read stays false.
    if (file == nullptr) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    out.read = readPngInto(png, info, file, &out, &rows);
    // Runs after success and after a longjmp alike, so the read structs are always freed before
    // the file is closed.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

} // namespace twtest
