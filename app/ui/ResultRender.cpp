/*
 * Makes QImages of a tile map for the result view and does its zoom arithmetic. Both renderers
 * first clip their area and then write directly into the image's bits through showPixels or
 * showAveraged. The helpers convert between map, view and window sizes.
 */
#include "ResultRender.h"

#include "ResultPicture.h"
#include "WorkerTeam.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tw::ui {

QImage renderPixels(const TileImage& tiles, QRect source) {
    source &= QRect(0, 0, tiles.width(), tiles.height());
    QImage out(source.size(), QImage::Format_RGB32);
    if (source.isEmpty()) return out;
    showPixels(tiles, {source.x(), source.y(), source.width(), source.height()},
               {out.bits(), out.bytesPerLine(), ShownPixel::Word});
    return out;
}

QImage renderAveraged(const TileImage& tiles, double zoom, QRect area,
                      const std::function<bool()>& cancelled) {
    area &= QRect(QPoint(0, 0), zoomedSize(QSize(tiles.width(), tiles.height()), zoom));
    QImage out(area.size(), QImage::Format_RGB32);
    if (area.isEmpty()) return out;
    WorkerTeam team;
    // showAveraged returns false when cancelled, and the partly written image is then replaced by
    // a null one.
    if (!showAveraged(tiles, zoom, {area.x(), area.y(), area.width(), area.height()},
                      {out.bits(), out.bytesPerLine(), ShownPixel::Word}, &team, cancelled))
        return {};
    return out;
}

double fitZoom(QSize map, QSize within) {
    if (map.isEmpty() || within.isEmpty()) return 1;
    // Example: a 2048 x 1024 map in 800 x 600 gives min(1, 0.390625, 0.586) = 0.390625; a map that
    // already fits stays at 1.
    return std::min({1.0, static_cast<double>(within.width()) / map.width(),
                     static_cast<double>(within.height()) / map.height()});
}

QSize zoomedSize(QSize map, double zoom) {
    if (map.isEmpty()) return {0, 0};
    // Rounded up so that a partial view pixel still counts: 3 map pixels at zoom 0.5 give 2.
    return {std::max(1, static_cast<int>(std::ceil(map.width() * zoom))),
            std::max(1, static_cast<int>(std::ceil(map.height() * zoom)))};
}

QRect mapPixelsShown(QRect visible, double zoom, QSize map) {
    // The + 1 covers map pixels cut at both edges: visible x 100, width 300 at zoom 3 gives map
    // columns 33 to 133, and column 133 spans view x 399 to 401.
    const QRect shown(static_cast<int>(std::floor(visible.left() / zoom)),
                      static_cast<int>(std::floor(visible.top() / zoom)),
                      static_cast<int>(std::ceil(visible.width() / zoom)) + 1,
                      static_cast<int>(std::ceil(visible.height() / zoom)) + 1);
    return shown & QRect(QPoint(0, 0), map);
}

} // namespace tw::ui
