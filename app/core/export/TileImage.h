// The converted map in memory: every pixel of the map as the KM file's tiles hold it, as
// one picture of palette indexes, (w x 32) x (h x 32), top row first.
#pragma once

#include "LargeBuffer.h"
#include "MapJob.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tw {

class TileImage {
  public:
    TileImage() = default;
    // The indexes start undefined: the conversion writes every one of them. Throws
    // std::bad_alloc without memory for them.
    TileImage(int widthGrids, int heightGrids, const Palette& palette);

    bool empty() const { return indexes_.data() == nullptr; }
    int widthGrids() const { return widthGrids_; }
    int heightGrids() const { return heightGrids_; }
    int width() const { return widthGrids_ * kTileSide; }
    int height() const { return heightGrids_ * kTileSide; }
    // Bytes from one row to the next: the width, no padding.
    std::size_t stride() const { return static_cast<std::size_t>(width()); }
    const Palette& palette() const { return palette_; }
    const std::uint8_t* row(int y) const { return indexes_.data() + stride() * y; }
    std::uint8_t* row(int y) { return indexes_.data() + stride() * y; }

    // Puts grid row `row`'s tiles (1024 indexes each, as TileSink receives them) in place.
    void putGridRow(std::size_t row, const std::uint8_t* tiles, std::size_t count);
    // Tile (column, row) of the grid as the KM file stores it: 32 rows of 32 indexes.
    void copyTile(int column, int row, std::uint8_t* out) const;

  private:
    int widthGrids_ = 0;
    int heightGrids_ = 0;
    Palette palette_{};
    LargeBuffer indexes_; // up to 63 MiB, written once by the conversion
};

// A sink that fills a TileImage of the job's size.
class TileImageSink : public TileSink {
  public:
    explicit TileImageSink(TileImage& image) : image_(image) {}
    void addRow(std::size_t row, const std::uint8_t* tiles, std::size_t count) override {
        image_.putGridRow(row, tiles, count);
    }

  private:
    TileImage& image_;
};

// The tiles of `job` as the export writes them, in memory: the same stretch, conversion
// and palette. Fails and abandons as convertMap does.
TileImage computeResult(const ExportJob& job, ExportProgress& progress);

} // namespace tw
