// Dither's status codes: bad arguments are refused before anything is written, a null
// index buffer is accepted and left alone.
#include "Dither.h"
#include "DitherPictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using dither_test::Indices;
using dither_test::PaletteFrom;
using dither_test::PhotoLike;
using dither_test::Picture;

struct ContextDeleter {
    void operator()(DitherGLState* state) const { DestroyDitherGLContext(&state); }
};
using Context = std::unique_ptr<DitherGLState, ContextDeleter>;

struct Call {
    const char* what;
    int bitsPerPixel, width, height;
    bool image, palette;
    int count;
    int status;
};

const Call kBadCalls[] = {
    {"8 bits per pixel", 8, 8, 8, true, true, 256, 1},
    {"16 bits per pixel", 16, 8, 8, true, true, 256, 1},
    {"0 bits per pixel", 0, 8, 8, true, true, 256, 1},
    {"width 0", 32, 0, 8, true, true, 256, 1},
    {"negative width", 32, -8, 8, true, true, 256, 1},
    {"height 0", 32, 8, 0, true, true, 256, 1},
    {"negative height", 24, 8, -1, true, true, 256, 1},
    {"no image", 32, 8, 8, false, true, 256, 1},
    {"no palette", 32, 8, 8, true, false, 256, 1},
    {"count 0", 32, 8, 8, true, true, 0, 1},
    {"negative count", 32, 8, 8, true, true, -5, 1},
    {"count above 256", 32, 8, 8, true, true, 257, 1},
    {"count far above 256", 24, 8, 8, true, true, 1 << 20, 1},
};

// Every kind of context checks alike: mode 1 CPU only, mode 0 the default choice, mode 2 GPU
// (skipped on a machine without OpenGL 2.0 through EGL).
class DitherArguments : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        context.reset(CreateDitherContextEx(GetParam()));
        if (context == nullptr && GetParam() == 2)
            GTEST_SKIP() << "no OpenGL 2.0 through EGL on this machine";
        ASSERT_NE(context, nullptr);
    }
    Context context;
};

TEST_P(DitherArguments, BadArgumentsGiveStatus1AndLeaveTheIndicesUntouched) {
    const Picture picture = PhotoLike(32, 8, 8);
    // A palette big enough for every count tried, so only the checks keep it from being read.
    std::vector<std::uint8_t> palette = PaletteFrom(picture, 256);
    palette.resize(4u << 20, 0);
    for (const Call& c : kBadCalls) {
        Indices out(8, 8, 0xCD);
        EXPECT_EQ(Dither(context.get(), c.bitsPerPixel, c.width, c.height,
                         c.image ? picture.bytes.data() : nullptr,
                         c.palette ? palette.data() : nullptr, c.count, out.data()),
                  c.status)
            << c.what;
        EXPECT_EQ(out.bytes, Indices(8, 8, 0xCD).bytes) << c.what;
    }
}

TEST_P(DitherArguments, NoIndexBufferGivesStatus0) {
    const Picture picture = PhotoLike(24, 8, 8);
    const std::vector<std::uint8_t> palette = PaletteFrom(picture, 256);
    EXPECT_EQ(Dither(context.get(), 24, 8, 8, picture.bytes.data(), palette.data(), 256, nullptr),
              0);
    // The call leaves the context usable.
    Indices out(8, 8, 0xCD);
    EXPECT_EQ(
        Dither(context.get(), 24, 8, 8, picture.bytes.data(), palette.data(), 256, out.data()), 0);
    EXPECT_NE(out.bytes, Indices(8, 8, 0xCD).bytes);
}

struct SizeCall {
    const char* what;
    int bitsPerPixel, width, height;
    DitherStatus status;
};

