// The road from a picture to the map's tiles, shared by every output: the picture is
// stretched onto the map's grid one grid row at a time, each row's tiles are converted to
// palette indexes (grey level, nearest colour or the Dither library), and the row goes to
// every sink: the KM file, the result in memory, or both.
#pragma once

#include "DitherLibrary.h"
#include "Error.h"
#include "KmWriter.h"
#include "Stretch.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace tw {

enum class TileConversion { Grey, Nearest, Dithered };

// The window's choice: grey whenever the grey palette is selected, whatever the
// dithering option; otherwise dithered or nearest colour as that option says.
TileConversion chooseConversion(bool greyPalette, bool dither);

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

// Everything one conversion of a map needs.
struct ExportJob {
    KmMapInfo map; // mission, size, attribute, positions, palette
    TileConversion conversion = TileConversion::Nearest;
    DitherDevice ditherDevice = DitherDevice::Auto;
    std::string libraryFolder;   // the folder holding libDither.so
    bitmap::PixelView32 picture; // the decoded picture, read in place
    // Keeps the picture's pixels alive while the job runs (on another thread, say); may
    // be empty when the caller guarantees that itself.
    std::shared_ptr<const void> pictureOwner;
    std::string target; // the KM file exportKm writes
};

// Receives the converted tiles, one grid row at a time, top row first.
class TileSink {
  public:
    virtual ~TileSink() = default;
    // Grid row `row`: `count` tiles of 1024 indexes each (32 rows of 32, top row
    // first), left to right.
    virtual void addRow(std::size_t row, const std::uint8_t* tiles, std::size_t count) = 0;
};

// Converts job's picture to the map's tiles and hands each grid row to every sink, in
// order. Throws tw::Error with a description on failure (running out of memory
// included) and ExportAbandoned when the progress interface asks to stop.
void convertMap(const ExportJob& job, std::span<TileSink* const> sinks, ExportProgress& progress);

// Within a catch block: rethrows the exception in flight as a tw::Error with a
// description (a tw::Error, ExportAbandoned included, as it is); `doing` completes
// "Not enough memory to ...".
[[noreturn]] void rethrowDescribed(const std::string& doing);

} // namespace tw
