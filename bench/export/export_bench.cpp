// Times the export of a large map in each conversion mode and the plain per-pixel,
// per-tile export beside it, and measures peak memory above the decoded picture.
// Each measurement runs in a child process of its own, so peaks do not mix.
//
//   export_bench [--grids N] [--naive-rows R] [--folder DIR] [--lib DIR] [--modes LIST]
//                [--repeat N] [--save-bmp PICTURE.bmp]
//
// The plain export is timed over its first R grid rows (default 6) and extrapolated to
// all rows; those rows' tiles are compared with the fast export's file.
#include "KmExport.h"
#include "LoadedLibraries.h"
#include "NaiveExport.h"
#include "Pictures.h"
#include "TestFolders.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Command-line settings. Each grid is 32 pixels on a side, so the default 251 grids make a picture
// of 8032 x 8032 pixels.
struct Options {
    int grids = 251;
    int naiveRows = 6;
    // The exported file is written here, under a name with the process id, and removed once each
    // mode has been measured.
    std::string folder = fs::temp_directory_path().string();
    std::string lib;
    // A mode runs only when its full name appears somewhere in this text, so "grey,nearest" runs
    // those two modes and neither dithered one.
    std::string modes = "grey,nearest,dithered cpu,dithered gpu";
    std::string saveBmp; // only write the picture as a 24-bit BMP file, for the CLI
    int repeat = 3;      // the fastest of this many runs counts (the GPU mode runs once)
};

// The shared photo-like scene, as the decoded picture's 32-bit pixels.
std::vector<std::uint32_t> photoLike(int side) {
    return twtest::photoLike(side, side).pixels;
}

// Counts distinct colours by the low 24 bits of each pixel, ignoring alpha, with one flag bit per
// possible colour (2^24 bits, about 2 MiB).
std::size_t distinctColours(const std::vector<std::uint32_t>& pixels) {
    std::vector<bool> seen(std::size_t{1} << 24);
    std::size_t count = 0;
    for (const std::uint32_t p : pixels) {
        const auto k = p & 0xFFFFFF;
        if (!seen[k]) {
            seen[k] = true;
            ++count;
        }
    }
    return count;
}

// Returns the number after the first /proc/self/status line that starts with field, skipping the
// separator after the name; stol stops at the " kB" unit. Returns -1 when no line matches.
long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    return -1;
}

// Both kinds of progress callback go through tick and return true, so every call counts towards
// the gap figures.
class TimingProgress : public tw::ExportProgress {
  public:
    bool rowDone(std::size_t, std::size_t) override {
        tick();
        return true;
    }
    bool keepAlive() override {
        tick();
        return true;
    }
    // The first call records the delay since `last` as firstCall; each later call widens
    // longestGap with the time since the call before.
    void tick() {
        const auto now = Clock::now();
        if (calls > 0)
            longestGap = std::max(longestGap, now - last);
        else
            firstCall = now - last;
        last = now;
        ++calls;
    }
    // Set again by the caller to the export's start, so firstCall leaves out the time spent
    // building this object.
    Clock::time_point last = Clock::now();
    Clock::duration longestGap{}, firstCall{};
    long calls = 0;
};

// Crosses the pipe from child to parent as raw bytes, so it holds only plain numbers and a fixed
// char array. The naive run reuses calls as a 1/0 flag for matching tiles.
struct Result {
    double seconds = 0;
    double cpuSeconds = 0; // user + system time of all the child's threads
    double longestGapMs = 0;
    double firstCallMs = 0;
    long peakAboveKiB = 0;
    long calls = 0;
    int ok = 0;
    char error[200] = {};
};

