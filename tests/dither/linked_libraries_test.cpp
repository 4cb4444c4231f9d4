// dither_linked and octree_linked, linked into this program, against libDither.so and
// libOctree.so of the same build, loaded at run time: the same statuses, indices, sizes
// and palettes for a table of pictures and arguments. The linked Dither has the CPU path
// only, so the loaded library is compared on a CPU-mode context.
#include "Dither.h"
#include "Octree.h"
#include "DitherPictures.h"
#include "gdi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using dither_test::Indices;
using dither_test::PaletteFrom;
using dither_test::PhotoLike;
using dither_test::Picture;

// std::unique_ptr calls its deleter only for a non-null pointer, so a failed dlopen is never
// passed to dlclose.
struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// The path is TW_BIN_DIR plus the name. RTLD_NOW resolves every symbol at load time, and
// RTLD_LOCAL keeps the library's symbols out of the global scope. A null result leaves the reason
// for dlerror.
Library Open(const char* name) {
    return Library(dlopen((std::string(TW_BIN_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL));
}

// A function of a loaded library, of the type of the linked function of that name.
template <typename Function> Function* Find(const Library& library, const char* name) {
    // dlsym gives null for a name the library does not export; complete() checks for that.
    return reinterpret_cast<Function*>(dlsym(library.get(), name));
}

// The functions of libDither.so.
struct LoadedDither {
    // Members are initialised in declaration order, so library is open before the Find calls below
    // use its handle.
    Library library = Open("libDither.so");
    decltype(&CreateDitherContextEx) createEx =
        Find<decltype(CreateDitherContextEx)>(library, "CreateDitherContextEx");
    decltype(&DestroyDitherGLContext) destroy =
        Find<decltype(DestroyDitherGLContext)>(library, "DestroyDitherGLContext");
    // The qualification names the global function rather than the member called dither.
    decltype(&::Dither) dither = Find<decltype(::Dither)>(library, "Dither");
    decltype(&DitherPixel) pixel = Find<decltype(DitherPixel)>(library, "DitherPixel");
    decltype(&CalcPitch) pitch = Find<decltype(CalcPitch)>(library, "CalcPitch");
    decltype(&CalcSize) size = Find<decltype(CalcSize)>(library, "CalcSize");
    decltype(&Get24BitBits) bits = Find<decltype(Get24BitBits)>(library, "Get24BitBits");

    // All seven functions must have been found before a test may call any of them.
    bool complete() const {
        return createEx && destroy && dither && pixel && pitch && size && bits;
    }
};

// The functions of libOctree.so.
struct LoadedOctree {
    // Declared first for the same reason as in LoadedDither: the Find calls below need the handle.
    Library library = Open("libOctree.so");
    decltype(&CreateOctreePaletteRGB888) rgb888 =
        Find<decltype(CreateOctreePaletteRGB888)>(library, "CreateOctreePaletteRGB888");
    decltype(&CreateOctreePaletteRGB8888) rgb8888 =
        Find<decltype(CreateOctreePaletteRGB8888)>(library, "CreateOctreePaletteRGB8888");
    decltype(&CreateOctreePaletteRGB565) rgb565 =
        Find<decltype(CreateOctreePaletteRGB565)>(library, "CreateOctreePaletteRGB565");
    decltype(&CreateOctreePaletteFromHBITMAP) fromBitmap =
        Find<decltype(CreateOctreePaletteFromHBITMAP)>(library, "CreateOctreePaletteFromHBITMAP");
    decltype(&GetBitmapPitch) pitch = Find<decltype(GetBitmapPitch)>(library, "GetBitmapPitch");

    bool complete() const { return rgb888 && rgb8888 && rgb565 && fromBitmap && pitch; }
};

// DestroyDitherGLContext takes the address of a pointer, so the deleter passes the address of its
// own copy.
struct LinkedContextDeleter {
    void operator()(DitherGLState* state) const { DestroyDitherGLContext(&state); }
};
using LinkedContext = std::unique_ptr<DitherGLState, LinkedContextDeleter>;

// seed is handed to PhotoLike and, plus 100, to PaletteFrom, so each case is reproducible; count
// is the palette size passed to Dither.
struct PictureCase {
    int bitsPerPixel, width, height, count;
    std::uint32_t seed;
};

// From one pixel to one large enough for the CPU path's second thread.
const PictureCase kPictures[] = {
    {24, 1, 1, 1, 1},       {32, 7, 3, 2, 2},     {24, 33, 5, 256, 3},    {32, 64, 48, 16, 4},
    {24, 257, 131, 200, 5}, {32, 97, 64, 256, 6}, {32, 512, 300, 256, 7}, {24, 300, 512, 64, 8},
};

// Gives the SCOPED_TRACE text, so a failure names its picture.
std::string Describe(const PictureCase& c) {
    return std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
           std::to_string(c.bitsPerPixel) + " bits, " + std::to_string(c.count) + " colours";
}

// Flags 0 and 1 must give a context, while 2, 3 and -1 must give null; destroying through the
// address of a null pointer is exercised too.
TEST(LinkedDither, ContextsAreInCpuModeAndGpuModeCannotBeHad) {
    LinkedContext byDefault(CreateDitherGLContext());
    EXPECT_NE(byDefault, nullptr);
    for (const int flags : {0, 1}) {
        LinkedContext context(CreateDitherContextEx(flags));
        EXPECT_NE(context, nullptr) << "flags " << flags;
    }
    for (const int flags : {2, 3, -1}) {
        DitherGLState* context = CreateDitherContextEx(flags);
        EXPECT_EQ(context, nullptr) << "flags " << flags;
        DestroyDitherGLContext(&context);
    }
}

TEST(LinkedDither, GivesTheLoadedLibrarysIndices) {
    const LoadedDither loaded;
    ASSERT_TRUE(loaded.complete()) << dlerror();
    // Flag 1 puts the loaded library in CPU mode, the only path the linked one has.
    DitherGLState* cpu = loaded.createEx(1);
    ASSERT_NE(cpu, nullptr);
    // Three ways of making a linked context, each of which must give the loaded result.
    const LinkedContext linked[] = {LinkedContext(CreateDitherGLContext()),
                                    LinkedContext(CreateDitherContextEx(0)),
                                    LinkedContext(CreateDitherContextEx(1))};
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(Describe(c));
        const Picture picture = PhotoLike(c.bitsPerPixel, c.width, c.height, c.seed);
        const std::vector<std::uint8_t> palette = PaletteFrom(picture, c.count, c.seed + 100);
        Indices expected(c.width, c.height);
        ASSERT_EQ(loaded.dither(cpu, c.bitsPerPixel, c.width, c.height, picture.bytes.data(),
                                palette.data(), c.count, expected.data()),
                  DITHER_OK);
        // Each linked context dithers the same picture and palette into its own buffer.
        for (const LinkedContext& context : linked) {
            Indices got(c.width, c.height);
            EXPECT_EQ(::Dither(context.get(), c.bitsPerPixel, c.width, c.height,
                               picture.bytes.data(), palette.data(), c.count, got.data()),
                      DITHER_OK);
            EXPECT_EQ(got.bytes, expected.bytes);
        }
    }
    // Created by the loaded library, so it is destroyed by that library's function.
    loaded.destroy(&cpu);
}

// Each call is made on both libraries with a 4-byte pixel and a palette of 256 entries of 7; the
// statuses must match.
TEST(LinkedDither, GivesTheLoadedLibrarysStatuses) {
    const LoadedDither loaded;
    ASSERT_TRUE(loaded.complete()) << dlerror();
    DitherGLState* cpu = loaded.createEx(1);
    ASSERT_NE(cpu, nullptr);
    const LinkedContext linked(CreateDitherGLContext());
    const std::uint8_t pixel[4] = {1, 2, 3, 0};
    const std::vector<std::uint8_t> palette(1024, 7);
    // The rows cover 16 bits, zero width, negative height, 257 colours, 2^29 * 4 = 2^31-byte rows,
    // (2^30 + 1) * 3 bytes, 2^29 rows, 2^15 * 4 * 2^14 = 2^31 bytes in all, null indices, and one
    // valid 24-bit pixel.
    const struct {
        int bitsPerPixel, width, height, count;
        bool indices;
    } calls[] = {
        {16, 1, 1, 256, true},
        {32, 0, 1, 256, true},
        {32, 1, -1, 256, true},
        {32, 1, 1, 257, true},
        {32, 1 << 29, 1, 256, true},
        {24, (1 << 30) + 1, 1, 256, true},
        {32, 1, 1 << 29, 256, true},
        {32, 1 << 15, 1 << 14, 256, true},
        {32, (1 << 29) - 1, 1, 1, false},
        {24, 1, 1, 256, true},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(testing::Message() << c.bitsPerPixel << " bits, " << c.width << " x "
                                        << c.height << ", " << c.count << " colours");
        // Both buffers start as 0xCD, so comparing them afterwards shows any byte one library
        // wrote and the other did not.
        std::uint8_t expected[4] = {0xCD, 0xCD, 0xCD, 0xCD};
        std::uint8_t got[4] = {0xCD, 0xCD, 0xCD, 0xCD};
        const int status = loaded.dither(cpu, c.bitsPerPixel, c.width, c.height, pixel,
                                         palette.data(), c.count, c.indices ? expected : nullptr);
        EXPECT_EQ(::Dither(linked.get(), c.bitsPerPixel, c.width, c.height, pixel, palette.data(),
                           c.count, c.indices ? got : nullptr),
                  status);
        EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4),
                  std::vector<std::uint8_t>(expected, expected + 4));
    }
    // A null context.
    EXPECT_EQ(::Dither(nullptr, 24, 1, 1, pixel, palette.data(), 256, nullptr),
              loaded.dither(nullptr, 24, 1, 1, pixel, palette.data(), 256, nullptr));
    // Destroyed through the loaded library, which created it.
    loaded.destroy(&cpu);
}

