#include "DiffusedRows.h"

#include "Error.h"

#include <algorithm>
#include <array>
#include <string>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tw {

namespace {

constexpr std::int32_t kColourUnit = 256; // error units per colour level
constexpr std::int32_t kGreyUnit = 768;   // per grey level: (r + g + b) / 3 is exact
constexpr int kChunk = 64;                // pixels between a row's progress reports

// Floyd-Steinberg parts of an error, each rounded to the nearest unit (halves up); the
// below-next part takes what the rounding left, so the four add up to the error.
struct Parts {
    std::int32_t next, belowBack, below, belowNext;
};
inline Parts split(std::int32_t e) {
    const std::int32_t next = (7 * e + 8) >> 4;
    const std::int32_t back = (3 * e + 8) >> 4;
    const std::int32_t below = (5 * e + 8) >> 4;
    return {next, back, below, e - next - back - below};
}

// Colours in Morton order (the bits of the three components interleaved): colours near
// each other in the cube are near each other in memory, and the 4 x 4 x 4 block of
// colours sharing all but the two lowest bits of each component is 64 bytes.
constexpr std::array<std::uint32_t, 256> kSpread = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit)
            table[v] |= ((v >> bit) & 1u) << (3 * bit);
    return table;
}();

inline std::uint32_t mortonOf(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return kSpread[r] << 2 | kSpread[g] << 1 | kSpread[b];
}

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

// The nearest entry of every colour, from the exact search, kept as the colours are asked
// for: a 4 x 4 x 4 block of colours is filled when one of them is first asked for. Shifted
// colours rarely repeat exactly but stay near the picture's colours, so the blocks of a
// picture are few and stay in the processor's caches. Threads share it: a block is filled
// by one of them while the others meanwhile ask the search itself.
class NearestAnswers {
  public:
    explicit NearestAnswers(const Palette& palette)
        : search_(palette), answers_(new std::uint8_t[std::size_t{1} << 24]),
          states_(new std::atomic<std::uint8_t>[std::size_t{1} << 18]()) {
        for (int j = 0; j < 256; ++j)
            for (int c = 0; c < 3; ++c) // red, green, blue, scaled to error units
                scaled_[static_cast<std::size_t>(4 * j + c)] =
                    palette[static_cast<std::size_t>(4 * j + 2 - c)] * kColourUnit;
    }