// Runs `work` in a child process and returns what it filled in.
template <typename Work> Result inChild(Work work) {
    // A failed pipe returns a default Result whose ok is 0 and whose error is empty.
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    // Child branch. It works on its own copy of the parent's memory, so the picture is shared, and
    // memory the export allocates stays out of the parent.
    if (pid == 0) {
        ::close(fds[0]);
        Result r;
        // Writing 5 resets the peak resident size (VmHWM) to the current size, so the peak read
        // later covers only what happens after this point.
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        // The base already includes the inherited picture, so peakAboveKiB is growth above it.
        const long base = statusKiB("VmRSS:");
        try {
            work(r);
            r.ok = 1;
        } catch (const std::exception& e) {
            std::snprintf(r.error, sizeof r.error, "%s", e.what());
        }
        // Measured even when work threw, so a failed run still reports its peak.
        r.peakAboveKiB = statusKiB("VmHWM:") - base;
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // Seconds and microseconds are summed separately; a microsecond total above 1e6 is still
        // right once divided.
        r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // A short write exits with status 2, and the parent's short read then reports "child
        // died".
        if (::write(fds[1], &r, sizeof r) != sizeof r) _exit(2);
        // _exit ends the child without running destructors or flushing stdio buffers copied from
        // the parent.
        _exit(0);
    }
    ::close(fds[1]);
    Result r;
    // Fewer bytes arrive when the child ends before writing, for example on a crash; ok then stays
    // 0.
    if (::read(fds[0], &r, sizeof r) != sizeof r)
        std::snprintf(r.error, sizeof r.error, "child died");
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return r;
}

// Reads n bytes from byte offset `at` of the file. Used to pull the fast export's tiles for
// comparison with the plain export's.
tw::Bytes readRange(const std::string& path, std::size_t at, std::size_t n) {
    tw::Bytes b(n);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
    return b;
}

