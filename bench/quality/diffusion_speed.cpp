// Conversion time of a large map: error diffusion beside ordered dithering (the Dither
// library's CPU context, a grid row's tiles as one image per call) and the
// nearest colour, all on the same grid rows of the same picture with the same adaptive
// palette, in one run. Only the conversions are timed: the decode, the palette and the
// file are the same for every mode, so the whole export of a mode is the ordered export's
// time less the ordered conversion plus that mode's conversion.
//
//   diffusion_speed PICTURE [--runs N] [--threads LIST] [--diffusion-only]
//                   [--whole-ordered SECONDS]
//
// The map is the CLI's default size for the picture (pixels div 32, plus 1, at most 251
// grids a side); the fastest of N runs (default 3) counts for each mode. Diffusion runs
// with each thread count of LIST (digits; 0 is the pipeline's team, one thread per core;
// default "10"). Given the whole ordered export's seconds (tilewright-cli's process), it
// also prints the whole diffusion export that follows from them.
#include "DiffusedRows.h"
#include "Dither.h"
#include "Octree.h"
#include "PictureLoader.h"
#include "RowConverters.h"
#include "Stretch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class NoProgress : public tw::ExportProgress {
  public:
    bool rowDone(std::size_t, std::size_t) override { return true; }
};

// As the adaptive palette: entry 0 dark red, entry 1 black, the Octree colours behind.
tw::Palette adaptivePalette(const tw::bitmap::PixelView32& picture) {
    tw::Palette palette{};
    if (CreateOctreePaletteRGB8888(
            picture.row(picture.height - 1), static_cast<std::uint32_t>(picture.width),
            static_cast<std::uint32_t>(picture.height),
            static_cast<std::int32_t>(-picture.rowStride), 254, 8, palette.data() + 8) == 0) {
        std::fprintf(stderr, "the Octree library made no palette\n");
        std::exit(1);
    }
    palette[0] = palette[1] = palette[3] = 0;
    palette[2] = 88;
    std::memset(palette.data() + 4, 0, 4);
    return palette;
}

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Seconds {
    double wall = 0, cpu = 0; // cpu: all the process's threads together
};

