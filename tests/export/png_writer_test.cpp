// The PNG writer lays out the file itself around zlib's deflate: its files are libpng's,
// byte for byte, for every size of map. libpng with the settings the writer had before
// (indexed colour, 8 bits, no row filter, compression level 1) is the reference.
#include "PngWriter.h"
#include "ZlibDeflate.h"

#include "MemoryExport.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The file libpng writes for `image`.
Bytes libpngFile(const tw::TileImage& image) {
    Bytes file;
    // Reference writer, set up the same way each time; libpng reports errors by longjmp back to
    // the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Reached again only when libpng fails. The structures are freed, and an empty result makes
    // the caller's check fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng failed";
        return {};
    }
    // Every write is appended to the vector, and the flush callback does nothing, so the whole
    // file ends up in memory.
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + size);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    // Palette entries take 4 bytes, with blue first: entry i's red is byte 4i + 2, green 4i + 1
    // and blue 4i, and the fourth byte is left out.
    for (int i = 0; i < 256; ++i)
        colours[i] = {image.palette()[4 * i + 2], image.palette()[4 * i + 1],
                      image.palette()[4 * i]};
    png_set_PLTE(png, info, colours, 256);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // Rows go to libpng one at a time, straight from the image.
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

enum class Pattern { Photo, Flat, Noise };

// A map of `w` x `h` grids whose indexes follow `pattern`: smooth ramps with dither-like
// steps, one index everywhere, or noise that deflate cannot shrink.
tw::TileImage mapOf(int w, int h, Pattern pattern) {
    // 256 entries of 4 bytes, filled with values that differ from entry to entry and wrap at 256.
    tw::Palette palette{};
    for (int i = 0; i < 1024; ++i)
        palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + i / 4);
    tw::TileImage image(w, h, palette);
    std::uint32_t state = 12345;
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            // The generator advances at every pixel whatever the pattern, so each noise picture
            // depends only on its size.
            state = state * 1664525u + 1013904223u;
            switch (pattern) {
            case Pattern::Photo:
                // Index values repeat in runs with small jitter; for example, x = 14 and y = 10
                // give 2 + 2 + (4 & 3) = 4.
                row[x] = static_cast<std::uint8_t>((x / 7 + y / 5 + ((x ^ y) & 3)) & 0xFF);
                break;
            case Pattern::Flat:
                row[x] = 42;
                break;
            case Pattern::Noise:
                // Takes the generator's top byte.
                row[x] = static_cast<std::uint8_t>(state >> 24);
                break;
            }
        }
    }
    return image;
}

struct SizeCase {
    const char* name;
    int w, h; // grids
    Pattern pattern;
};

class PngWriterEqualsLibpng : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PngWriterEqualsLibpng, ByteForByte) {
    const SizeCase& c = GetParam();
    const tw::TileImage image = mapOf(c.w, c.h, c.pattern);
    Bytes written;
    tw::MemorySink sink(written);
    tw::writeIndexedPng(sink, image);
    const Bytes reference = libpngFile(image);
    // An empty reference means libpng failed, and comparing against it would prove nothing.
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(written.size(), reference.size());
    EXPECT_TRUE(written == reference)
        << "first difference at byte "
        << std::mismatch(written.begin(), written.end(), reference.begin()).first - written.begin();
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngWriterEqualsLibpng,
                         ::testing::Values(SizeCase{"OneGrid", 1, 1, Pattern::Photo},
                                           SizeCase{"OneGridFlat", 1, 1, Pattern::Flat},
                                           SizeCase{"TwoByTwo", 2, 2, Pattern::Photo},
                                           SizeCase{"TwoByTwoNoise", 2, 2, Pattern::Noise},
                                           SizeCase{"ThreeByFour", 3, 4, Pattern::Photo},
                                           SizeCase{"OneByForty", 1, 40, Pattern::Photo},
                                           SizeCase{"FortyByOne", 40, 1, Pattern::Noise},
                                           SizeCase{"SixtyFourSquareNoise", 64, 64, Pattern::Noise},
                                           SizeCase{"LargestPhoto", 251, 251, Pattern::Photo},
                                           SizeCase{"LargestFlat", 251, 251, Pattern::Flat}),
                         [](const auto& info) { return std::string(info.param.name); });

// libpng narrows zlib's window for small pictures: the data and 262 bytes of lookahead
// must still fit in the window's upper half.
TEST(PngDeflateParametersTest, WindowFollowsTheDataSize) {
    struct Case {
        std::uint64_t bytes;
        int windowBits;
    };
    // The data plus 262 bytes decide the size: 250 + 262 = 512 = 2^9 gives 9, but 251 gives 513
    // and so 10. 1786 + 262 = 2048 still gives 11, and 16122 + 262 = 16384 gives 14. The value
    // never falls below 9 for 0 bytes or rises above 15 for large maps.
    for (const Case c : {Case{0, 9}, Case{1, 9}, Case{250, 9}, Case{251, 10}, Case{1056, 11},
                         Case{1786, 11}, Case{1787, 12}, Case{4160, 13}, Case{16122, 14},
                         Case{16123, 15}, Case{16384, 15}, Case{16385, 15}, Case{66000000, 15}}) {
        const tw::DeflateParameters p = tw::pngDeflateParameters(c.bytes);
        EXPECT_EQ(p.windowBits, c.windowBits) << c.bytes << " bytes";
        // Only the window changes with size: the level, memory level and strategy stay fixed.
        EXPECT_EQ(p.level, 1);
        EXPECT_EQ(p.memLevel, 8);
        EXPECT_EQ(p.strategy, Z_DEFAULT_STRATEGY);
    }
}

TEST(PngCrcTest, EqualsZlibsCrc32) {
    Bytes data(5000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + i / 3);
    // Covers the empty case, a single byte, four bytes and the whole buffer.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4}, data.size()})
        EXPECT_EQ(tw::crc32(0, data.data(), size), ::crc32(0, data.data(), static_cast<uInt>(size)))
            << size << " bytes";
    // Continued over two pieces, as chunks are.
    EXPECT_EQ(tw::crc32(tw::crc32(0, data.data(), 100), data.data() + 100, 900),
              ::crc32(0, data.data(), 1000));
}

// A deflate that fails: the writer passes its error on and writes no IEND.
TEST(PngWriterTest, ADeflateFailureIsTheWritersError) {
    struct Failing : tw::Deflate {
        // Starting does nothing; the first compress call throws.
        void begin(const tw::DeflateParameters&) override {}
        void compress(const std::uint8_t*, std::size_t, bool, tw::ByteSink&) override {
            throw tw::Error("deflate broke");
        }
    } failing;
    Bytes written;
    tw::MemorySink sink(written);
    EXPECT_THROW(
        {
            try {
                // This overload takes the deflate to use instead of zlib's.
                tw::writeIndexedPng(sink, mapOf(1, 1, Pattern::Flat), failing);
            } catch (const tw::Error& e) {
                EXPECT_STREQ(e.what(), "deflate broke");
                // Rethrown after the message is checked, so EXPECT_THROW still sees a tw::Error.
                throw;
            }
        },
        tw::Error);
    // No IEND chunk name appears anywhere in the output, so the writer stopped at the error
    // instead of closing the file.
    EXPECT_EQ(std::search(written.begin(), written.end(), "IEND", "IEND" + 4), written.end());
}

} // namespace
