// The adaptive palette reads the 32-bit picture in place, bottom row first, and must give
// exactly the palette of the picture copied into a bottom-up 24-bit buffer.
#include "AdaptivePalette.h"
#include "Error.h"
#include "LoadedLibraries.h"
#include "Octree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Picture32 {
    int width, height;
    std::ptrdiff_t stride; // bytes, a row may carry padding
    std::vector<std::uint8_t> bytes;
    tw::bitmap::PixelView32 view() const { return {bytes.data(), width, height, stride}; }
};

// Gradients with hashed noise: far more than 254 colours, so merging order matters.
Picture32 makePicture(int width, int height, int padding, std::uint32_t seed) {
    Picture32 p{width, height, static_cast<std::ptrdiff_t>(width + padding) * 4, {}};
    p.bytes.resize(static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(height), 0xEE);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(p.bytes.data() + p.stride * y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t n = static_cast<std::uint32_t>(x) * 2654435761u ^
                              static_cast<std::uint32_t>(y) * 40503u ^ seed;
            n ^= n >> 15;
            n *= 0x2c1b3c6du;
            n ^= n >> 12;
            const std::uint32_t r = (static_cast<std::uint32_t>(x) * 255 / width + (n & 15)) & 255;
            const std::uint32_t g =
                (static_cast<std::uint32_t>(y) * 255 / height + (n >> 8 & 31)) & 255;
            const std::uint32_t b = (n >> 16) & 255;
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    return p;
}

// The palette as it was computed before: the picture copied into a bottom-up 24-bit
// buffer with rows padded to 4 bytes, handed to the 24-bit function.
tw::Palette throughA24BitCopy(const Picture32& p) {
    const std::size_t pitch = ((3 * static_cast<std::size_t>(p.width) - 1) / 4) * 4 + 4;
    std::vector<std::uint8_t> rows(pitch * static_cast<std::size_t>(p.height));
    for (int r = 0; r < p.height; ++r) {
        const std::uint32_t* src = p.view().row(p.height - 1 - r);
        std::uint8_t* dst = rows.data() + pitch * static_cast<std::size_t>(r);
        for (int x = 0; x < p.width; ++x, dst += 3) {
            dst[0] = static_cast<std::uint8_t>(src[x]);
            dst[1] = static_cast<std::uint8_t>(src[x] >> 8);
            dst[2] = static_cast<std::uint8_t>(src[x] >> 16);
        }
    }
    tw::Palette palette{};
    EXPECT_EQ(CreateOctreePaletteRGB888(rows.data(), static_cast<std::uint32_t>(p.width),
                                        static_cast<std::uint32_t>(p.height),
                                        static_cast<std::int32_t>(pitch), 254, 8,
                                        palette.data() + 8),
              1);
    palette[2] = 0x58;
    return palette;
}

struct Size {
    int width, height, padding;
};

class AdaptivePaletteInPlace : public ::testing::TestWithParam<Size> {};

TEST_P(AdaptivePaletteInPlace, EqualsThePaletteOfThe24BitCopy) {
    const Size s = GetParam();
    const Picture32 picture = makePicture(s.width, s.height, s.padding, 77);
    tw::BuiltIns reserved;
    reserved.ReservedColor0 = {0, 0, 0x58, 0};
    reserved.ReservedColor1 = {0, 0, 0, 0};
    const tw::Palette inPlace = tw::calculateBestPalette(
        picture.view(), reserved, tw::LoadedLibraries::inFolder(TW_BIN_DIR).octree());
    EXPECT_TRUE(inPlace == throughA24BitCopy(picture));
    // Large pictures have far more colours than entries: the merges, whose choices depend
    // on the order of the rows, must have run.
    int written = 0;
    for (int i = 2; i < 256; ++i)
        written += (inPlace[4 * i] | inPlace[4 * i + 1] | inPlace[4 * i + 2]) != 0;
    if (s.width * s.height >= 10000) {
        EXPECT_GT(written, 150);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, AdaptivePaletteInPlace,
                         ::testing::Values(Size{1, 1, 0}, Size{3, 5, 0}, Size{333, 211, 0},
                                           Size{101, 97, 3},
                                           // More than 2^24 pixels: sums and counts beyond 24 bits.
                                           Size{4099, 4099, 0}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) + "pad" +
                                    std::to_string(info.param.padding);
                         });

TEST(AdaptivePaletteTest, MissingLibraryIsAnErrorNamingIt) {
    const Picture32 picture = makePicture(4, 4, 0, 1);
    try {
        tw::calculateBestPalette(picture.view(), tw::BuiltIns{},
                                 tw::LoadedLibraries::inFolder("/nonexistent-folder").octree());
        FAIL() << "expected an error";
    } catch (const tw::Error& e) {
        EXPECT_NE(std::string(e.what()).find("libOctree.so"), std::string::npos) << e.what();
    }
}

} // namespace