// Sizes around the largest image and index buffers whose byte counts (CalcSize) fit 32
// signed bits. The image and index buffers are a few bytes: a call that got past the
// check would read and write far beyond them.
const SizeCall kSizeCalls[] = {
    {"2^30 + 1 pixels of 32 bits (CalcSize once wrapped to 4)", 32, (1 << 30) + 1, 1,
     DITHER_TOO_LARGE},
    {"2^29 pixels of 32 bits (CalcPitch once wrapped negative)", 32, 1 << 29, 1, DITHER_TOO_LARGE},
    {"2^29 - 1 pixels of 32 bits", 32, (1 << 29) - 1, 1, DITHER_OK},
    {"715827882 pixels of 24 bits", 24, 715827882, 1, DITHER_TOO_LARGE},
    {"715827881 pixels of 24 bits", 24, 715827881, 1, DITHER_OK},
    {"2^29 rows", 24, 1, 1 << 29, DITHER_TOO_LARGE},
    {"2^29 - 1 rows", 24, 1, (1 << 29) - 1, DITHER_OK},
    {"2^30 + 1 rows", 32, 1, (1 << 30) + 1, DITHER_TOO_LARGE},
    {"sides of 2^15 and 2^14: 2^31 bytes of 32-bit pixels", 32, 1 << 15, 1 << 14, DITHER_TOO_LARGE},
    {"sides of 2^15 and 2^14 - 1", 32, 1 << 15, (1 << 14) - 1, DITHER_OK},
    {"both sides at their largest", 24, INT32_MAX, INT32_MAX, DITHER_TOO_LARGE},
};

TEST_P(DitherArguments, BuffersBeyond32BitsGiveStatus2BeforeAnythingIsRead) {
    const std::uint8_t pixel[4] = {1, 2, 3, 0};
    const std::vector<std::uint8_t> palette(1024, 0);
    for (const SizeCall& c : kSizeCalls) {
        // Without an index buffer the sizes are checked and nothing is dithered.
        const int status = Dither(context.get(), c.bitsPerPixel, c.width, c.height, pixel,
                                  palette.data(), 256, nullptr);
        EXPECT_EQ(status, c.status) << c.what;
        if (status != DITHER_TOO_LARGE || c.status != DITHER_TOO_LARGE) continue;
        std::uint8_t out[4] = {0xCD, 0xCD, 0xCD, 0xCD};
        EXPECT_EQ(Dither(context.get(), c.bitsPerPixel, c.width, c.height, pixel, palette.data(),
                         256, out),
                  DITHER_TOO_LARGE)
            << c.what;
        for (std::uint8_t b : out)
            EXPECT_EQ(b, 0xCD) << c.what;
    }
}

TEST_P(DitherArguments, BadArgumentsComeBeforeSizes) {
    const std::uint8_t pixel[4] = {1, 2, 3, 0};
    const std::vector<std::uint8_t> palette(1024, 0);
    EXPECT_EQ(Dither(context.get(), 16, 1 << 30, 1, pixel, palette.data(), 256, nullptr),
              DITHER_BAD_ARGUMENT);
    EXPECT_EQ(Dither(context.get(), 32, 1 << 30, 1, pixel, palette.data(), 0, nullptr),
              DITHER_BAD_ARGUMENT);
    EXPECT_EQ(Dither(context.get(), 32, 1 << 30, 1, nullptr, palette.data(), 256, nullptr),
              DITHER_BAD_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, DitherArguments, ::testing::Values(1, 0, 2),
                         [](const auto& info) {
                             return info.param == 1 ? "Cpu" : info.param == 0 ? "Default" : "Gpu";
                         });

TEST(DitherArgumentsWithoutContext, ANullContextGivesStatus1) {
    const Picture picture = PhotoLike(32, 4, 4);
    const std::vector<std::uint8_t> palette = PaletteFrom(picture, 256);
    Indices out(4, 4, 0xCD);
    EXPECT_EQ(Dither(nullptr, 32, 4, 4, picture.bytes.data(), palette.data(), 256, out.data()), 1);
    EXPECT_EQ(out.bytes, Indices(4, 4, 0xCD).bytes);
}

} // namespace
