#include "TilePipeline.h"

#include "RowConverters.h"
#include "WorkerTeam.h"

#include <memory>
#include <new>
#include <vector>

namespace tw {

TileConversion conversionFor(PaletteChoice palette, Generation generation) {
    if (palette == PaletteChoice::Grey) return TileConversion::Grey;
    switch (generation) {
    case Generation::Nearest:
        return TileConversion::Nearest;
    case Generation::Ordered:
        break;
    }
    return TileConversion::Dithered;
}

const char* conversionName(TileConversion conversion) {
    switch (conversion) {
    case TileConversion::Grey:
        return "grey level";
    case TileConversion::Nearest:
        return "nearest colour";
    case TileConversion::Dithered:
        break;
    }
    return "dithered";
}

std::string progressTitle(std::size_t tilesDone, std::size_t tileCount) {
    return std::to_string(tilesDone) + ":" + std::to_string(tileCount);
}

void rethrowDescribed(const std::string& doing) {
    try {
        throw;
    } catch (const Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw Error("Not enough memory to " + doing + ".");
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
}

namespace {

std::unique_ptr<RowConverter> makeConverter(const TileSource& source, WorkerTeam& team) {
    switch (source.conversion) {
    case TileConversion::Grey:
        return std::make_unique<GreyRows>(team);
    case TileConversion::Nearest:
        return std::make_unique<NearestRows>(team, source.palette);
    case TileConversion::Dithered:
        if (source.libraries == nullptr) throw Error("No Dither library was given to dither with.");
        return std::make_unique<DitheredRows>(source.libraries->dither(), source.ditherDevice,
                                              source.palette);
    }
    throw Error("Unknown tile conversion.");
}

void convert(const TileSource& source, std::span<TileSink* const> sinks, ExportProgress& progress) {
    const bitmap::PixelView32& picture = source.picture;
    if (picture.top == nullptr || picture.width < 1 || picture.height < 1)
        throw Error("There is no picture to convert.");
    if (source.width < 1 || source.height < 1)
        throw Error("A map must be at least 1 x 1 grids, not " + std::to_string(source.width) +
                    " x " + std::to_string(source.height) + ".");

    const auto w = static_cast<std::size_t>(source.width);
    const auto h = static_cast<std::size_t>(source.height);
    const bitmap::Stretcher stretcher(picture, static_cast<int>(w) * kTileSide,
                                      static_cast<int>(h) * kTileSide);
    WorkerTeam team;
    Heartbeat heartbeat(progress);
    heartbeat.beat();
    // Making a dither context (on the graphics card: compiling its shaders) is one call
    // that cannot be split; it gets a gap of its own.
    const std::unique_ptr<RowConverter> converter = makeConverter(source, team);
    heartbeat.beat();

    // One grid row of the stretched picture at a time: 32 rows, top-down. A picture of
    // exactly the map's pixel size needs no stretch: its rows are used where they are.
    const bool unscaled = picture.width == static_cast<int>(w) * kTileSide &&
                          picture.height == static_cast<int>(h) * kTileSide;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(w * kTileSide * 4);
    std::vector<std::uint8_t> band(unscaled ? 0 : static_cast<std::size_t>(stride) * kTileSide);
    std::vector<std::uint8_t> tiles(w * kTileBytes);
    for (std::size_t r = 0; r < h; ++r) {
        const int y0 = static_cast<int>(r) * kTileSide;
        Band rowBand{band.data(), stride, w};
        if (unscaled) {
            rowBand = {picture.top + picture.rowStride * y0, picture.rowStride, w};
        } else {
            team.run([&](unsigned part) {
                const Range rows = splitRange(kTileSide, team.size(), part);
                stretcher.rows(y0 + static_cast<int>(rows.begin), y0 + static_cast<int>(rows.end),
                               band.data() + stride * static_cast<std::ptrdiff_t>(rows.begin),
                               stride);
            });
            heartbeat.beat();
        }
        converter->convert(rowBand, tiles.data(), heartbeat);
        for (TileSink* sink : sinks)
            sink->addRow(r, tiles.data(), w);
        heartbeat.rowDone((r + 1) * w, w * h + 1);
    }
}

} // namespace

void convertMap(const TileSource& source, std::span<TileSink* const> sinks,
                ExportProgress& progress) {
    try {
        convert(source, sinks, progress);
    } catch (...) {
        rethrowDescribed("convert the map");
    }
}

} // namespace tw
