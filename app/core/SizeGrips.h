// What the three size grips do to the map size, for every front end that has them: the
// arrow keys' steps, and a side that a key or a drag asks for, made whole and kept
// within the grips' limits.
#pragma once

#include "MapSettings.h"

#include <optional>

namespace tw {

// Grids an arrow key moves a grip: the modifier mask (Shift 1, Ctrl 2, Alt 4) plus one.
int gripKeyStep(bool shift, bool ctrl, bool alt);

// One side a grip asks for, made whole (halves to even) and kept within minimum..maximum.
int gripSide(double side, int minimum, int maximum);

// The map size after a grip asked for `width` and/or `height` (a side not asked for stays):
// each side asked for rounded to whole grids (halves to even) and kept within the
// absolute minimum (31 wide, 24 high) and the maximum (254).
GridSize gripSize(GridSize current, std::optional<double> width, std::optional<double> height);

} // namespace tw