// A 24-bit bottom-up BMP file of the picture.
bool saveBmp(const std::string& path, const std::vector<std::uint32_t>& pixels, int side) {
    // BMP rows are padded to a multiple of 4 bytes. For example, side 10 gives 30 bytes of pixels
    // and a pitch of (30 + 3) / 4 * 4 = 32.
    const std::uint32_t pitch = (static_cast<std::uint32_t>(side) * 3 + 3) / 4 * 4;
    const std::uint32_t image = pitch * static_cast<std::uint32_t>(side);
    // A 14-byte file header followed by a 40-byte info header; put32 stores each field
    // little-endian.
    std::vector<std::uint8_t> header(54, 0);
    const auto put32 = [&header](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    // Total file size: header plus padded pixel rows.
    put32(2, 54 + image);
    // Offset of the pixel data, directly after the 54 header bytes.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(side));
    // A positive height marks the rows as stored bottom-up.
    put32(22, static_cast<std::uint32_t>(side));
    // One plane, 24 bits per pixel; the compression field stays 0, uncompressed.
    header[26] = 1;
    header[28] = 24;
    put32(34, image);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), 54);
    std::vector<char> row(pitch, 0);
    // The picture's last row goes first, because of the bottom-up order.
    for (int y = side - 1; y >= 0; --y) {
        for (int x = 0; x < side; ++x) {
            const std::uint32_t p =
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                       static_cast<std::size_t>(x)];
            // The pixel's low byte (blue) comes first, then green and red, as BMP stores each
            // pixel.
            row[static_cast<std::size_t>(3 * x)] = static_cast<char>(p);
            row[static_cast<std::size_t>(3 * x + 1)] = static_cast<char>(p >> 8);
            row[static_cast<std::size_t>(3 * x + 2)] = static_cast<char>(p >> 16);
        }
        out.write(row.data(), static_cast<std::streamsize>(pitch));
    }
    // False when any write failed, including opening the file.
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    // Options are taken in name/value pairs. An unknown name skips its value, and a last name with
    // no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--grids")
            opt.grids = std::atoi(argv[i + 1]);
        else if (a == "--naive-rows")
            opt.naiveRows = std::atoi(argv[i + 1]);
        else if (a == "--folder")
            opt.folder = argv[i + 1];
        else if (a == "--lib")
            opt.lib = argv[i + 1];
        else if (a == "--modes")
            opt.modes = argv[i + 1];
        else if (a == "--save-bmp")
            opt.saveBmp = argv[i + 1];
        else if (a == "--repeat")
            opt.repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    // Without --lib, libraries are looked for beside the program itself.
    if (opt.lib.empty()) opt.lib = fs::path(argv[0]).parent_path().string();
    const int side = opt.grids * 32;
    // Line buffering makes each result row appear as soon as it is printed, even into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const auto t0 = Clock::now();
    const std::vector<std::uint32_t> pixels = photoLike(side);
    // With --save-bmp only the picture is written; the exit status reports whether that worked.
    if (!opt.saveBmp.empty()) return saveBmp(opt.saveBmp, pixels, side) ? 0 : 1;
    const double genSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // 4 bytes a pixel. For example, 8032 x 8032 pixels gives 258,052,096 bytes, about 246 MiB.
    const double pictureMiB = static_cast<double>(pixels.size()) * 4 / (1 << 20);
    std::printf(
        "picture %d x %d (%.0f MiB, %zu distinct colours, made in %.1f s), map %d x %d grids, "
        "%u threads\n",
        side, side, pictureMiB, distinctColours(pixels), genSeconds, opt.grids, opt.grids,
        std::thread::hardware_concurrency());

    const std::shared_ptr<const tw::BuiltIns> builtIns =
        tw::loadBuiltIns(tw::resourcesInFolder(twtest::sourceFolder() + "/app/resources"));

    struct Mode {
        const char* name;
        tw::TileConversion conversion;
        tw::DitherDevice device;
    };
    // The two modes that do not dither leave the device at Auto.
    const Mode modes[] = {{"grey", tw::TileConversion::Grey, tw::DitherDevice::Auto},
                          {"nearest", tw::TileConversion::Nearest, tw::DitherDevice::Auto},
                          {"dithered cpu", tw::TileConversion::Dithered, tw::DitherDevice::Cpu},
                          {"dithered gpu", tw::TileConversion::Dithered, tw::DitherDevice::Gpu}};
    const double pixelCount = static_cast<double>(side) * side;
    const double tileCount = static_cast<double>(opt.grids) * opt.grids;

    std::printf("\n%-13s %8s %8s %8s %9s %9s %8s %9s | %8s %8s %7s %8s %s\n", "mode", "seconds",
                "cpu s", "Mpx/s", "tiles/s", "peak+MiB", "gap ms", "first ms", "naive s", "cpu s",
                "(rows)", "speedup", "same tiles");
    for (const Mode& mode : modes) {
        if (opt.modes.find(mode.name) == std::string::npos) continue;
        tw::ExportJob job;
        job.tiles.width = opt.grids;
        job.tiles.height = opt.grids;
        // The grey mode uses the grey palette; every other mode uses the highland palette.
        job.tiles.palette = mode.conversion == tw::TileConversion::Grey ? builtIns->GreyPalette
                                                                        : builtIns->HighlandPalette;
        job.tiles.conversion = mode.conversion;
        job.tiles.ditherDevice = mode.device;
        job.tiles.libraries = &tw::LoadedLibraries::inFolder(opt.lib);
        // The decoded picture is viewed in place, with a row step of side * 4 bytes.
        job.tiles.picture = {reinterpret_cast<const std::uint8_t*>(pixels.data()), side, side,
                             static_cast<std::ptrdiff_t>(side) * 4};
        job.settings.width = opt.grids;
        job.settings.height = opt.grids;
        job.builtIns = builtIns;
        // The process id in the name keeps runs in the same folder from overwriting each other's
        // file.
        const std::string target =
            opt.folder + "/export-bench-" + std::to_string(::getpid()) + ".km";

        // Every run exports in a child of its own, so its peak memory and CPU time are its own.
        const auto exportOnce = [&] {
            return inChild([&](Result& r) {
                TimingProgress progress;
                const auto start = Clock::now();
                progress.last = start;
                tw::exportFiles(job, {target, {}}, progress);
                r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
                r.longestGapMs =
                    std::chrono::duration<double, std::milli>(progress.longestGap).count();
                r.firstCallMs =
                    std::chrono::duration<double, std::milli>(progress.firstCall).count();
                r.calls = progress.calls;
            });
        };
        // Other work on the machine only ever slows a run down: keep the fastest.
        Result fast = exportOnce();
        // GPU mode runs once; a failed first run stops the repeats.
        const int runs = mode.device == tw::DitherDevice::Gpu ? 1 : opt.repeat;
        for (int run = 1; run < runs && fast.ok; ++run) {
            const Result again = exportOnce();
            // A failed repeat is dropped, and only a faster run replaces the best.
            if (again.ok && again.seconds < fast.seconds) fast = again;
        }
        if (!fast.ok) {
            std::printf("%-13s failed: %s\n", mode.name, fast.error);
            continue;
        }

        // No more rows are measured than the map has.
        const int rows = std::min(opt.naiveRows, opt.grids);
        // Tile 1 follows the header, the cells, the custom template, BMIF, BITS and tile 0.
        const std::size_t cells =
            5 * static_cast<std::size_t>(opt.grids + 4) * static_cast<std::size_t>(opt.grids + 4);
        // With 251 grids, tile 1 starts at 15 + 325,125 + 142 + 4 + 40 + 1024 + 8 + 1024 = 327,382
        // bytes.
        const std::size_t tile1 = 15 + cells + 142 + 4 + 40 + 1024 + 8 + 1024;
        // The plain export stretches the whole picture once, then converts row by row:
        // the stretch is timed whole, the rows measured are extrapolated to all rows.
        const Result naive = inChild([&](Result& r) {
            // With no rows to measure, nothing is timed and seconds stays 0.
            if (rows == 0) return;
            double stretch = 0;
            const auto start = Clock::now();
            const tw::Bytes tiles = twtest::naiveTiles(job, opt.lib, 0, rows, &stretch);
            const double measured = std::chrono::duration<double>(Clock::now() - start).count();
            // For example, 4 s measured with a 1 s stretch over 6 of 251 rows gives 1 + 3 * 251 /
            // 6 = 126.5 s.
            r.seconds = stretch + (measured - stretch) * opt.grids / rows;
            // Sets 1 when the plain tiles equal the same number of bytes of the fast export's file
            // read from tile1.
            r.calls = readRange(target, tile1, tiles.size()) == tiles ? 1 : 0;
        });
        std::error_code ignored;
        // Removed only after the naive child has read it for the comparison; a failure to remove
        // is ignored.
        fs::remove(target, ignored);

        // Speedup is naive seconds over fast seconds. The last column shows the naive child's
        // error, "yes" for matching tiles or "NO".
        std::printf("%-13s %8.2f %8.2f %8.1f %9.0f %9.1f %8.1f %9.1f | %8.1f %8.1f %7d %7.1fx %s\n",
                    mode.name, fast.seconds, fast.cpuSeconds, pixelCount / fast.seconds / 1e6,
                    tileCount / fast.seconds, static_cast<double>(fast.peakAboveKiB) / 1024,
                    fast.longestGapMs, fast.firstCallMs, naive.seconds, naive.cpuSeconds, rows,
                    naive.seconds / fast.seconds,
                    !naive.ok          ? naive.error
                    : naive.calls == 1 ? "yes"
                                       : "NO");
    }
    std::printf(
        "\npeak+MiB: peak resident memory of the export above the decoded picture.\n"
        "gap ms: longest time between two progress calls; first ms: start to first call.\n"
        "seconds: the fastest of the runs (wall clock); cpu s: processor time of that run.\n"
        "naive: the stretch timed whole, the conversion of the rows measured extrapolated\n"
        "to all rows (its cpu s covers the rows measured only); speedup on wall clock.\n");
    return 0;
}