// Seconds spent in `convert` over all grid rows; the bands are stretched (when the
// picture is not the map's size) outside the timed part.
Seconds timeRows(const tw::bitmap::PixelView32& picture, int w, int h,
                 const std::function<void(const tw::Band&, std::uint8_t*)>& convert,
                 std::vector<std::uint8_t>& tiles) {
    const tw::bitmap::Stretcher stretcher(picture, w * tw::kTileSide, h * tw::kTileSide);
    const bool unscaled = picture.width == w * tw::kTileSide && picture.height == h * tw::kTileSide;
    const std::ptrdiff_t stride = std::ptrdiff_t{w} * tw::kTileSide * 4;
    std::vector<std::uint8_t> band(unscaled ? 0 : static_cast<std::size_t>(stride) * tw::kTileSide);
    tiles.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * tw::kTileBytes, 0);
    Clock::duration spent{};
    double cpu = 0;
    for (int r = 0; r < h; ++r) {
        tw::Band rowBand{band.data(), stride, static_cast<std::size_t>(w)};
        if (unscaled)
            rowBand = {picture.top + picture.rowStride * r * tw::kTileSide, picture.rowStride,
                       static_cast<std::size_t>(w)};
        else
            stretcher.rows(r * tw::kTileSide, (r + 1) * tw::kTileSide, band.data(), stride);
        const auto start = Clock::now();
        const double cpuStart = cpuNow();
        convert(rowBand, tiles.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(w) *
                                            tw::kTileBytes);
        cpu += cpuNow() - cpuStart;
        spent += Clock::now() - start;
    }
    return {std::chrono::duration<double>(spent).count(), cpu};
}

} // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: diffusion_speed PICTURE [--runs N] [--threads LIST] "
                        "[--diffusion-only] [--whole-ordered SECONDS]\n";
    if (argc < 2) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const std::string path = argv[1];
    int runs = 3;
    // 0: the pipeline's team, one thread per core.
    std::vector<unsigned> threadCounts = {1, 0};
    bool diffusionOnly = false;
    double wholeOrdered = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc) {
            threadCounts.clear();
            for (const char* p = argv[++i]; *p != 0; ++p)
                if (*p >= '0' && *p <= '9') threadCounts.push_back(static_cast<unsigned>(*p - '0'));
        } else if (a == "--diffusion-only") {
            diffusionOnly = true;
        } else if (a == "--whole-ordered" && i + 1 < argc) {
            wholeOrdered = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "diffusion_speed: unknown argument %s\n%s", a.c_str(), usage);
            return 2;
        }
    }

    const QImage image = tw::toolkit::loadPicture(path);
    const tw::bitmap::PixelView32 picture{image.constBits(), image.width(), image.height(),
                                          static_cast<std::ptrdiff_t>(image.bytesPerLine())};
    const int w = std::min(251, picture.width / 32 + 1);
    const int h = std::min(251, picture.height / 32 + 1);
    const tw::Palette palette = adaptivePalette(picture);
    const double pixels = double(w) * double(h) * tw::kTileBytes;
    std::printf("%s: %d x %d pixels, map %d x %d grids (%.1f million pixels), adaptive palette, "
                "best of %d\n",
                path.c_str(), picture.width, picture.height, w, h, pixels / 1e6, runs);

    NoProgress progress;
    std::vector<std::uint8_t> tiles;
    auto best = [&](const std::function<Seconds()>& once) {
        Seconds b{1e30, 1e30};
        for (int i = 0; i < runs; ++i) {
            const Seconds s = once();
            b.wall = std::min(b.wall, s.wall);
            b.cpu = std::min(b.cpu, s.cpu);
        }
        return b;
    };
    std::printf("  %-36s %8s %8s %9s %10s\n", "conversion", "wall s", "cpu s", "ns/pixel",
                "x ordered");
    Seconds ordered{0, 0};
    auto report = [&](const std::string& name, Seconds s) {
        std::printf("  %-36s %8.3f %8.3f %9.1f", name.c_str(), s.wall, s.cpu,
                    s.wall * 1e9 / pixels);
        if (ordered.wall > 0) std::printf(" %10.2f", s.wall / ordered.wall);
        std::printf("\n");
    };

    if (!diffusionOnly) {
        ordered = best([&] {
            DitherGLState* context = CreateDitherContextEx(1);
            std::vector<std::uint8_t> run, indexes;
            const Seconds s = timeRows(
                picture, w, h,
                [&](const tw::Band& band, std::uint8_t* out) {
                    // As DitheredRows: the band's tiles as one image, one call.
                    const auto width = static_cast<std::int32_t>(band.tiles) * tw::kTileSide;
                    const std::size_t rowBytes = std::size_t(width) * 4;
                    run.resize(rowBytes * tw::kTileSide);
                    indexes.resize(std::size_t(width) * tw::kTileSide);
                    for (int k = 0; k < tw::kTileSide; ++k)
                        std::memcpy(run.data() + rowBytes * std::size_t(k), band.row(k), rowBytes);
                    Dither(context, 32, width, tw::kTileSide, run.data(), palette.data(), 256,
                           indexes.data());
                    for (std::size_t t = 0; t < band.tiles; ++t)
                        for (std::size_t k = 0; k < std::size_t(tw::kTileSide); ++k)
                            std::memcpy(out + t * tw::kTileBytes + k * tw::kTileSide,
                                        indexes.data() + std::size_t(width) * k + t * tw::kTileSide,
                                        tw::kTileSide);
                },
                tiles);
            DestroyDitherGLContext(&context);
            return s;
        });
        report("ordered (Dither, CPU context)", ordered);
        report("nearest colour", best([&] {
                   tw::WorkerTeam team;
                   tw::Heartbeat heartbeat(progress);
                   tw::NearestRows rows(team, palette);
                   return timeRows(
                       picture, w, h,
                       [&](const tw::Band& band, std::uint8_t* out) {
                           rows.convert(band, out, heartbeat);
                       },
                       tiles);
               }));
    }

    std::vector<std::uint8_t> firstTiles;
    Seconds pipelineTeam{0, 0};
    for (const unsigned threads : threadCounts) {
        tw::WorkerTeam team(threads);
        const Seconds s = best([&] {
            tw::Heartbeat heartbeat(progress);
            tw::DiffusedRows rows(palette, false, static_cast<std::size_t>(w), team);
            return timeRows(
                picture, w, h,
                [&](const tw::Band& band, std::uint8_t* out) {
                    rows.convert(band, out, heartbeat);
                },
                tiles);
        });
        std::string name = "diffusion, " + std::to_string(team.size()) + " thread" +
                           (team.size() > 1 ? "s" : "") + (threads == 0 ? " (one per core)" : "");
        if (firstTiles.empty())
            firstTiles = tiles;
        else if (tiles != firstTiles)
            name += " DIFFERENT TILES";
        if (threads == 0) pipelineTeam = s;
        report(name, s);
    }

    if (wholeOrdered > 0 && ordered.wall > 0 && pipelineTeam.wall > 0) {
        const double whole = wholeOrdered - ordered.wall + pipelineTeam.wall;
        std::printf("\nwhole export, ordered dithering (tilewright-cli, measured): %.3f s\n"
                    "whole export, diffusion (that less the ordered conversion plus the "
                    "diffusion with one thread per core): %.3f s = %.2fx ordered\n",
                    wholeOrdered, whole, whole / wholeOrdered);
    }
    return 0;
}