// Positions go up to 63 and counts from 1 to 100, all within the 100-entry palette; a null palette
// follows.
TEST(LinkedDither, GivesTheLoadedLibrarysPixelsSizesAndBitmapCopies) {
    const LoadedDither loaded;
    ASSERT_TRUE(loaded.complete()) << dlerror();
    const Picture picture = PhotoLike(32, 40, 40, 9);
    const std::vector<std::uint8_t> palette = PaletteFrom(picture, 100, 10);
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        const int x = static_cast<int>(random() % 64), y = static_cast<int>(random() % 64);
        const int red = static_cast<int>(random() % 256), green = static_cast<int>(random() % 256),
                  blue = static_cast<int>(random() % 256);
        const int count = 1 + static_cast<int>(random() % 100);
        ASSERT_EQ(DitherPixel(x, y, red, green, blue, palette.data(), count),
                  loaded.pixel(x, y, red, green, blue, palette.data(), count))
            << x << "," << y << " colour " << red << " " << green << " " << blue;
    }
    EXPECT_EQ(DitherPixel(0, 0, 1, 2, 3, nullptr, 5), loaded.pixel(0, 0, 1, 2, 3, nullptr, 5));

    // The fields are in CalcSize's argument order.
    const struct {
        std::int32_t width, bitsPerPixel, height;
    } sizes[] = {{1, 8, 1},
                 {0, 8, 3},
                 {33, 24, 5},
                 {251, 32, 7},
                 {-8, 8, 2},
                 {1 << 29, 32, 1},
                 {(1 << 30) + 1, 32, 1},
                 {715827882, 24, 1},
                 {1 << 15, 32, 1 << 14},
                 {INT32_MAX, INT32_MAX, INT32_MAX}};
    // The cases include zero and negative widths and row sizes at or past 2^31: 715827882 * 3 =
    // 2147483646 bytes, which padded to a multiple of 4 would be 2^31.
    for (const auto& s : sizes) {
        EXPECT_EQ(CalcPitch(s.width, s.bitsPerPixel), loaded.pitch(s.width, s.bitsPerPixel))
            << s.width << " x " << s.bitsPerPixel;
        EXPECT_EQ(CalcSize(s.width, s.bitsPerPixel, s.height),
                  loaded.size(s.width, s.bitsPerPixel, s.height))
            << s.width << " x " << s.bitsPerPixel << " x " << s.height;
    }

    // A top-down 32-bit section of the picture, copied out as bottom-up 24-bit rows.
    HDC dc = CreateCompatibleDC(nullptr);
    // BITMAPINFOHEADER{} zeroes every field, so biCompression is BI_RGB.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = picture.width;
    // A negative biHeight makes the section top-down, so its first bytes are its top row.
    header.biHeight = -picture.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    std::copy(picture.bytes.begin(), picture.bytes.end(), static_cast<std::uint8_t*>(bits));
    // Get24BitBits reads from the bitmap selected into the DC.
    HBITMAP previous = SelectObject(dc, bitmap);
    // The sizes are equal to, smaller than, and one column wider than the bitmap. The buffers are
    // sized for 41 x 41 at 24 bits, which holds all three.
    for (const auto& [width, height] : {std::pair{40, 40}, std::pair{13, 7}, std::pair{41, 2}}) {
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(CalcSize(41, 24, 41)), 0xAB);
        std::vector<std::uint8_t> got = expected;
        // Both buffers are prefilled with 0xAB, so the vector comparison below also covers bytes
        // neither call should touch.
        EXPECT_EQ(Get24BitBits(dc, width, height, got.data()),
                  loaded.bits(dc, width, height, expected.data()))
            << width << " x " << height;
        EXPECT_EQ(got, expected) << width << " x " << height;
    }
    // The previous object is restored before the bitmap and DC are deleted.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// Rows of 16-bit 5-6-5 pixels (blue in the low bits) from the picture, padded to 4 bytes.
