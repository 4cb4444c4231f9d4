/*
 * Turns grip sizes into map sides: each given side is rounded half to even and clamped, the width
 * to 31..254 and the height to 24..254.
 */
#include "SizeGrips.h"

#include "Numbers.h"

namespace tw {

int gripKeyStep(bool shift, bool ctrl, bool alt) {
    // Steps run from 1 to 8: Shift adds 1, Ctrl adds 2 and Alt adds 4, so Shift+Alt gives 6.
    return (shift ? 1 : 0) + (ctrl ? 2 : 0) + (alt ? 4 : 0) + 1;
}

int gripSide(double side, int minimum, int maximum) {
    std::int64_t v = roundHalfEven(side);
    if (v < minimum) v = minimum;
    if (v > maximum) v = maximum;
    return static_cast<int>(v);
}

GridSize gripSize(GridSize current, std::optional<double> width, std::optional<double> height) {
    if (width) current.width = gripSide(*width, kMinGridsWide, kMaxGrids);
    if (height) current.height = gripSide(*height, kMinGridsHigh, kMaxGrids);
    return current;
}

} // namespace tw
