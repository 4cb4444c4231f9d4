// Runs the C translation unit that includes Dither.h: status DITHER_OK, index 0 (black is
// nearer to the dark pixel than white), pitch and size 4 each, the status names with the
// numbers Dither returns.
#include <gtest/gtest.h>

extern "C" int DitherHeaderCompilesAsC(void);

TEST(DitherHeader, IsUsableFromC) {
    EXPECT_EQ(DitherHeaderCompilesAsC(), 0);
}
