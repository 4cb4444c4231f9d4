/*
 * Holds the converted map as one row-major picture of indexes and converts between that layout and
 * the tile layout, where each tile is 32 rows of 32 indexes stored back to back. computeResult
 * sizes an image from the job and fills it by running the conversion with a TileImageSink as the
 * only sink.
 */
#include "TileImage.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tw {

TileImage::TileImage(int widthGrids, int heightGrids, const Palette& palette)
    : widthGrids_(widthGrids), heightGrids_(heightGrids), palette_(palette),
      indexes_(static_cast<std::size_t>(std::max(widthGrids, 0)) * kTileSide *
               static_cast<std::size_t>(std::max(heightGrids, 0)) * kTileSide) {
    // A buffer that came back without storage is reported as out of memory.
    if (indexes_.data() == nullptr) throw std::bad_alloc();
}

void TileImage::putGridRow(std::size_t row, const std::uint8_t* tiles, std::size_t count) {
    const int top = static_cast<int>(row) * kTileSide;
    for (std::size_t c = 0; c < count; ++c)
        for (int k = 0; k < kTileSide; ++k)
            std::memcpy(this->row(top + k) + c * kTileSide, tiles + c * kTileBytes + k * kTileSide,
                        kTileSide);
}

void TileImage::copyTile(int column, int row, std::uint8_t* out) const {
    for (int k = 0; k < kTileSide; ++k)
        std::memcpy(out + k * kTileSide,
                    this->row(row * kTileSide + k) + static_cast<std::size_t>(column) * kTileSide,
                    kTileSide);
}

TileImage computeResult(const ExportJob& job, ExportProgress& progress) {
    // The allocation gets its own message, separate from the conversion's failures.
    TileImage image;
    try {
        image = TileImage(job.tiles.width, job.tiles.height, job.tiles.palette);
    } catch (...) {
        rethrowDescribed("hold the converted map");
    }
    TileImageSink sink(image);
    TileSink* const sinks[] = {&sink};
    convertMap(job.tiles, sinks, progress);
    return image;
}

} // namespace tw