    std::uint8_t find(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        const std::uint32_t at = mortonOf(r, g, b);
        std::atomic<std::uint8_t>& state = states_[at >> 6];
        if (state.load(std::memory_order_acquire) == kFilled) return answers_[at];
        std::uint8_t expected = kEmpty;
        if (!state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
            return search_(r << 16 | g << 8 | b); // another thread is filling the block
        fill(at >> 6);
        state.store(kFilled, std::memory_order_release);
        return answers_[at];
    }

    // Entry j's red, green and blue in error units at [4 j], [4 j + 1], [4 j + 2].
    const std::int32_t* scaled() const { return scaled_.data(); }

  private:
    static constexpr std::uint8_t kEmpty = 0, kFilling = 1, kFilled = 2;

    void fill(std::uint32_t block) {
        std::uint32_t r0 = 0, g0 = 0, b0 = 0; // the block's first colour
        for (int bit = 2; bit < 8; ++bit) {
            r0 |= ((block >> (3 * bit - 4)) & 1u) << bit;
            g0 |= ((block >> (3 * bit - 5)) & 1u) << bit;
            b0 |= ((block >> (3 * bit - 6)) & 1u) << bit;
        }
        for (std::uint32_t r = r0; r < r0 + 4; ++r)
            for (std::uint32_t g = g0; g < g0 + 4; ++g)
                for (std::uint32_t b = b0; b < b0 + 4; ++b)
                    answers_[mortonOf(r, g, b)] = search_(r << 16 | g << 8 | b);
    }

    NearestColorSearch search_;
    std::array<std::int32_t, 1024> scaled_{};
    std::unique_ptr<std::uint8_t[]> answers_; // read only where the block is filled
    std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
};

namespace {

// One row's buffers: the error into it and into the row below (`channels` per pixel,
// pixel 0 first, with a spare entry before it for the error that leaves on the left),
// and where its indexes go (pixel x at (x / 32) * 1024 + x % 32).
struct RowBuffers {
    const std::uint32_t* pixels;
    const std::int32_t* in;
    std::int32_t* out;
    std::uint8_t* indexes;
};

inline std::uint8_t* indexOf(std::uint8_t* indexes, int x) {
    return indexes + static_cast<std::size_t>(x >> 5) * kTileBytes +
           static_cast<std::size_t>(x & 31);
}

// The error a row is passing on: to the next pixel, and into the row below at the pixel
// behind (complete once the current pixel adds to it), here and ahead.
struct ColourCarry {
    std::int32_t next[3] = {0, 0, 0}, behind[3] = {0, 0, 0}, here[3] = {0, 0, 0};
};

void colourPixels(const RowBuffers& row, int x0, int x1, ColourCarry& carry,
                  NearestAnswers& answers) {
    constexpr std::int32_t top = 255 * kColourUnit;
    const std::int32_t* scaled = answers.scaled();
    for (int x = x0; x < x1; ++x) {
        const std::uint32_t p = row.pixels[x];
        const std::int32_t* e = row.in + 3 * x;
        std::int32_t shifted[3];
        for (int c = 0; c < 3; ++c)
            shifted[c] =
                std::clamp(static_cast<std::int32_t>((p >> (16 - 8 * c)) & 0xFF) * kColourUnit +
                               e[c] + carry.next[c],
                           0, top);
        const std::uint8_t index =
            answers.find(static_cast<std::uint32_t>(shifted[0] + kColourUnit / 2) / kColourUnit,
                         static_cast<std::uint32_t>(shifted[1] + kColourUnit / 2) / kColourUnit,
                         static_cast<std::uint32_t>(shifted[2] + kColourUnit / 2) / kColourUnit);
        *indexOf(row.indexes, x) = index;
        const std::int32_t* entry = scaled + 4 * index;
        std::int32_t* o = row.out + 3 * (x - 1);
        for (int c = 0; c < 3; ++c) {
            const Parts parts = split(shifted[c] - entry[c]);
            carry.next[c] = parts.next;
            o[c] = carry.behind[c] + parts.belowBack;
            carry.behind[c] = carry.here[c] + parts.below;
            carry.here[c] = parts.belowNext;
        }
    }
}

struct GreyCarry {
    std::int32_t next = 0, behind = 0, here = 0;
};

void greyPixels(const RowBuffers& row, int x0, int x1, GreyCarry& carry) {
    constexpr std::int32_t top = 255 * kGreyUnit;
    for (int x = x0; x < x1; ++x) {
        const std::uint32_t p = row.pixels[x];
        const auto sum =
            static_cast<std::int32_t>((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF));
        const std::int32_t shifted =
            std::clamp(sum * (kGreyUnit / 3) + row.in[x] + carry.next, 0, top);
        const std::int32_t index = (shifted + kGreyUnit / 2) / kGreyUnit;
        *indexOf(row.indexes, x) = static_cast<std::uint8_t>(index);
        const Parts parts = split(shifted - index * kGreyUnit);
        carry.next = parts.next;
        row.out[x - 1] = carry.behind + parts.belowBack;
        carry.behind = carry.here + parts.below;
        carry.here = parts.belowNext;
    }
}

} // namespace

DiffusedRows::DiffusedRows(const Palette& palette, bool grey, std::size_t mapWidthTiles,
                           WorkerTeam& team)
    : grey_(grey), channels_(grey ? 1 : 3), width_(static_cast<int>(mapWidthTiles) * kTileSide),
      team_(team), answers_(grey ? nullptr : std::make_unique<NearestAnswers>(palette)),
      done_(new std::atomic<int>[kTileSide]) {
    const std::size_t entries =
        static_cast<std::size_t>(width_ + 1) * static_cast<std::size_t>(channels_);
    carried_.assign(entries, 0);
    ring_.assign(team.size() + 1, std::vector<std::int32_t>(entries, 0));
}

DiffusedRows::~DiffusedRows() = default;

void DiffusedRows::convert(const Band& band, std::uint8_t* tiles, Heartbeat& heartbeat) {
    if (band.tiles * kTileSide != static_cast<std::size_t>(width_))
        throw Error("A grid row of " + std::to_string(band.tiles) +
                    " tiles does not fit a diffusion made for " +
                    std::to_string(width_ / kTileSide) + ".");
    for (int k = 0; k < kTileSide; ++k)
        done_[static_cast<std::size_t>(k)].store(0, std::memory_order_relaxed);
    stopping_.store(false, std::memory_order_relaxed);
    team_.run([&](unsigned part) {
        try {
            runRows(part, band, tiles, heartbeat);
        } catch (...) {
            stopping_.store(true, std::memory_order_relaxed);
            throw;
        }
    });
}

bool DiffusedRows::waitFor(int k, int count, unsigned part, Heartbeat& heartbeat) {
    for (int spins = 0; done_[static_cast<std::size_t>(k)].load(std::memory_order_acquire) < count;
         ++spins) {
        if (stopping_.load(std::memory_order_relaxed)) return false;
        if (spins < 200) {
            pause();
        } else {
            if (part == 0) heartbeat.beat();
            std::this_thread::yield();
        }
    }
    return true;
}

// Part p takes the band's rows p, p + n, p + 2n, ... of n parts. A row reads the error
// its row above passed on only where that row is done with it, kChunk pixels at a time.
// The band's first row takes the error of the band above from carried_, and its last
// row puts its own there for the next band: by the time the last row writes an entry,
// every row above is past it, the first included. The ring's n + 1 buffers are enough
// for n rows under way at once.
void DiffusedRows::runRows(unsigned part, const Band& band, std::uint8_t* tiles,
                           Heartbeat& heartbeat) {
    const unsigned parts = team_.size();
    const std::size_t slots = ring_.size();
    for (int k = static_cast<int>(part); k < kTileSide; k += static_cast<int>(parts)) {
        const std::size_t ku = static_cast<std::size_t>(k);
        const std::vector<std::int32_t>& in = k == 0 ? carried_ : ring_[ku % slots];
        std::vector<std::int32_t>& out = k == kTileSide - 1 ? carried_ : ring_[(ku + 1) % slots];
        const RowBuffers row{band.row(k), in.data() + channels_, out.data() + channels_,
                             tiles + ku * kTileSide};
        ColourCarry colour;
        GreyCarry grey;
        for (int x0 = 0; x0 < width_; x0 += kChunk) {
            const int x1 = std::min(width_, x0 + kChunk);
            if (k > 0 && !waitFor(k - 1, x1, part, heartbeat)) return;
            if (grey_)
                greyPixels(row, x0, x1, grey);
            else
                colourPixels(row, x0, x1, colour, *answers_);
            // Entries up to x1 - 2 are complete; the last one only when the row ends.
            if (x1 < width_) done_[ku].store(x1 - 1, std::memory_order_release);
        }
        std::int32_t* last =
            row.out + static_cast<std::size_t>(width_ - 1) * static_cast<std::size_t>(channels_);
        if (grey_) {
            last[0] = grey.behind;
        } else {
            for (int c = 0; c < 3; ++c)
                last[c] = colour.behind[c];
        }
        done_[ku].store(width_, std::memory_order_release);
        if (part == 0) heartbeat.beat();
    }
}

} // namespace tw
