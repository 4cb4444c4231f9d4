#include "DiffusedRows.h"

#include "Error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tw {

namespace {

constexpr int kColourShift = 8;
constexpr std::int32_t kColourUnit = 1 << kColourShift; // error units per colour level
constexpr std::int32_t kGreyUnit = 768;                 // per grey level: (r + g + b) / 3 is exact
constexpr int kChunk = 64;                              // pixels between a row's progress reports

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
// kSpread[c][v] is v's bit i moved to bit 3 i + 2 - c for red (c 0), green and blue.
constexpr std::array<std::array<std::uint32_t, 256>, 3> kSpread = [] {
    std::array<std::array<std::uint32_t, 256>, 3> table{};
    for (int c = 0; c < 3; ++c)
        for (std::uint32_t v = 0; v < 256; ++v)
            for (int bit = 0; bit < 8; ++bit)
                table[c][v] |= ((v >> bit) & 1u) << (3 * bit + 2 - c);
    return table;
}();

[[gnu::always_inline]] inline std::uint32_t mortonOf(std::uint32_t r, std::uint32_t g,
                                                     std::uint32_t b) {
    return kSpread[0][r] | kSpread[1][g] | kSpread[2][b];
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
        for (std::size_t i = 0; i < 1024; ++i)
            scaled_[i] = i % 4 == 3 ? 0 : palette[i] * kColourUnit;
    }

    // answers()[at] is the nearest entry of the colour at Morton position `at` (mortonOf)
    // once its block is filled, which states()[at >> 6] tells with kFilled (read with
    // acquire order); findFirst answers the others.
    const std::atomic<std::uint8_t>* states() const { return states_.get(); }
    const std::uint8_t* answers() const { return answers_.get(); }
    static constexpr std::uint8_t kFilled = 2;

