// Decoding speed of a large photo: djpeg and pngtopnm (libjpeg-turbo's and netpbm's
// programs), a plain libpng row loop, Qt's image reader as the loader used it, and
// loadPicture with and without huge pages. Every decoder runs in a fresh process, so
// each peak memory figure is its own.
//
//   decode_bench [--size N] [--dir FOLDER] [--runs N]
//
// The pictures are written once into FOLDER (default /tmp/tilewright-decode-bench) and
// reused while their size matches.
#include "PictureDecoding.h"
#include "PictureLoader.h"
#include "Pictures.h"

#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <csetjmp>
#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Wall seconds on the steady clock, which system clock changes do not affect.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plain libpng decode: rows as the file stores them, into one reused row buffer.
bool plainLibpng(const char* path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"),
                                                               &std::fclose);
    if (!file) return false;
    // With no error handlers given, libpng reports errors by jumping to png_jmpbuf, which is set
    // further down.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Destroys whatever was created on every return path, including a null info struct when its
    // creation failed.
    struct Release {
        png_structp& png;
        png_infop& info;
        ~Release() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    } release{png, info};
    if (!info) return false;
    std::vector<png_byte> row;
    // A libpng error while reading jumps back here, and the decode then counts as failed.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file.get());
    png_read_info(png, info);
    // Returns seven passes for an Adam7-interlaced file and one otherwise. Each pass reads every
    // row into the same buffer.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The buffer is sized only after update_info, so it fits the rows as libpng will deliver them.
    row.resize(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    return true;
}

