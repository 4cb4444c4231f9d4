// The size grips' rules in the core: key steps from the modifiers, and sides rounded
// half to even and kept within 31 x 24 .. 254 x 254, a side not asked for left alone.
#include "SizeGrips.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SizeGripsTest, KeyStepIsTheModifierMaskPlusOne) {
    EXPECT_EQ(tw::gripKeyStep(false, false, false), 1);
    EXPECT_EQ(tw::gripKeyStep(true, false, false), 2);
    EXPECT_EQ(tw::gripKeyStep(false, true, false), 3);
    EXPECT_EQ(tw::gripKeyStep(true, true, false), 4);
    EXPECT_EQ(tw::gripKeyStep(false, false, true), 5);
    EXPECT_EQ(tw::gripKeyStep(true, false, true), 6);
    EXPECT_EQ(tw::gripKeyStep(false, true, true), 7);
    EXPECT_EQ(tw::gripKeyStep(true, true, true), 8);
}

TEST(SizeGripsTest, SidesAreRoundedAndKeptWithinTheLimits) {
    struct Case {
        tw::GridSize current;
        std::optional<double> width, height;
        tw::GridSize expected;
    };
    const Case cases[] = {
        {{100, 80}, 120.5, std::nullopt, {120, 80}}, // half to even
        {{100, 80}, 121.5, std::nullopt, {122, 80}},
        {{100, 80}, std::nullopt, 10.0, {100, 24}}, // the least height
        {{100, 80}, 3.0, std::nullopt, {31, 80}},   // the least width
        {{100, 80}, 400.0, 300.0, {254, 254}},      // the most, each side on its own
        {{200, 80}, 260.0, 90.4, {254, 90}},
        {{4, 3}, 40.0, std::nullopt, {40, 3}}, // a side not asked for stays, even below
        {{40, 30}, -5.0, -7.0, {31, 24}},
    };
    for (const Case& c : cases) {
        const tw::GridSize got = tw::gripSize(c.current, c.width, c.height);
        EXPECT_EQ(got, c.expected) << "from " << c.current.width << " x " << c.current.height;
    }
}

} // namespace
