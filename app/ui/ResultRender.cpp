#include "ResultRender.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace tw::ui {
namespace {

// The first map pixel of view pixel `c` at `zoom`, clamped to the map.
int mapStart(int c, double zoom, int mapSize) {
    return std::min(static_cast<int>(std::floor(c / zoom)), mapSize);
}

// Averages view rows [top, bottom) of `area` into `out`.
void averageRows(const TileImage& tiles, const std::array<QRgb, 256>& colours, double zoom,
                 QRect area, int top, int bottom, const std::vector<int>& firstColumn, QImage& out,
                 const std::function<bool()>& cancelled) {
    const int width = area.width();
    std::vector<std::uint32_t> red(static_cast<std::size_t>(width)),
        green(static_cast<std::size_t>(width)), blue(static_cast<std::size_t>(width));
    for (int r = top; r < bottom; ++r) {
        if (cancelled && cancelled()) return;
        const int y0 = mapStart(area.top() + r, zoom, tiles.height());
        const int y1 = std::max(y0 + 1, mapStart(area.top() + r + 1, zoom, tiles.height()));
        std::fill(red.begin(), red.end(), 0);
        std::fill(green.begin(), green.end(), 0);
        std::fill(blue.begin(), blue.end(), 0);
        for (int y = y0; y < std::min(y1, tiles.height()); ++y) {
            const std::uint8_t* row = tiles.row(y);
            for (int c = 0; c < width; ++c) {
                std::uint32_t sr = 0, sg = 0, sb = 0;
                const int x1 = firstColumn[static_cast<std::size_t>(c) + 1];
                for (int x = firstColumn[static_cast<std::size_t>(c)]; x < x1; ++x) {
                    const QRgb v = colours[row[x]];
                    sr += qRed(v);
                    sg += qGreen(v);
                    sb += qBlue(v);
                }
                red[static_cast<std::size_t>(c)] += sr;
                green[static_cast<std::size_t>(c)] += sg;
                blue[static_cast<std::size_t>(c)] += sb;
            }
        }
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(r));
        const int rows = std::max(1, std::min(y1, tiles.height()) - y0);
        for (int c = 0; c < width; ++c) {
            const auto n = static_cast<std::uint32_t>(
                std::max(1, firstColumn[static_cast<std::size_t>(c) + 1] -
                                firstColumn[static_cast<std::size_t>(c)]) *
                rows);
            line[c] = qRgb(static_cast<int>((red[static_cast<std::size_t>(c)] + n / 2) / n),
                           static_cast<int>((green[static_cast<std::size_t>(c)] + n / 2) / n),
                           static_cast<int>((blue[static_cast<std::size_t>(c)] + n / 2) / n));
        }
    }
}

} // namespace

std::array<QRgb, 256> coloursOf(const Palette& palette) {
    std::array<QRgb, 256> colours{};
    for (std::size_t i = 0; i < 256; ++i)
        colours[i] = qRgb(palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]);
    return colours;
}

QImage renderPixels(const TileImage& tiles, const std::array<QRgb, 256>& colours, QRect source) {
    source &= QRect(0, 0, tiles.width(), tiles.height());
    QImage out(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t* row = tiles.row(source.top() + y) + source.left();
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < source.width(); ++x)
            line[x] = colours[row[x]];
    }
    return out;
}

QImage renderAveraged(const TileImage& tiles, const std::array<QRgb, 256>& colours, double zoom,
                      QRect area, const std::function<bool()>& cancelled) {
    area &= QRect(QPoint(0, 0), zoomedSize(QSize(tiles.width(), tiles.height()), zoom));
    QImage out(area.size(), QImage::Format_RGB32);
    if (area.isEmpty()) return out;
    std::vector<int> firstColumn(static_cast<std::size_t>(area.width()) + 1);
    for (int c = 0; c <= area.width(); ++c)
        firstColumn[static_cast<std::size_t>(c)] = mapStart(area.left() + c, zoom, tiles.width());
    // Every map pixel is read once; two threads take half of the rows each.
    const int middle = area.height() / 2;
    std::thread other([&] {
        averageRows(tiles, colours, zoom, area, middle, area.height(), firstColumn, out, cancelled);
    });
    averageRows(tiles, colours, zoom, area, 0, middle, firstColumn, out, cancelled);
    other.join();
    if (cancelled && cancelled()) return {};
    return out;
}

double fitZoom(QSize map, QSize within) {
    if (map.isEmpty() || within.isEmpty()) return 1;
    return std::min({1.0, static_cast<double>(within.width()) / map.width(),
                     static_cast<double>(within.height()) / map.height()});
}

QSize zoomedSize(QSize map, double zoom) {
    if (map.isEmpty()) return {0, 0};
    return {std::max(1, static_cast<int>(std::ceil(map.width() * zoom))),
            std::max(1, static_cast<int>(std::ceil(map.height() * zoom)))};
}

QRect mapPixelsShown(QRect visible, double zoom, QSize map) {
    const QRect shown(static_cast<int>(std::floor(visible.left() / zoom)),
                      static_cast<int>(std::floor(visible.top() / zoom)),
                      static_cast<int>(std::ceil(visible.width() / zoom)) + 1,
                      static_cast<int>(std::ceil(visible.height() / zoom)) + 1);
    return shown & QRect(QPoint(0, 0), map);
}

} // namespace tw::ui
