#include "HelperRows.h"

#include "Error.h"
#include "LinkedLibraries.h"
#include "RowConverters.h"

namespace tw::web {

struct HelperRows::State : ExportProgress {
    bool rowDone(std::size_t, std::size_t) override { return true; }

    Palette palette{};
    TileConversion conversion = TileConversion::Nearest;
    WorkerTeam team;
    std::unique_ptr<RowConverter> converter;
};

HelperRows::HelperRows() = default;
HelperRows::~HelperRows() = default;

Bytes HelperRows::convert(const std::uint8_t* pixels, int widthGrids, int count,
                          const Palette& palette, TileConversion conversion) {
    try {
        if (widthGrids < 1 || count < 1) throw Error("There are no grid rows to convert.");
        if (!state_ || state_->palette != palette || state_->conversion != conversion) {
            state_.reset();
            auto s = std::make_unique<State>();
            s->palette = palette;
            s->conversion = conversion;
            switch (conversion) {
            case TileConversion::Grey:
                s->converter = std::make_unique<GreyRows>(s->team);
                break;
            case TileConversion::Nearest:
                s->converter = std::make_unique<NearestRows>(s->team, s->palette);
                break;
            case TileConversion::Dithered:
                s->converter = std::make_unique<DitheredRows>(LinkedLibraries::instance().dither(),
                                                              DitherDevice::Cpu, s->palette);
                break;
            case TileConversion::Diffused:
            case TileConversion::GreyDiffused:
                throw Error("Error diffusion cannot be shared.");
            }
            state_ = std::move(s);
        }
        const auto width = static_cast<std::size_t>(widthGrids);
        const auto stride = static_cast<std::ptrdiff_t>(width * kTileSide * 4);
        Bytes tiles(static_cast<std::size_t>(count) * width * kTileBytes);
        Heartbeat heartbeat(*state_);
        for (int r = 0; r < count; ++r) {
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
