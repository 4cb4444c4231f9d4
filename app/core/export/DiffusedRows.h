// Error diffusion: each pixel takes the palette entry nearest to its colour shifted by the
// error its neighbours passed on, and passes its own error on, Floyd-Steinberg style.
#pragma once

#include "RowConverters.h"
#include "TileConversion.h"
#include "WorkerTeam.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tw {

class NearestAnswers;

// Floyd-Steinberg over the whole map: 7/16 of a pixel's error to the next pixel of its
// row, 3/16, 5/16 and 1/16 to the pixels below left, below and below right. The error
// goes on across tile borders and from grid row to grid row, so no seam shows; what
// would leave the map is dropped.
//
// Every row is scanned left to right. A serpentine scan (odd rows right to left) measured
// no better on the quality benchmark's pictures (bench/quality: within 0.1 dB PSNR and
// 0.01 CIEDE2000 either way) and would make each row wait for the whole row above. Left
// to right, a row can follow the row above two pixels behind it, so the team's threads
// take the band's rows in turn, each a short distance behind the one above (a
// wavefront); the result is the same whatever the number of threads.
//
// Arithmetic is exact integer fixed point, so the result is the same on every machine and
// compiler: errors are kept in 1/256 of a colour level (in grey mode 1/768 of a grey
// level, so that (r + g + b) / 3 is exact). A pixel's shifted colour is its colour plus
// the carried error, clamped per channel to 0..255 levels; the search takes it rounded
// to the nearest level (halves up) and finds exactly NearestPaletteIndex's entry. The
// error is the shifted colour, unrounded, less the entry's colour; its four parts are
// rounded to the nearest unit (halves up) and the below-right part takes what the
// rounding left, so the parts always add up to the error.
//
// Grey mode (the grey palette, whose entry i is grey level i) diffuses the grey level in
// one channel: the shifted grey is (r + g + b) / 3, exactly, not rounded down as by the
// plain grey conversion, plus the carried error, clamped to 0..255; the index is that
// grey rounded to the nearest level (halves up).
//
// One object converts one map, its grid rows in order from the top; band.tiles must be
// the map's width.
class DiffusedRows : public RowConverter {
  public:
    // `palette`: the 256 entries as the KM file holds them (unused in grey mode), copied.
    // convert() runs its rows on `team`, which must outlive the object.
    DiffusedRows(const Palette& palette, bool grey, std::size_t mapWidthTiles, WorkerTeam& team);
    ~DiffusedRows() override;
    void convert(const Band& band, std::uint8_t* tiles, Heartbeat& heartbeat) override;

  private:
    void runRows(unsigned part, const Band& band, std::uint8_t* tiles, Heartbeat& heartbeat);
    // Waits until row `k` has `count` error entries done; false when the conversion stops.
    bool waitFor(int k, int count, unsigned part, Heartbeat& heartbeat);

    bool grey_;
    int channels_;
    int width_; // pixels
    WorkerTeam& team_;
    std::unique_ptr<NearestAnswers> answers_; // colour mode only
    // Error into a row, `channels_` entries per pixel (4 in colour mode: blue, green, red,
    // spare) after a spare pixel's entries (for the error that leaves on the left):
    // carried_ into the next band's first row, ring_ between the band's rows.
    std::vector<std::int32_t> carried_;
    std::vector<std::vector<std::int32_t>> ring_;
    // Per band row: error entries done, each on a cache line of its own, since the
    // rows' threads write them while the others read.
    struct alignas(64) Progress {
        std::atomic<int> done{0};
    };
    std::unique_ptr<Progress[]> done_;
    std::atomic<bool> stopping_{false};
};

} // namespace tw
