// Pictures of a converted map for the result view: its pixels one for one (for zooms of
// 100 % and more, drawn enlarged as sharp squares) and reduced by averaging every pixel a
// screen pixel covers (for smaller zooms, so dithering never shimmers).
#pragma once

#include "MapJob.h"
#include "TileImage.h"

#include <QImage>
#include <QRect>

#include <array>
#include <atomic>

namespace tw::ui {

// A converted map as the view shows it; immutable once made, shared between threads.
struct ShownResult {
    TileImage tiles;
    std::array<QRgb, 256> colours{}; // the palette, opaque
    MapSettings settings;            // what was converted
    QImage overview;                 // the whole map averaged down to at most kOverviewSide
    double overviewZoom = 1;         // overview pixels per map pixel
};

// The overview's longest side: about a screen.
inline constexpr int kOverviewSide = 1024;

// The palette's colours as opaque QRgb values.
std::array<QRgb, 256> coloursOf(const Palette& palette);

// The map's pixels inside `source` (map pixels, clipped to the map), one for one.
QImage renderPixels(const TileImage& tiles, const std::array<QRgb, 256>& colours, QRect source);

// The map shown at `zoom` (below 1), the part `area` of it in view pixels: view column c
// averages map columns floor(c / zoom) to floor((c + 1) / zoom) - 1, rows likewise, so
// every map pixel counts once and parts rendered apart fit together exactly. Returns a
// null image when `cancelled` becomes true on the way.
QImage renderAveraged(const TileImage& tiles, const std::array<QRgb, 256>& colours, double zoom,
                      QRect area, const std::atomic<bool>* cancelled = nullptr);

// The zoom at which the whole map fits `side` pixels on its longer side (at most 1).
double fitZoom(const TileImage& tiles, QSize within);

// The map's size in view pixels at `zoom`.
QSize zoomedSize(const TileImage& tiles, double zoom);

} // namespace tw::ui