std::vector<std::uint8_t> Rows565(const Picture& picture, std::int32_t pitch) {
    // 0x3C fills the padding bytes, so both builders see identical rows.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(pitch) * picture.height, 0x3C);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const dither_test::Rgb c = picture.at(x, y);
            // Red 255, green 128, blue 64 give 8 + (32 << 5) + (31 << 11) = 64520 = 0xFC08, stored
            // low byte first as 0x08, 0xFC.
            const unsigned v =
                static_cast<unsigned>((c.blue >> 3) | ((c.green >> 2) << 5) | ((c.red >> 3) << 11));
            std::uint8_t* out = rows.data() + static_cast<std::ptrdiff_t>(pitch) * y + 2 * x;
            out[0] = static_cast<std::uint8_t>(v);
            out[1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    return rows;
}

// Palettes of 300 entries prefilled alike, so that writes past entry 255 would show too.
std::vector<std::uint8_t> Prefilled() {
    // 300 entries are 1200 bytes; i * 31 + 5 truncated to a byte makes neighbouring bytes differ.
    std::vector<std::uint8_t> palette(300 * 4);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<std::uint8_t>(i * 31 + 5);
    return palette;
}

TEST(LinkedOctree, GivesTheLoadedLibrarysPalettes) {
    const LoadedOctree loaded;
    ASSERT_TRUE(loaded.complete()) << dlerror();
    // 257 is one past the largest palette; the depths are 8 and 3 bits.
    const std::uint32_t limits[] = {1, 16, 256, 257};
    const std::uint32_t depths[] = {8, 3};
    for (const PictureCase& c : kPictures) {
        // Of kPictures this skips 512 x 300 and 300 x 512; 257 x 131 = 33667 stays.
        if (c.width * c.height > 40000) continue; // large ones take no other path in the builder
        const Picture picture32 = PhotoLike(32, c.width, c.height, c.seed);
        // The 24-bit copy holds the same colours, so all three builders see one picture.
        const Picture picture24 = picture32.converted(24);
        const std::int32_t pitch565 = GetBitmapPitch(16, c.width);
        const std::vector<std::uint8_t> rows565 = Rows565(picture32, pitch565);
        const auto w = static_cast<std::uint32_t>(c.width);
        const auto h = static_cast<std::uint32_t>(c.height);
        const auto pitch24 = static_cast<std::int32_t>(picture24.pitch());
        const auto pitch32 = static_cast<std::int32_t>(picture32.pitch());
        for (const std::uint32_t maxColors : limits) {
            for (const std::uint32_t colorBits : depths) {
                SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", maxColors "
                                                << maxColors << ", colorBits " << colorBits);
                // The same pair of buffers is reused by the three builders, so each comparison
                // also covers what the previous call left.
                std::vector<std::uint8_t> expected = Prefilled(), got = Prefilled();
                EXPECT_EQ(CreateOctreePaletteRGB888(picture24.bytes.data(), w, h, pitch24,
                                                    maxColors, colorBits, got.data()),
                          loaded.rgb888(picture24.bytes.data(), w, h, pitch24, maxColors, colorBits,
                                        expected.data()));
                EXPECT_EQ(got, expected) << "24 bits";
                // Bottom row first, as a negative pitch walks them.
                const std::uint8_t* last = picture32.bytes.data() + pitch32 * (c.height - 1);
                EXPECT_EQ(
                    CreateOctreePaletteRGB8888(last, w, h, -pitch32, maxColors, colorBits,
                                               got.data()),
                    loaded.rgb8888(last, w, h, -pitch32, maxColors, colorBits, expected.data()));
                EXPECT_EQ(got, expected) << "32 bits";
                EXPECT_EQ(CreateOctreePaletteRGB565(rows565.data(), w, h, pitch565, maxColors,
                                                    colorBits, got.data()),
                          loaded.rgb565(rows565.data(), w, h, pitch565, maxColors, colorBits,
                                        expected.data()));
                EXPECT_EQ(got, expected) << "16 bits";
            }
        }
    }
}

