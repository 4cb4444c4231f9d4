/*
 * Turns a TileImage's palette indexes into RGBA bytes for a canvas, either one map pixel per view
 * pixel or averaged over the map pixels each reduced view pixel covers. Both functions cap the
 * area at 2^26 pixels. Both return an all-zero, transparent buffer for an empty map and leave view
 * pixels outside the map at zero. Each palette entry is 4 bytes stored blue, green, red, so each
 * pixel is reordered into red, green, blue with alpha 0xFF.
 */
#include "ResultPicture.h"

#include "Error.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tw::web {
namespace {

void checkArea(int w, int h) {
    // The product is taken in 64 bits, so a request such as 50000 × 50000 cannot overflow int
    // before it is compared with 1 << 26 (67,108,864 pixels, 256 MiB of RGBA).
    if (w < 0 || h < 0 || static_cast<std::int64_t>(w) * h > (std::int64_t{1} << 26))
        throw Error("The view asked for too large a picture.");
}

// First map pixel of view pixel `v` at `zoom`, cut to the map's `side`.
int firstCovered(int v, double zoom, int side) {
    // floor, unlike a plain cast, sends negative view coordinates below zero before the clamp. For
    // example, v = -1 at zoom 0.5 gives -2, which clamps to 0, and v = 5 at zoom 0.25 gives 20.
    // The upper clamp is side, not side - 1, because the result also serves as a half-open end.
    return std::clamp(static_cast<int>(std::floor(v / zoom)), 0, side);
}

} // namespace

Bytes resultPixels(const TileImage& map, int x, int y, int w, int h) {
    checkArea(w, h);
    Bytes rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    if (map.empty()) return rgba;
    const Palette& palette = map.palette();
    for (int row = 0; row < h; ++row) {
        const int my = y + row;
        if (my < 0 || my >= map.height()) continue;
        const std::uint8_t* indexes = map.row(my);
        std::uint8_t* out = rgba.data() + static_cast<std::size_t>(row) * w * 4;
        for (int col = 0; col < w; ++col, out += 4) {
            const int mx = x + col;
            if (mx < 0 || mx >= map.width()) continue;
            // The entry starts at index × 4. For index 3 that is byte 12, and its red comes from
            // byte 14.
            const std::size_t e = std::size_t{indexes[mx]} * 4;
            out[0] = palette[e + 2];
            out[1] = palette[e + 1];
            out[2] = palette[e];
            out[3] = 0xFF;
        }
    }
    return rgba;
}

Bytes resultAveraged(const TileImage& map, double zoom, int x, int y, int w, int h) {
    checkArea(w, h);
    // Written as a negation so that a NaN zoom is rejected as well.
    if (!(zoom > 0 && zoom < 1)) throw Error("An averaged view is a reduced one.");
    Bytes rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    if (map.empty()) return rgba;
    const Palette& palette = map.palette();
    // The map columns each view column covers.
    std::vector<int> columns(static_cast<std::size_t>(w) + 1);
    for (int c = 0; c <= w; ++c)
        columns[static_cast<std::size_t>(c)] = firstCovered(x + c, zoom, map.width());
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(w) * 3);
    for (int row = 0; row < h; ++row) {
        const int top = firstCovered(y + row, zoom, map.height());
        const int bottom = firstCovered(y + row + 1, zoom, map.height());
        // A view row whose span lies wholly above or below the map stays transparent.
        if (bottom <= top) continue;
        std::fill(sums.begin(), sums.end(), 0u);
        for (int my = top; my < bottom; ++my) {
            const std::uint8_t* indexes = map.row(my);
            for (int c = 0; c < w; ++c) {
                std::uint32_t* sum = sums.data() + static_cast<std::size_t>(c) * 3;
                for (int mx = columns[static_cast<std::size_t>(c)];
                     mx < columns[static_cast<std::size_t>(c) + 1]; ++mx) {
                    const std::size_t e = std::size_t{indexes[mx]} * 4;
                    sum[0] += palette[e + 2];
                    sum[1] += palette[e + 1];
                    sum[2] += palette[e];
                }
            }
        }
        std::uint8_t* out = rgba.data() + static_cast<std::size_t>(row) * w * 4;
        for (int c = 0; c < w; ++c, out += 4) {
            // The pixel count is column span times row span. For a view pixel inside the map at
            // zoom 0.25 that is 4 × 4 = 16.
            const auto count = static_cast<std::uint32_t>(
                (columns[static_cast<std::size_t>(c) + 1] - columns[static_cast<std::size_t>(c)]) *
                (bottom - top));
            // A column span of zero lies outside the map horizontally, so that pixel stays
            // transparent.
            if (count == 0) continue;
            const std::uint32_t* sum = sums.data() + static_cast<std::size_t>(c) * 3;
            // Adding count / 2 rounds to nearest: a sum of 40 over 16 pixels gives (40 + 8) / 16 =
            // 3.
            out[0] = static_cast<std::uint8_t>((sum[0] + count / 2) / count);
            out[1] = static_cast<std::uint8_t>((sum[1] + count / 2) / count);
            out[2] = static_cast<std::uint8_t>((sum[2] + count / 2) / count);
            out[3] = 0xFF;
        }
    }
    return rgba;
}

} // namespace tw::web
