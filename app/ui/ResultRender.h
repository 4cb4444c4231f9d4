// Pictures of a converted map for the result view: its pixels one for one (for zooms of
// 100 % and more, drawn enlarged as sharp squares) and reduced by averaging every pixel a
// screen pixel covers (for smaller zooms, so dithering never shimmers).
#pragma once

#include "MapJob.h"
#include "TileImage.h"

#include <QImage>
#include <QRect>

#include <array>
#include <functional>

namespace tw::ui {

// A converted map as the view shows it; immutable once made, shared between threads.
struct ShownResult {
    TileImage tiles;
    MapSettings settings;    // what was converted
    QImage overview;         // the whole map averaged down to at most kOverviewSide
    double overviewZoom = 1; // overview pixels per map pixel
};

// The overview's longest side: about a screen.
inline constexpr int kOverviewSide = 1024;

// The map's pixels inside `source` (map pixels, clipped to the map), one for one.
QImage renderPixels(const TileImage& tiles, QRect source);

// The map shown at `zoom` (below 1), the part `area` of it in view pixels: view column c
// averages map columns floor(c / zoom) to floor((c + 1) / zoom) - 1, rows likewise, so
// every map pixel counts once and parts rendered apart fit together exactly. Returns a
// null image when `cancelled` (when given) says yes on the way.
QImage renderAveraged(const TileImage& tiles, double zoom, QRect area,
                      const std::function<bool()>& cancelled = {});

// The zoom at which a map of `map` pixels fits `within` (at most 1); 1 for an empty map.
double fitZoom(QSize map, QSize within);

// A map of `map` pixels in view pixels at `zoom`, at least 1 x 1; empty for an empty map.
QSize zoomedSize(QSize map, double zoom);

// The map pixels that the view pixels `visible` show at `zoom` (1 or more), clipped to a
// map of `map` pixels.
QRect mapPixelsShown(QRect visible, double zoom, QSize map);

} // namespace tw::ui