// Runs one decoder in this process and prints its seconds.
int runOne(const std::string& method, const std::string& path) {
    const auto start = Clock::now();
    try {
        if (method == "libpng") {
            if (!plainLibpng(path.c_str())) return 1;
        } else if (method == "qt") {
            const QImage image = tw::toolkit::decoding::readWithQt(path);
        } else if (method == "loadPicture") {
            const QImage image = tw::toolkit::loadPicture(path);
        } else if (method == "loadPicture-small-pages") {
            const QImage image =
                tw::toolkit::decoding::decodePicture(path, {.hugePages = false}).image;
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%.6f\n", secondsSince(start));
    return 0;
}

struct Run {
    // A negative value marks a failed run, and report() and bestOf() test for it.
    double seconds = -1;
    long peakKb = 0;
};

// Runs `argv` as a child process with its standard output caught; the time is the
// child's own figure when it prints one, else the wall time around it.
Run runChild(const std::vector<std::string>& args, bool childTimes) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only our own children print their time. External tools get /dev/null, and their figure
        // is the wall time, process start included.
        dup2(childTimes ? fds[1] : open("/dev/null", O_WRONLY), STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // If exec fails, the child exits with 127, which the parent counts as a failed run.
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    // Reads until end of file, which comes once the child has closed its output, normally by
    // exiting.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 also returns the child's resource use. ru_maxrss is its peak resident size in
    // kilobytes, which is why each decoder gets a process of its own.
    wait4(pid, &status, 0, &usage);
    const double wall = secondsSince(start);
    // Death by signal or a non-zero exit yields the default Run, with seconds at -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    Run run;
    run.seconds = childTimes ? std::strtod(out.c_str(), nullptr) : wall;
    run.peakKb = usage.ru_maxrss;
    return run;
}

Run bestOf(int runs, const std::vector<std::string>& args, bool childTimes) {
    Run best;
    for (int i = 0; i < runs; ++i) {
        const Run r = runChild(args, childTimes);
        // The first failure ends the series and is returned as it is, so report() prints "failed".
        if (r.seconds < 0) return r;
        // The fastest run is kept along with its own peak memory.
        if (best.seconds < 0 || r.seconds < best.seconds) best = r;
    }
    return best;
}

void writePictures(int size, const fs::path& jpeg, const fs::path& png) {
    std::printf("writing the %d x %d picture as JPEG and PNG...\n", size, size);
    std::fflush(stdout);
    const auto side = static_cast<std::uint32_t>(size);
    const twtest::Picture24 p =
        twtest::bottomUp24(twtest::photoLike(static_cast<int>(side), static_cast<int>(side)));
    QImage image(size, size, QImage::Format_RGB888);
    for (int y = 0; y < size; ++y) {
        // The generator's rows go bottom up and hold blue, green, red.
        const std::uint8_t* in = p.rows.data() + static_cast<std::size_t>(size - 1 - y) * p.pitch;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < size; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    QImageWriter jpegWriter(QString::fromStdString(jpeg.string()), "jpeg");
    jpegWriter.setQuality(90); // libjpeg's default sampling: 4:2:0
    QImageWriter pngWriter(QString::fromStdString(png.string()), "png");
    if (!jpegWriter.write(image) || !pngWriter.write(image)) {
        std::fprintf(stderr, "cannot write the pictures\n");
        std::exit(1);
    }
}

void report(const char* name, const Run& r, double reference) {
    if (r.seconds < 0) {
        std::printf("  %-34s failed\n", name);
        return;
    }
    // The ratio is relative to the reference decoder, and the peak is converted from kilobytes to
    // megabytes.
    std::printf("  %-34s %7.3f s  %5.2fx  peak %6.0f MB\n", name, r.seconds, r.seconds / reference,
                static_cast<double>(r.peakKb) / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    // Child mode: the benchmark re-runs itself with "--run", the method and the file.
    if (argc == 4 && std::strcmp(argv[1], "--run") == 0) return runOne(argv[2], argv[3]);

    int size = 8032, runs = 3;
    fs::path dir = "/tmp/tilewright-decode-bench";
    // Options come in pairs. Unknown options, and a last option without a value, are ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0)
            size = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    // atoi yields 0 for text that is not a number, so a bad value fails this check.
    if (size < 16 || runs < 1) {
        std::fprintf(stderr, "usage: %s [--size N] [--dir FOLDER] [--runs N]\n", argv[0]);
        return 2;
    }
    fs::create_directories(dir);
    const std::string tag = std::to_string(size);
    const fs::path jpeg = dir / ("photo-" + tag + ".jpg");
    const fs::path png = dir / ("photo-" + tag + ".png");
    // The pictures are named by size, so those from an earlier run with the same size are reused.
    if (!fs::exists(jpeg) || !fs::exists(png)) writePictures(size, jpeg, png);

    // The running program's own file, so the children run exactly this binary.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto ours = [&](const char* method, const fs::path& file) {
        return bestOf(runs, {self, "--run", method, file.string()}, true);
    };
    std::printf("%d x %d photo-like picture, best of %d, each decoder in a process of its own\n",
                size, size, runs);

    std::printf("JPEG, quality 90, 4:2:0, %.1f MB:\n",
                static_cast<double>(fs::file_size(jpeg)) / 1e6);
    const Run djpeg = bestOf(runs, {"djpeg", "-outfile", "/dev/null", jpeg.string()}, false);
    // If djpeg failed, a reference of 1 makes the ratio column plain seconds instead of dividing
    // by -1.
    const double jpegReference = djpeg.seconds > 0 ? djpeg.seconds : 1;
    report("djpeg (whole process)", djpeg, jpegReference);
    report("Qt's reader, as the loader used it", ours("qt", jpeg), jpegReference);
    report("loadPicture", ours("loadPicture", jpeg), jpegReference);
    report("loadPicture without huge pages", ours("loadPicture-small-pages", jpeg), jpegReference);

    std::printf("PNG, RGB 8-bit, %.1f MB:\n", static_cast<double>(fs::file_size(png)) / 1e6);
    const Run libpng = ours("libpng", png);
    const double pngReference = libpng.seconds > 0 ? libpng.seconds : 1;
    report("plain libpng row loop", libpng, pngReference);
    // pngtopnm goes through a shell for its output redirection, with the path in single quotes.
    const std::string pipeline = "pngtopnm '" + png.string() + "' >/dev/null";
    report("pngtopnm (whole process)", bestOf(runs, {"sh", "-c", pipeline}, false), pngReference);
    report("Qt's reader, as the loader used it", ours("qt", png), pngReference);
    report("loadPicture", ours("loadPicture", png), pngReference);
    report("loadPicture without huge pages", ours("loadPicture-small-pages", png), pngReference);
    return 0;
}
