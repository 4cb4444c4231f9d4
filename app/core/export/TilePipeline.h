// The road from a picture to the map's tiles, shared by every output: the picture is
// stretched onto the map's grid one grid row at a time, each row's tiles are converted to
// palette indexes (grey level, nearest colour or the Dither library), and the row goes to
// every sink: the KM file, the result in memory, or both.
#pragma once

#include "Error.h"
#include "Libraries.h"
#include "MapSettings.h"
#include "Palette.h"
#include "Stretch.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace tw {

class RowConverter;
class WorkerTeam;

// Grey level, nearest colour, ordered dithering (by the Dither library), error diffusion
// of the colours, and error diffusion of the grey level.
enum class TileConversion { Grey, Nearest, Dithered, Diffused, GreyDiffused };

// The grey palette takes the grey level, diffused for the diffusion generation; every
// other palette takes the generation's conversion.
TileConversion conversionFor(PaletteChoice palette, Generation generation);

// How a conversion is named to the user: "grey level", "nearest colour", "dithered",
// "diffused", "grey level, diffused".
const char* conversionName(TileConversion conversion);

// How the conversion reports progress and learns that it is to stop. Both calls come on
// the thread that runs the conversion; returning false abandons it.
class ExportProgress {
  public:
    virtual ~ExportProgress() = default;
    // After each grid row: tiles converted so far (tile 0 not counted) and the file's
    // tile count w * h + 1, e.g. 31 and 745 after the first row of a 31 x 24 map.
    virtual bool rowDone(std::size_t tilesDone, std::size_t tileCount) = 0;
    // Between the parts of a slow grid row, so that no more than about 20 ms pass
    // without a call; a window processes its pending events here.
    virtual bool keepAlive() { return true; }
};

// The window title during an export: "31:745".
std::string progressTitle(std::size_t tilesDone, std::size_t tileCount);

// Thrown when the progress interface asked the conversion to stop. No target changes.
class ExportAbandoned : public Error {
  public:
    ExportAbandoned() : Error("The export was abandoned.") {}
};

// Everything that decides the tiles' pixels: two equal sources give the same tiles.
struct TileSource {
    bitmap::PixelView32 picture; // the decoded picture, read in place
    int width = 0;               // grids
    int height = 0;
    Palette palette{}; // the palette in force, its entries as the KM file holds them
    TileConversion conversion = TileConversion::Nearest;
    DitherDevice ditherDevice = DitherDevice::Auto;
    const Libraries* libraries = nullptr; // where the Dither functions come from
    bool operator==(const TileSource&) const = default;
};

// The converter of grid rows for `source`'s conversion and palette, sharing its CPU work
// with `team`. It reads source.palette in place: `source` and `team` outlive it.
std::unique_ptr<RowConverter> makeConverter(const TileSource& source, WorkerTeam& team);

// Receives the converted tiles, one grid row at a time, top row first.
class TileSink {
  public:
    virtual ~TileSink() = default;
    // Grid row `row`: `count` tiles of 1024 indexes each (32 rows of 32, top row
    // first), left to right.
    virtual void addRow(std::size_t row, const std::uint8_t* tiles, std::size_t count) = 0;
};

// One conversion of a map, a grid row at a time, so that its caller decides when to go
// on: convertMap runs one to the end; a browser's worker runs a few rows between its
// messages. Grid rows [firstRow, lastRow) are converted, in order; all rows by default.
// Error diffusion carries its error from row to row, so it must start at row 0.
class TileConversionRun {
  public:
    TileConversionRun(const TileSource& source, ExportProgress& progress, int firstRow = 0,
                      int lastRow = -1);
    ~TileConversionRun();
    TileConversionRun(const TileConversionRun&) = delete;
    TileConversionRun& operator=(const TileConversionRun&) = delete;

    // Converts the next grid row and hands it to every sink; false once every row is done.
    // Throws as convertMap does.
    bool nextRow(std::span<TileSink* const> sinks);
    int rowsDone() const { return next_ - firstRow_; }
    int rows() const { return lastRow_ - firstRow_; }

  private:
    struct State;
    std::unique_ptr<State> state_;
    int firstRow_;
    int lastRow_;
    int next_;
};

// Converts the source's picture to the map's tiles and hands each grid row to every sink,
// in order. The picture's pixels must stay valid meanwhile. Throws tw::Error with a
// description on failure (running out of memory included) and ExportAbandoned when the
// progress interface asks to stop.
void convertMap(const TileSource& source, std::span<TileSink* const> sinks,
                ExportProgress& progress);

// Within a catch block: rethrows the exception in flight as a tw::Error with a
// description (a tw::Error, ExportAbandoned included, as it is); `doing` completes
// "Not enough memory to ...".
[[noreturn]] void rethrowDescribed(const std::string& doing);

} // namespace tw
