// Pictures a browser decodes become the core's pixels by the desktop loader's rules: on
// white as the loader composites, and within the loader's size limit.
#include "DecodedPixels.h"
#include "Error.h"
#include "PictureDecoding.h"
#include "PictureLoader.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(DecodedPixelsTest, RgbaBecomesBlueGreenRedOnWhite) {
    // Three pixels cover the three alpha cases: 255 keeps the colour and only swaps red and blue,
    // 0 becomes white, and 128 blends each channel with white through tw::onWhite. Every result
    // gets alpha 255.
    std::array<std::uint8_t, 12> pixels = {10, 20, 30, 255, 10, 20, 30, 0, 200, 100, 50, 128};
    // The count is in pixels, not bytes: 12 bytes of RGBA make 3 pixels, converted in place.
    tw::rgbaToPixelsOnWhite(pixels.data(), 3);
    const std::array<std::uint8_t, 12> expected = {30,
                                                   20,
                                                   10,
                                                   255, // opaque: only the order changes
                                                   255,
                                                   255,
                                                   255,
                                                   255, // clear: white
                                                   static_cast<std::uint8_t>(tw::onWhite(50, 128)),
                                                   static_cast<std::uint8_t>(tw::onWhite(100, 128)),
                                                   static_cast<std::uint8_t>(tw::onWhite(200, 128)),
                                                   255};
    EXPECT_EQ(pixels, expected);
}

TEST(DecodedPixelsTest, TheSizeLimitIsTheLoaders) {
    struct Case {
        std::int64_t w, h;
        bool admitted;
    };
    // Zero or negative sides are refused. The last two cases sit on either side of the limit:
    // 16960 x 17000 is 288,320,000 pixels and is admitted, while 20000 x 20000 is 400,000,000 and
    // is refused.
    for (const Case c : {Case{16384, 16384, true}, Case{1, 1, true}, Case{0, 5, false},
                         Case{5, -1, false}, Case{16960, 17000, true}, Case{20000, 20000, false}}) {
        bool admitted = true;
        try {
            tw::checkPictureSize(c.w, c.h, "p.png");
        } catch (const tw::Error& e) {
            admitted = false;
            // A refusal must name the file it came from.
            EXPECT_NE(std::string(e.what()).find("p.png"), std::string::npos) << e.what();
        }
        // The loader allocates the picture it decodes under the same rule.
        bool loaderAdmits = true;
        try {
            tw::toolkit::decoding::allocateRgb32(static_cast<int>(c.w), static_cast<int>(c.h),
                                                 "p.png", {false});
        } catch (const tw::Error&) {
            loaderAdmits = false;
        }
        EXPECT_EQ(admitted, c.admitted) << c.w << " x " << c.h;
        // Both checks must reach the same verdict, so checkPictureSize and the loader's allocation
        // cannot drift apart.
        EXPECT_EQ(admitted, loaderAdmits) << c.w << " x " << c.h;
    }
}

} // namespace
