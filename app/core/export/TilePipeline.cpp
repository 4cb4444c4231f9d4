/*
 * Converts a picture into map tiles one grid row at a time. TileConversionRun checks the source,
 * then builds its state: stretcher, worker team, heartbeat and the converter for the conversion
 * mode. Each nextRow call gets a band of 32 pixel rows, converts it to tiles and hands them to
 * every sink. A picture already of the map's pixel size is read in place; otherwise the stretcher
 * fills a band buffer, its rows split across the team. rethrowDescribed turns any escaping
 * std::exception into a tw::Error.
 */
#include "TilePipeline.h"

#include "DiffusedRows.h"
#include "RowConverters.h"
#include "WorkerTeam.h"

#include <memory>
#include <new>
#include <vector>

namespace tw {

// Ordered dithering with the grey palette falls back to plain grey conversion.
TileConversion conversionFor(PaletteChoice palette, Generation generation) {
    const bool grey = palette == PaletteChoice::Grey;
    switch (generation) {
    case Generation::Nearest:
        return grey ? TileConversion::Grey : TileConversion::Nearest;
    case Generation::Diffusion:
        return grey ? TileConversion::GreyDiffused : TileConversion::Diffused;
    case Generation::Ordered:
        break;
    }
    // Reached for Ordered, and for any value outside the enum.
    return grey ? TileConversion::Grey : TileConversion::Dithered;
}

const char* conversionName(TileConversion conversion) {
    switch (conversion) {
    case TileConversion::Grey:
        return "grey level";
    case TileConversion::Nearest:
        return "nearest colour";
    case TileConversion::Diffused:
        return "diffused";
    case TileConversion::GreyDiffused:
        return "grey level, diffused";
    case TileConversion::Dithered:
        break;
    }
    return "dithered";
}

std::string progressTitle(std::size_t tilesDone, std::size_t tileCount) {
    return std::to_string(tilesDone) + ":" + std::to_string(tileCount);
}

// Must be called from inside a catch block, since the bare throw rethrows the exception being
// handled. An Error passes unchanged, bad_alloc becomes a message naming `doing`, and any other
// std::exception keeps its text. Anything else propagates as it is.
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

std::unique_ptr<RowConverter> makeConverter(const TileSource& source, WorkerTeam& team) {
    const auto width = static_cast<std::size_t>(source.width);
    switch (source.conversion) {
    case TileConversion::Grey:
        return std::make_unique<GreyRows>(team);
    case TileConversion::Nearest:
        return std::make_unique<NearestRows>(team, source.palette);
    case TileConversion::Dithered:
        // Only dithering needs the libraries.
        if (source.libraries == nullptr) throw Error("No Dither library was given to dither with.");
        return std::make_unique<DitheredRows>(source.libraries->dither(), source.ditherDevice,
                                              source.palette);
    case TileConversion::Diffused:
    case TileConversion::GreyDiffused:
        return std::make_unique<DiffusedRows>(
            source.palette, source.conversion == TileConversion::GreyDiffused, width, team);
    }
    // Reached only for a value outside the enum.
    throw Error("Unknown tile conversion.");
}

struct TileConversionRun::State {
    State(const TileSource& s, ExportProgress& progress)
        : source(s), stretcher(s.picture, s.width * kTileSide, s.height * kTileSide),
          heartbeat(progress) {}
    TileSource source;
    bitmap::Stretcher stretcher;
    WorkerTeam team;
    Heartbeat heartbeat;
    std::unique_ptr<RowConverter> converter;
    bool unscaled = false;
    std::ptrdiff_t stride = 0;
    std::vector<std::uint8_t> band;
    std::vector<std::uint8_t> tiles;
};

namespace {

void checkSource(const TileSource& source) {
    const bitmap::PixelView32& picture = source.picture;
    if (picture.top == nullptr || picture.width < 1 || picture.height < 1)
        throw Error("There is no picture to convert.");
    if (source.width < 1 || source.height < 1)
        throw Error("A map must be at least 1 x 1 grids, not " + std::to_string(source.width) +
                    " x " + std::to_string(source.height) + ".");
}

} // namespace

TileConversionRun::TileConversionRun(const TileSource& source, ExportProgress& progress,
                                     int firstRow, int lastRow)
    : firstRow_(firstRow), lastRow_(lastRow < 0 ? source.height : lastRow), next_(firstRow) {
    try {
        checkSource(source);
        if (firstRow_ < 0 || firstRow_ > lastRow_ || lastRow_ > source.height)
            throw Error("Grid rows " + std::to_string(firstRow_) + " to " +
                        std::to_string(lastRow_) + " are not rows of the map.");
        // The diffused conversions can only start at grid row 0.
        if (firstRow_ > 0 && (source.conversion == TileConversion::Diffused ||
                              source.conversion == TileConversion::GreyDiffused))
            throw Error("Error diffusion starts at the map's first grid row.");
        state_ = std::make_unique<State>(source, progress);
        State& s = *state_;
        // The beats before and after makeConverter give keepAlive a chance on each side of that
        // long call.
        s.heartbeat.beat();
        // Making a dither context (on the graphics card: compiling its shaders) is one call
        // that cannot be split; it gets a gap of its own.
        s.converter = makeConverter(s.source, s.team);
        s.heartbeat.beat();
        // A picture of exactly the map's pixel size needs no stretch: its rows are used
        // where they are.
        const auto w = static_cast<std::size_t>(source.width);
        s.unscaled = source.picture.width == source.width * kTileSide &&
                     source.picture.height == source.height * kTileSide;
        s.stride = static_cast<std::ptrdiff_t>(w * kTileSide * 4);
        // Reading in place needs no band buffer. Otherwise a band is stride x 32 bytes: a
        // 10-grid-wide map has a 1280-byte stride and needs 40960 bytes.
        s.band.resize(s.unscaled ? 0 : static_cast<std::size_t>(s.stride) * kTileSide);
        // Holds one grid row of tiles, overwritten on every row.
        s.tiles.resize(w * kTileBytes);
    } catch (...) {
        rethrowDescribed("convert the map");
    }
}

TileConversionRun::~TileConversionRun() = default;

bool TileConversionRun::nextRow(std::span<TileSink* const> sinks) {
    // Past lastRow, it returns false without doing any work.
    if (next_ >= lastRow_) return false;
    try {
        // One grid row of the stretched picture: 32 rows, top-down.
        State& s = *state_;
        const auto w = static_cast<std::size_t>(s.source.width);
        const auto h = static_cast<std::size_t>(s.source.height);
        const auto r = static_cast<std::size_t>(next_);
        const int y0 = next_ * kTileSide;
        const bitmap::PixelView32& picture = s.source.picture;
        Band rowBand{s.band.data(), s.stride, w};
        if (s.unscaled) {
            // In place, the band points straight at picture row y0 and uses the picture's own row
            // stride.
            rowBand = {picture.top + picture.rowStride * y0, picture.rowStride, w};
        } else {
            s.team.run([&](unsigned part) {
                // Each part stretches its share of the 32 rows into its own slice of the band.
                const Range rows = splitRange(kTileSide, s.team.size(), part);
                s.stretcher.rows(y0 + static_cast<int>(rows.begin), y0 + static_cast<int>(rows.end),
                                 s.band.data() + s.stride * static_cast<std::ptrdiff_t>(rows.begin),
                                 s.stride);
            });
            s.heartbeat.beat();
        }
        s.converter->convert(rowBand, s.tiles.data(), s.heartbeat);
        // Every sink gets the same tile buffer, which the next row overwrites.
        for (TileSink* sink : sinks)
            sink->addRow(r, s.tiles.data(), w);
        ++next_;
        // The total is w * h + 1, so the last row of a 4 x 3 map reports 12 of 13, never the full
        // count.
        s.heartbeat.rowDone((r + 1) * w, w * h + 1);
    } catch (...) {
        rethrowDescribed("convert the map");
    }
    // True while rows remain; convertMap loops on it.
    return next_ < lastRow_;
}

void convertMap(const TileSource& source, std::span<TileSink* const> sinks,
                ExportProgress& progress) {
    TileConversionRun run(source, progress);
    // The loop body is empty because nextRow does all the work; the run's destructor releases its
    // state.
    while (run.nextRow(sinks)) {
    }
}

} // namespace tw
