// The converted map as the page's result view shows it, as RGBA bytes a canvas takes:
// pixels one for one (enlarged by the view as sharp squares), or reduced by averaging
// every map pixel a view pixel covers, so that dithering never shimmers.
#pragma once

#include "Bytes.h"
#include "TileImage.h"

namespace tw::web {

// Map pixels [x, x + w) x [y, y + h), clipped to the map; opaque RGBA, w x h of them
// (pixels outside the map stay transparent).
Bytes resultPixels(const TileImage& map, int x, int y, int w, int h);

// The map shown at `zoom` (below 1), view pixels [x, x + w) x [y, y + h): view column c
// averages map columns floor(c / zoom) to floor((c + 1) / zoom) - 1, rows likewise, so
// every map pixel counts once and parts rendered apart fit together.
Bytes resultAveraged(const TileImage& map, double zoom, int x, int y, int w, int h);

} // namespace tw::web
