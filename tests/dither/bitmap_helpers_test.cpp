// CalcPitch, CalcSize and Get24BitBits.
#include "Dither.h"
#include "gdi.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

struct PitchCase {
    int width, bitsPerPixel, pitch;
};

// A row's bytes are width times bits over 8, rounded up to a multiple of 4: 33 x 24 bits is 99
// bytes, giving 100; 5 x 8 bits is 5, giving 8; 251 x 32 bits is 1004 already.
TEST(CalcPitch, RoundsRowBytesUpToFourAndGivesFourForAnEmptyRow) {
    const PitchCase cases[] = {{32, 32, 128}, {32, 24, 96},   {33, 24, 100}, {5, 8, 8},
                               {1, 8, 4},     {0, 8, 4},      {3, 24, 12},   {4, 8, 4},
                               {1, 24, 4},    {2, 24, 8},     {1, 32, 4},    {8032, 8, 8032},
                               {33, 8, 36},   {251, 32, 1004}};
    for (const PitchCase& c : cases)
        EXPECT_EQ(CalcPitch(c.width, c.bitsPerPixel), c.pitch)
            << c.width << " x " << c.bitsPerPixel;
}

// 33 pixels of 24 bits give a pitch of 100, times 5 rows is 500; a zero width still has a pitch of
// 4, so 3 rows give 12; zero rows give 0.
TEST(CalcSize, IsPitchTimesHeight) {
    EXPECT_EQ(CalcSize(32, 8, 32), 1024);
    EXPECT_EQ(CalcSize(3, 24, 2), 24);
    EXPECT_EQ(CalcSize(33, 24, 5), 500);
    EXPECT_EQ(CalcSize(0, 8, 3), 12);
    EXPECT_EQ(CalcSize(7, 32, 0), 0);
}

constexpr std::int32_t kMax = INT32_MAX;
constexpr std::int32_t kMin = INT32_MIN;

struct SizeCase {
    const char* what;
    std::int32_t width, bitsPerPixel, height;
    // Expected results, 0 where the true value exceeds INT32_MAX.
    std::int32_t pitch, size; // CalcPitch(width, bitsPerPixel), CalcSize(...)
};

// The exact values where they fit 32 signed bits, 0 where they do not.
const SizeCase kSizeCases[] = {
    {"2^29 - 1 pixels of 32 bits: the largest row", (1 << 29) - 1, 32, 1, kMax - 3, kMax - 3},
    {"2^29 pixels of 32 bits: 2^31 bytes", 1 << 29, 32, 1, 0, 0},
    {"2^30 + 1 pixels of 32 bits", (1 << 30) + 1, 32, 1, 0, 0},
    {"the widest 24-bit row", 715827881, 24, 1, kMax - 3, kMax - 3},
    {"one 24-bit pixel more", 715827882, 24, 1, 0, 0},
    {"the widest 8-bit row", kMax - 3, 8, 1, kMax - 3, kMax - 3},
    {"the widest 8-bit row, 2 rows", kMax - 3, 8, 2, kMax - 3, 0},
    {"the largest width, 8 bits", kMax, 8, 1, 0, 0},
    {"the largest width and depth", kMax, kMax, kMax, 0, 0},
    {"the largest width and a negative depth", kMax, kMin, 1, 0, 0},
    {"a row that fits, 2^29 - 1 rows", 1, 8, (1 << 29) - 1, 4, kMax - 3},
    {"a row that fits, 2^29 rows", 1, 8, 1 << 29, 4, 0},
    {"small sides, 2^31 bytes in all", 1 << 15, 32, 1 << 14, 1 << 17, 0},
    {"small sides, just under 2^31 bytes", 1 << 15, 32, (1 << 14) - 1, 1 << 17,
     (1 << 17) * ((1 << 14) - 1)},
    {"a row of 4 bytes, the most negative height", 1, 8, kMin, 4, 0},
    {"a row too long, 0 rows", 1 << 29, 32, 0, 0, 0},
    {"a negative width: the formula's value", -8, 8, 2, -4, -8},
    {"the most negative row that fits", -(1 << 29), 32, 1, kMin + 4, kMin + 4},
    {"a negative row below 32 bits", kMin, 32, 1, 0, 0},
};

