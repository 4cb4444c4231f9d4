// Prints how much the process grows per create / dither / destroy cycle of a dither context:
// resident size and the C heap's bytes in use, after a warm-up, over a number of cycles.
//
//   dither_cycles [cycles=300] [flags=2] [keep]
//
// flags are CreateDitherContextEx's (1 CPU mode, 2 GPU mode); "keep" holds one more context
// of the same mode open for the whole run, so only what a single context owns comes and goes.
#include "Dither.h"
#include "DitherPictures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Resident size, threads and heap bytes in use, measured as the context tests measure them.
struct Figures {
    long residentKiB = 0;
    long threads = 0;
    long long heapBytes = 0;
};

Figures Measure() {
    const dither_test::ProcessFigures process = dither_test::ReadProcessFigures();
    return {process.residentKiB, process.threads, dither_test::HeapBytesInUse()};
}

} // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 300;
    const int flags = argc > 2 ? std::atoi(argv[2]) : 2;
    const bool keep = argc > 3 && std::strcmp(argv[3], "keep") == 0;

    // A 32 x 32 tile of a colour ramp and a grey palette.
    constexpr int kSide = 32;
    std::vector<std::uint8_t> tile(kSide * kSide * 4);
    for (std::size_t i = 0; i < tile.size(); ++i)
        tile[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> palette(256 * 4);
    for (int i = 0; i < 256; ++i)
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(CalcSize(kSide, 8, kSide)));

    DitherGLState* keeper = keep ? CreateDitherContextEx(flags) : nullptr;
    if (keep && keeper == nullptr) {
        std::fprintf(stderr, "no context of mode %d\n", flags);
        return 1;
    }
    auto cycle = [&] {
        DitherGLState* context = CreateDitherContextEx(flags);
        if (context == nullptr) return false;
        const int status =
            Dither(context, 32, kSide, kSide, tile.data(), palette.data(), 256, indices.data());
        DestroyDitherGLContext(&context);
        return status == 0;
    };
    for (int i = 0; i < 20; ++i) {
        if (!cycle()) {
            std::fprintf(stderr, "no context of mode %d\n", flags);
            return 1;
        }
    }
    // Growth that goes on cycle after cycle shows at every tenth of the run; a one-off rise
    // (caches, the allocator's high-water mark) shows once and stays.
    const Figures before = Measure();
    Figures after = before;
    for (int tenth = 1; tenth <= 10; ++tenth) {
        for (int i = cycles * (tenth - 1) / 10; i < cycles * tenth / 10; ++i)
            cycle();
        after = Measure();
        std::printf("  after %5d cycles: resident %+6ld KiB, heap in use %+8lld bytes\n",
                    cycles * tenth / 10, after.residentKiB - before.residentKiB,
                    after.heapBytes - before.heapBytes);
    }
    DestroyDitherGLContext(&keeper);

    const long resident = after.residentKiB - before.residentKiB;
    const long long heap = after.heapBytes - before.heapBytes;
    std::printf("mode %d%s, %d cycles: resident %ld -> %ld KiB (%+ld KiB, %+.2f KiB a cycle); "
                "heap in use %+lld bytes (%+.0f a cycle); threads %ld -> %ld\n",
                flags, keep ? " with a kept context" : "", cycles, before.residentKiB,
                after.residentKiB, resident, static_cast<double>(resident) / cycles, heap,
                static_cast<double>(heap) / cycles, before.threads, after.threads);
    return 0;
}
