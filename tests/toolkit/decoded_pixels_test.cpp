// Pictures a browser decodes become the core's pixels by the desktop loader's rules: the
// core's compositing on white is the loader's, value for value, and its size limit the
// loader's.
#include "DecodedPixels.h"
#include "Error.h"
#include "PictureDecoding.h"
#include "PictureLoader.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(DecodedPixelsTest, OnWhiteIsTheLoadersForEveryValueAndOpacity) {
    int differing = 0;
    for (std::uint32_t c = 0; c < 256; ++c)
        for (std::uint32_t a = 0; a < 256; ++a)
            differing += tw::onWhite(c, a) != tw::toolkit::decoding::onWhite(c, a);
    EXPECT_EQ(differing, 0);
}

TEST(DecodedPixelsTest, RgbaBecomesBlueGreenRedOnWhite) {
    std::array<std::uint8_t, 12> pixels = {10, 20, 30, 255, 10, 20, 30, 0, 200, 100, 50, 128};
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
    EXPECT_EQ(tw::kPictureLimitMb, tw::toolkit::kPictureAllocationLimitMb);
    struct Case {
        std::int64_t w, h;
        bool admitted;
    };
    for (const Case c : {Case{16384, 16384, true}, Case{1, 1, true}, Case{0, 5, false},
                         Case{5, -1, false}, Case{16960, 17000, true}, Case{20000, 20000, false}}) {
        bool admitted = true;
        try {
            tw::checkPictureSize(c.w, c.h, "p.png");
        } catch (const tw::Error& e) {
            admitted = false;
            EXPECT_NE(std::string(e.what()).find("p.png"), std::string::npos) << e.what();
        }
        bool loaderAdmits = c.w > 0 && c.h > 0;
        if (loaderAdmits) {
            try {
                tw::toolkit::decoding::checkPictureSize(c.w, c.h, "p.png");
            } catch (const tw::Error&) {
                loaderAdmits = false;
            }
        }
        EXPECT_EQ(admitted, c.admitted) << c.w << " x " << c.h;
        EXPECT_EQ(admitted, loaderAdmits) << c.w << " x " << c.h;
    }
}

} // namespace