    // A colour of a block not filled yet: fills it unless another thread is doing so.
    [[gnu::noinline]] std::uint8_t findFirst(std::uint32_t at, std::uint32_t colour) {
        std::atomic<std::uint8_t>& state = states_[at >> 6];
        std::uint8_t expected = kEmpty;
        if (!state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
            return expected == kFilled ? answers_[at] : search_(colour);
        fill(at >> 6);
        state.store(kFilled, std::memory_order_release);
        return answers_[at];
    }

    // Entry j's blue, green and red in error units at [4 j], [4 j + 1], [4 j + 2].
    const std::int32_t* scaled() const { return scaled_.data(); }

  private:
    static constexpr std::uint8_t kEmpty = 0, kFilling = 1;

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

// One row's buffers: the error into it and into the row below (per pixel blue, green, red
// and a spare entry in colour mode, one entry in grey mode; pixel 0 first, with a spare
// pixel before it for the error that leaves on the left), and where its indexes go
// (pixel x at (x / 32) * 1024 + x % 32).
struct RowBuffers {
    const std::uint32_t* pixels;
    const std::int32_t* in;
    std::int32_t* out;
    std::uint8_t* indexes;
};

[[gnu::always_inline]] inline std::uint8_t* indexOf(std::uint8_t* indexes, int x) {
    return indexes + static_cast<std::size_t>(x >> 5) * kTileBytes +
           static_cast<std::size_t>(x & 31);
}

// Blue, green, red and a spare lane, the order of a pixel's bytes: the vector types of
// GCC and Clang, plain integer arithmetic lane by lane, so every target (x86-64 with or
// without vector instructions, WebAssembly) computes the same numbers.
using Lanes = std::int32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Lanes load(const std::int32_t* at) {
    Lanes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store(std::int32_t* at, Lanes v) {
    std::memcpy(at, &v, sizeof v);
}
[[gnu::always_inline]] inline Lanes lanesOf(std::uint32_t pixel) {
    const Lanes all = Lanes{} + static_cast<std::int32_t>(pixel);
    return (all >> Lanes{0, 8, 16, 24}) & Lanes{0xFF, 0xFF, 0xFF, 0};
}
[[gnu::always_inline]] inline Lanes clampLanes(Lanes v, std::int32_t top) {
    v = v < 0 ? Lanes{} : v;
    return v > top ? Lanes{} + top : v;
}

// The error a row is passing on: to the next pixel, and into the row below at the pixel
// behind (complete once the current pixel adds to it), here and ahead.
struct ColourCarry {
    Lanes next{}, behind{}, here{};
};

// Pixels x0 up to x1, whole tiles. What the loop reaches through pointers is in locals
// first: the index stores could otherwise alias it and force reloads.
[[gnu::always_inline]] inline void colourPixelsBody(const RowBuffers& row, int x0, int x1,
                                                    ColourCarry& carry, NearestAnswers& answers) {
    const std::uint32_t* pixels = row.pixels;
    const std::int32_t* in = row.in;
    std::int32_t* out = row.out;
    const std::int32_t* scaled = answers.scaled();
    const std::atomic<std::uint8_t>* states = answers.states();
    const std::uint8_t* table = answers.answers();
    Lanes next = carry.next, behind = carry.behind, here = carry.here;
    for (int tile = x0; tile < x1; tile += kTileSide) {
        std::uint8_t* indexes =
            row.indexes + static_cast<std::size_t>(tile / kTileSide) * kTileBytes;
        for (int x = tile; x < tile + kTileSide; ++x) {
            const Lanes shifted = clampLanes(
                (lanesOf(pixels[x]) << kColourShift) + load(in + 4 * x) + next, 255 * kColourUnit);
            const Lanes rounded = (shifted + kColourUnit / 2) >> kColourShift;
            const auto r = static_cast<std::uint32_t>(rounded[2]);
            const auto g = static_cast<std::uint32_t>(rounded[1]);
            const auto b = static_cast<std::uint32_t>(rounded[0]);
            const std::uint32_t at = mortonOf(r, g, b);
            const std::uint8_t index =
                states[at >> 6].load(std::memory_order_acquire) == NearestAnswers::kFilled
                    ? table[at]
                    : answers.findFirst(at, r << 16 | g << 8 | b);
            indexes[x - tile] = index;
            // Floyd-Steinberg parts as in split(), the multiplications as shifts and adds.
            const Lanes e = shifted - load(scaled + 4 * index);
            const Lanes seven = ((e << 3) - e + 8) >> 4;
            const Lanes three = ((e << 1) + e + 8) >> 4;
            const Lanes five = ((e << 2) + e + 8) >> 4;
            store(out + 4 * (x - 1), behind + three);
            behind = here + five;
            here = e - seven - three - five;
            next = seven;
        }
    }
    carry = {next, behind, here};
}

#if defined(__x86_64__)
#define TW_DIFFUSION_AVX2 1
// The same integer arithmetic with the wider instruction set: fewer instructions for the
// same numbers.
__attribute__((target("avx2"))) void colourPixelsAvx2(const RowBuffers& row, int x0, int x1,
                                                      ColourCarry& carry, NearestAnswers& answers) {
    colourPixelsBody(row, x0, x1, carry, answers);
}
#endif

void colourPixels(const RowBuffers& row, int x0, int x1, ColourCarry& carry,
                  NearestAnswers& answers) {
#ifdef TW_DIFFUSION_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return colourPixelsAvx2(row, x0, x1, carry, answers);
#endif
    colourPixelsBody(row, x0, x1, carry, answers);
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
    : grey_(grey), channels_(grey ? 1 : 4), width_(static_cast<int>(mapWidthTiles) * kTileSide),
      team_(team), answers_(grey ? nullptr : std::make_unique<NearestAnswers>(palette)),
      done_(new Progress[kTileSide]) {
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
        done_[static_cast<std::size_t>(k)].done.store(0, std::memory_order_relaxed);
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
    for (int spins = 0;
         done_[static_cast<std::size_t>(k)].done.load(std::memory_order_acquire) < count; ++spins) {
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
            if (x1 < width_) done_[ku].done.store(x1 - 1, std::memory_order_release);
        }
        std::int32_t* last =
            row.out + static_cast<std::size_t>(width_ - 1) * static_cast<std::size_t>(channels_);
        if (grey_)
            last[0] = grey.behind;
        else
            store(last, colour.behind);
        done_[ku].done.store(width_, std::memory_order_release);
        if (part == 0) heartbeat.beat();
    }
}

} // namespace tw
