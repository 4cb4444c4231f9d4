// Pictures of a converted map for a result view, as 4-byte pixels that a front end draws:
// the map's pixels one for one (shown enlarged as sharp squares at zooms of 100 % and
// more), or reduced by averaging every map pixel a view pixel covers (at smaller zooms, so
// that dithering never shimmers).
#pragma once

#include "TileImage.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tw {

class WorkerTeam;

// The layout of a shown pixel: one 32-bit word 0xFFRRGGBB in the machine's byte order (a
// QImage of format RGB32), or the bytes red, green, blue, 255 (a canvas's ImageData).
enum class ShownPixel { Word, Rgba };

// A rectangle of pixels.
struct PixelArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a shown picture goes: rows of 4-byte pixels, `stride` bytes apart.
struct ShownPicture {
    std::uint8_t* pixels = nullptr;
    std::ptrdiff_t stride = 0;
    ShownPixel layout = ShownPixel::Word;
};

// Map pixels `area` one for one into `out`, area.width x area.height pixels; pixels of the
// area that lie outside the map are left as they are.
void showPixels(const TileImage& map, PixelArea area, const ShownPicture& out);

// The map shown at `zoom` (above 0, below 1), view pixels `area` of it into `out`: view
// column c averages map columns floor(c / zoom) to floor((c + 1) / zoom) - 1, rows
// likewise, so every map pixel counts once and parts rendered apart fit together exactly.
// View pixels that cover no map pixel are left as they are. The rows are shared among
// `team` when one is given. Returns false, with `out` partly written, when `cancelled`
// (when given) says yes on the way; throws tw::Error for a zoom outside (0, 1).
bool showAveraged(const TileImage& map, double zoom, PixelArea area, const ShownPicture& out,
                  WorkerTeam* team = nullptr, const std::function<bool()>& cancelled = {});

} // namespace tw
