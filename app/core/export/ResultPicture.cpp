/*
 * Renders a converted map's palette indexes as 4-byte view pixels, in one of two ways: one map
 * pixel per view pixel, or (below 100 % zoom) the rounded mean colour of the block of map pixels
 * each view pixel covers. Both paths first build a red, green, blue table, because the palette
 * stores blue, green and red at offsets 0, 1 and 2 of each 4-byte entry. Both then write through
 * put, which lays each pixel out as a word or as RGBA bytes. The averaged path can split its view
 * rows across a WorkerTeam and stop early through a shared flag.
 */
#include "ResultPicture.h"

#include "Error.h"
#include "WorkerTeam.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace tw {
namespace {

// The palette's colours as red, green, blue.
using Colours = std::array<std::array<std::uint32_t, 3>, 256>;

Colours coloursOf(const Palette& palette) {
    Colours colours{};
    for (std::size_t i = 0; i < 256; ++i)
        colours[i] = {palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]};
    return colours;
}

void put(std::uint8_t* out, ShownPixel layout, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    if (layout == ShownPixel::Rgba) {
        out[0] = static_cast<std::uint8_t>(r);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(b);
        out[3] = 0xFF;
    } else {
        // The word is copied in the machine's byte order, so on a little-endian machine its bytes
        // in memory are blue, green, red, 255.
        const std::uint32_t word = 0xFF000000u | (r << 16) | (g << 8) | b;
        std::memcpy(out, &word, sizeof word);
    }
}

// The first map pixel of view pixel `v` at `zoom`, cut to [0, side].
int firstCovered(int v, double zoom, int side) {
    // Example: v = 5 at zoom 0.25 gives floor(20) = 20. Values past the map clamp to `side`, so
    // view pixels beyond it cover an empty range.
    return static_cast<int>(std::clamp(std::floor(v / zoom), 0.0, static_cast<double>(side)));
}

} // namespace

void showPixels(const TileImage& map, PixelArea area, const ShownPicture& out) {
    if (map.empty()) return;
    const Colours colours = coloursOf(map.palette());
    // Columns are clipped to the map once for all rows, and rows outside the map are skipped, so
    // those view pixels keep their old contents.
    const int left = std::max(area.x, 0), right = std::min(area.x + area.width, map.width());
    for (int row = 0; row < area.height; ++row) {
        const int my = area.y + row;
        if (my < 0 || my >= map.height()) continue;
        const std::uint8_t* indexes = map.row(my);
        std::uint8_t* line = out.pixels + out.stride * row;
        for (int mx = left; mx < right; ++mx) {
            const auto& c = colours[indexes[mx]];
            put(line + static_cast<std::size_t>(mx - area.x) * 4, out.layout, c[0], c[1], c[2]);
        }
    }
}

bool showAveraged(const TileImage& map, double zoom, PixelArea area, const ShownPicture& out,
                  WorkerTeam* team, const std::function<bool()>& cancelled) {
    // The negated test also rejects a NaN zoom.
    if (!(zoom > 0 && zoom < 1)) throw Error("An averaged view is a reduced one.");
    if (map.empty() || area.width <= 0 || area.height <= 0) return true;
    const Colours colours = coloursOf(map.palette());
    // The map columns each view column covers: [columns[c], columns[c + 1]).
    std::vector<int> columns(static_cast<std::size_t>(area.width) + 1);
    // There are area.width + 1 boundaries. Neighbouring view columns share one, so no map column
    // is counted twice.
    for (int c = 0; c <= area.width; ++c)
        columns[static_cast<std::size_t>(c)] = firstCovered(area.x + c, zoom, map.width());
    std::atomic<bool> stopped{false};
    // Every map pixel is read once; each part of the team takes a band of view rows.
    const auto averageRows = [&](int top, int bottom) {
        std::vector<std::uint64_t> sums(static_cast<std::size_t>(area.width) * 3);
        for (int row = top; row < bottom; ++row) {
            if (stopped.load(std::memory_order_relaxed)) return;
            if (cancelled && cancelled()) {
                stopped = true;
                return;
            }
            const int y0 = firstCovered(area.y + row, zoom, map.height());
            const int y1 = firstCovered(area.y + row + 1, zoom, map.height());
            // A view row whose map rows clamp to an empty range, past the map's bottom, is left
            // untouched.
            if (y1 <= y0) continue;
            std::fill(sums.begin(), sums.end(), 0);
            for (int my = y0; my < y1; ++my) {
                const std::uint8_t* indexes = map.row(my);
                for (std::size_t c = 0; c < static_cast<std::size_t>(area.width); ++c) {
                    // Each map row's sum for a column is gathered in 32-bit values first, then
                    // added into the 64-bit totals over all rows.
                    std::uint32_t r = 0, g = 0, b = 0;
                    for (int mx = columns[c]; mx < columns[c + 1]; ++mx) {
                        const auto& colour = colours[indexes[mx]];
                        r += colour[0];
                        g += colour[1];
                        b += colour[2];
                    }
                    sums[3 * c] += r;
                    sums[3 * c + 1] += g;
                    sums[3 * c + 2] += b;
                }
            }
            std::uint8_t* line = out.pixels + out.stride * row;
            for (std::size_t c = 0; c < static_cast<std::size_t>(area.width); ++c) {
                // n is the number of map pixels averaged. At zoom 0.5 it is 2 x 2 = 4, and adding
                // n / 2 rounds to nearest: a red sum of 5 gives (5 + 2) / 4 = 1.
                const auto n = static_cast<std::uint64_t>(columns[c + 1] - columns[c]) *
                               static_cast<std::uint64_t>(y1 - y0);
                if (n == 0) continue;
                const auto mean = [&](std::size_t i) {
                    return static_cast<std::uint32_t>((sums[i] + n / 2) / n);
                };
                put(line + c * 4, out.layout, mean(3 * c), mean(3 * c + 1), mean(3 * c + 2));
            }
        }
    };
    // With no team, or a team of one, every row runs on the calling thread.
    if (team == nullptr || team->size() == 1) {
        averageRows(0, area.height);
    } else {
        team->run([&](unsigned part) {
            const Range rows =
                splitRange(static_cast<std::size_t>(area.height), team->size(), part);
            averageRows(static_cast<int>(rows.begin), static_cast<int>(rows.end));
        });
    }
    // stopped is set only when `cancelled` returned true in some band.
    return !stopped;
}

} // namespace tw
