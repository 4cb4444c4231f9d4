// The palette computed from the picture itself with the Octree library.
#pragma once

#include "BuiltIns.h"
#include "Libraries.h"
#include "Palette.h"
#include "Stretch.h"

namespace tw {

// Entries 0 and 1 are the two reserved colours; entries 2 to 255 the Octree colours of
// the picture (at most 254, zero behind them), its rows handed over bottom row first.
// The picture is read where it is, through a negative pitch, never copied. A failing
// library is an error, never a black palette.
Palette calculateBestPalette(const bitmap::PixelView32& picture, const BuiltIns& builtIns,
                             const OctreeFunctions& octree);

} // namespace tw
