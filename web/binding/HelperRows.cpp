/*
 * Converts a helper's batches of grid rows into tiles, reusing one row converter for as long as
 * the palette and conversion stay the same. convert checks the batch, refuses the two
 * error-diffusion conversions, and rebuilds State whenever the palette or conversion differs from
 * the cached one. State holds the TileSource, a WorkerTeam and the converter made from both. The
 * batch is then converted one grid row at a time, and each row's tiles go end to end into the
 * returned buffer. Any failure is passed to rethrowDescribed.
 */
#include "HelperRows.h"

#include "Error.h"
#include "LinkedLibraries.h"
#include "RowConverters.h"

namespace tw::web {

struct HelperRows::State : ExportProgress {
    // Always answering true means progress reporting never stops a batch partway.
    bool rowDone(std::size_t, std::size_t) override { return true; }

    TileSource source; // the palette and conversion; the pixels come with each batch
    WorkerTeam team;
    std::unique_ptr<RowConverter> converter;
};

HelperRows::HelperRows() = default;
HelperRows::~HelperRows() = default;

Bytes HelperRows::convert(const std::uint8_t* pixels, int widthGrids, int count,
                          const Palette& palette, TileConversion conversion) {
    try {
        if (widthGrids < 1 || count < 1) throw Error("There are no grid rows to convert.");
        if (conversion == TileConversion::Diffused || conversion == TileConversion::GreyDiffused)
            throw Error("Error diffusion cannot be shared.");
        // The cache is kept only when both palette and conversion match. The old state is dropped
        // before the new converter is made.
        if (!state_ || state_->source.palette != palette ||
            state_->source.conversion != conversion) {
            state_.reset();
            auto s = std::make_unique<State>();
            s->source.palette = palette;
            s->source.conversion = conversion;
            s->source.ditherDevice = DitherDevice::Cpu;
            s->source.libraries = &LinkedLibraries::instance();
            // The converter is made from this State's own source and team, so all three are
            // created and freed together.
            s->converter = makeConverter(s->source, s->team);
            state_ = std::move(s);
        }
        const auto width = static_cast<std::size_t>(widthGrids);
        // One pixel row of the batch: widthGrids tiles of kTileSide pixels, 4 bytes each. If
        // kTileSide is 32, a width of 3 grids gives 3 × 32 × 4 = 384 bytes.
        const auto stride = static_cast<std::ptrdiff_t>(width * kTileSide * 4);
        Bytes tiles(static_cast<std::size_t>(count) * width * kTileBytes);
        Heartbeat heartbeat(*state_);
        for (int r = 0; r < count; ++r) {
            // Grid row r begins kTileSide pixel rows after row r - 1, so its first byte is stride
            // × kTileSide × r into the batch.
            const Band band{pixels + stride * kTileSide * r, stride, width};
            state_->converter->convert(
                band, tiles.data() + static_cast<std::size_t>(r) * width * kTileBytes, heartbeat);
        }
        return tiles;
    } catch (...) {
        rethrowDescribed("convert the map");
    }
}

} // namespace tw::web