// The calls include 256 and 257 colours, a height one more than the bitmap's 37, and zero width.
TEST(LinkedOctree, GivesTheLoadedLibrarysBitmapPalettesAndPitches) {
    const LoadedOctree loaded;
    ASSERT_TRUE(loaded.complete()) << dlerror();
    const Picture picture = PhotoLike(24, 61, 37, 12);
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = picture.width;
    // Positive height makes the section bottom-up; both libraries read the same section, so the
    // row order does not affect the comparison.
    header.biHeight = picture.height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    std::copy(picture.bytes.begin(), picture.bytes.end(), static_cast<std::uint8_t*>(bits));
    const struct {
        std::uint32_t width, height, maxColors, colorBits;
    } calls[] = {{61, 37, 254, 8}, {61, 37, 16, 4},  {61, 37, 256, 8},
                 {61, 37, 257, 8}, {61, 38, 254, 8}, {0, 37, 254, 8}};
    for (const auto& c : calls) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", maxColors "
                                        << c.maxColors << ", colorBits " << c.colorBits);
        // Both palettes are prefilled alike, so writes past entry 255 would differ too.
        std::vector<std::uint8_t> expected = Prefilled(), got = Prefilled();
        EXPECT_EQ(CreateOctreePaletteFromHBITMAP(dc, bitmap, c.width, c.height, c.maxColors,
                                                 c.colorBits, got.data()),
                  loaded.fromBitmap(dc, bitmap, c.width, c.height, c.maxColors, c.colorBits,
                                    expected.data()));
        EXPECT_EQ(got, expected);
    }
    DeleteObject(bitmap);
    DeleteDC(dc);

    // Pairs of bits per pixel and width: ordinary ones, zero and negative values, 0x10018 bits,
    // and widths whose bit counts pass 32 bits, as 32 * 0x7FFFFFFF.
    const std::int32_t pitches[][2] = {{24, 1},          {24, 11},         {32, 5},       {1, 33},
                                       {16, 3},          {24, 0},          {0x10018, 11}, {24, -1},
                                       {32, 0x7FFFFFFF}, {32, 0x1FFFFFFF}, {-1, 100}};
    for (const auto& p : pitches)
        EXPECT_EQ(GetBitmapPitch(p[0], p[1]), loaded.pitch(p[0], p[1])) << p[0] << ", " << p[1];
}

} // namespace
