// The converted map as a PNG picture: 8-bit indexed colour, the 256 palette entries as its
// colour table, each pixel the index the KM file holds for it.
#pragma once

#include "ByteSink.h"
#include "TileImage.h"

#include <functional>

namespace tw {

// Writes `image` as a PNG file to `out`: colour type palette, bit depth 8, a colour table
// of all 256 entries of image.palette() (red, green, blue), pixel (x, y) = index at
// (x, y). An encoder or sink failure is a tw::Error. `between` (when given) is called
// between rows, often, and may throw to stop the writing (ExportAbandoned, say).
void writeIndexedPng(ByteSink& out, const TileImage& image,
                     const std::function<void()>& between = {});

} // namespace tw
