#include "SizeGrips.h"

#include "Numbers.h"

namespace tw {
namespace {

int wholeWithin(double side, int minimum) {
    std::int64_t v = roundHalfEven(side);
    if (v < minimum) v = minimum;
    if (v > kMaxGrids) v = kMaxGrids;
    return static_cast<int>(v);
}

} // namespace

int gripKeyStep(bool shift, bool ctrl, bool alt) {
    return (shift ? 1 : 0) + (ctrl ? 2 : 0) + (alt ? 4 : 0) + 1;
}

GridSize gripSize(GridSize current, std::optional<double> width, std::optional<double> height) {
    if (width) current.width = wholeWithin(*width, kMinGridsWide);
    if (height) current.height = wholeWithin(*height, kMinGridsHigh);
    return current;
}

} // namespace tw