// 2^29 - 1 pixels of 4 bytes are 2^31 - 4 = kMax - 3 bytes and fit; 2^29 pixels are 2^31 bytes and
// give 0. 715827881 * 3 = kMax - 4, rounded up to kMax - 3; one pixel more is kMax - 1, which
// rounds up to 2^31 and gives 0.
TEST(DitherBufferSizes, CalcPitchAndCalcSizeGiveTheExactValueOr0WhereItDoesNotFit32Bits) {
    for (const SizeCase& c : kSizeCases) {
        EXPECT_EQ(CalcPitch(c.width, c.bitsPerPixel), c.pitch) << c.what;
        EXPECT_EQ(CalcSize(c.width, c.bitsPerPixel, c.height), c.size) << c.what;
    }
}

// A 32-bit section holding colour (10x + y, 100 + x, 200 + y) at column x, row y from the top.
class SourceBitmap {
  public:
    // Pixels are stored in blue, green, red, unused byte order, so pixel (x, y) holds red 10x + y,
    // green 100 + x and blue 200 + y.
    SourceBitmap(int width, int height) {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = -height; // top-down, so memory row y is picture row y
        header.biPlanes = 1;
        header.biBitCount = 32;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
        auto* p = static_cast<std::uint8_t*>(bits);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, p += 4) {
                p[0] = static_cast<std::uint8_t>(200 + y);
                p[1] = static_cast<std::uint8_t>(100 + x);
                p[2] = static_cast<std::uint8_t>(10 * x + y);
                p[3] = 0;
            }
        }
        // Selecting the section into the DC is what Get24BitBits reads from.
        SelectObject(dc_, bitmap_);
    }
    ~SourceBitmap() {
        SelectObject(dc_, nullptr);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }

  private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
};

TEST(Get24BitBits, CopiesTheTopLeftAreaBottomRowFirstWithPaddedRows) {
    const SourceBitmap source(5, 4);
    // Forty 0xAA bytes, so any write past the 24 expected bytes shows up.
    std::vector<std::uint8_t> out(40, 0xAA);
    // A 3-pixel row of 24 bits is 9 bytes, padded to 12 (CalcPitch(3, 24)), so two rows fill 24
    // bytes, blue first in each pixel; success returns 1.
    ASSERT_EQ(Get24BitBits(source.dc(), 3, 2, out.data()), 1);
    const std::vector<std::uint8_t> expected = {// memory row 0: picture row 1
                                                201, 100, 1, 201, 101, 11, 201, 102, 21, 0, 0, 0,
                                                // memory row 1: picture row 0
                                                200, 100, 0, 200, 101, 10, 200, 102, 20, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 24), expected);
    for (std::size_t i = 24; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xAA) << "byte " << i;
}

// Each failing case must return 0 and leave the whole buffer at 0xAA; a null output buffer also
// returns 0.
TEST(Get24BitBits, FailsWithoutWritingWhenNoCopyCanBeMade) {
    const SourceBitmap source(5, 4);
    // A memory DC with no bitmap of the caller's selected into it.
    HDC empty = CreateCompatibleDC(nullptr); // no bitmap selected
    struct Case {
        const char* what;
        HDC dc;
        int width, height;
    };
    const Case cases[] = {{"no device context", nullptr, 3, 2},
                          {"no bitmap selected", empty, 3, 2},
                          {"wider than the bitmap", source.dc(), 6, 2},
                          {"higher than the bitmap", source.dc(), 3, 5},
                          {"zero width", source.dc(), 0, 2},
                          {"negative height", source.dc(), 3, -2}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out(256, 0xAA);
        EXPECT_EQ(Get24BitBits(c.dc, c.width, c.height, out.data()), 0) << c.what;
        EXPECT_EQ(out, std::vector<std::uint8_t>(256, 0xAA)) << c.what;
    }
    EXPECT_EQ(Get24BitBits(source.dc(), 3, 2, nullptr), 0);
    DeleteDC(empty);
}

} // namespace
