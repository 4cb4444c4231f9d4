// Picture quality and time of error diffusion beside ordered dithering and pngquant, on
// drawn test pictures of 2048 x 1536 pixels (a 64 x 48 grid map, one pixel per map
// pixel). Ordered dithering and diffusion use the adaptive palette exactly as the
// program makes it (the Octree library over the picture, bottom row first, 254 colours,
// 8 bits, entries 2 to 255; entry 0 dark red, entry 1 black); pngquant makes its own
// 256-colour palette and dithers with it. A last pair of scores is diffusion with
// pngquant's palette: the part of the difference that is the palette's. Scores are taken
// after a Gaussian blur of sigma 1 pixel on both pictures: PSNR over red, green and blue,
// and mean CIEDE2000.
//
//   quality_bench [--pngquant PROGRAM] [--folder DIR] [--save DIR]
//
// DIR of --folder holds the PNG files pngquant reads and writes (default: a folder in
// the system's temporary folder); --save also writes every picture and result there.
//
// Seconds: "palette" is the Octree palette, "ordered" and "diffusion" the conversion of
// the picture with it (in this process), "pngquant" the whole pngquant process run as
// `pngquant --force --output OUT.png IN.png` (its defaults: 256 colours, speed 4,
// Floyd-Steinberg dithering), reading and writing its PNG files included.
#include "DiffusedRows.h"
#include "Dither.h"
#include "Octree.h"
#include "RowConverters.h"
#include "Scenes.h"
#include "Scores.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quality::Picture;

// Every scene is drawn at this size, and colours() labels its output with it.
constexpr int kWidth = 2048, kHeight = 1536;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process exits with status 1, so callers, including the setjmp branches, never carry on after
// it.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "quality_bench: %s\n", message.c_str());
    std::exit(1);
}

// Writes 8-bit RGB.
void writePng(const fs::path& path, const Picture& picture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) fail("cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps back here on an error; fail then exits, so nothing is cleaned up.
    if (setjmp(png_jmpbuf(png))) fail("libpng failed writing " + path.string());
    png_init_io(png, file);
    // Compression level 1 trades file size for speed; these files only feed pngquant or are saved
    // for viewing.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // The 0xFF byte is dropped: red is bits 16..23, green bits 8..15, blue bits 0..7.
            const std::uint32_t p =
                picture.pixels[static_cast<std::size_t>(y) * std::size_t(picture.width) +
                               std::size_t(x)];
            row[3 * std::size_t(x)] = static_cast<png_byte>(p >> 16);
            row[3 * std::size_t(x) + 1] = static_cast<png_byte>(p >> 8);
            row[3 * std::size_t(x) + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Any PNG as 32-bit pixels (blue, green, red, 0xFF); a palette PNG's palette also goes to
// `palette` (blue, green, red, 0 entries; entries it lacks repeat its first).
Picture readPng(const fs::path& path, tw::Palette* palette = nullptr) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) fail("cannot read " + path.string());
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) fail("libpng failed reading " + path.string());
    png_init_io(png, file);
    png_read_info(png, info);
    png_colorp entries = nullptr;
    int count = 0;
    // The palette is filled only when asked for and when the file has a PLTE chunk; otherwise the
    // caller's palette is left as it was.
    if (palette != nullptr && png_get_PLTE(png, info, &entries, &count) != 0 && count > 0) {
        for (int j = 0; j < 256; ++j) {
            // Entries past the file's count repeat entry 0, so all 256 entries hold a colour the
            // file has.
            const png_color& c = entries[j < count ? j : 0];
            const std::size_t at = 4 * static_cast<std::size_t>(j);
            (*palette)[at] = c.blue;
            (*palette)[at + 1] = c.green;
            (*palette)[at + 2] = c.red;
            (*palette)[at + 3] = 0;
        }
    }
    // These transforms together make every row blue, green, red, 0xFF at 8 bits: palette and
    // low-bit grey are expanded, 16-bit samples cut to 8, alpha dropped, grey widened to RGB, the
    // order swapped to BGR, and a filler added after.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // The transforms must be set before this update, so the width and height read below match the
    // rows libpng writes.
    png_read_update_info(png, info);
    Picture picture{static_cast<int>(png_get_image_width(png, info)),
                    static_cast<int>(png_get_image_height(png, info)),
                    {}};
    picture.pixels.resize(std::size_t(picture.width) * std::size_t(picture.height));
    // The row pointers point straight into pixels, so libpng decodes in place at width × 4 bytes
    // per row.
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[std::size_t(y)] = reinterpret_cast<png_bytep>(
            picture.pixels.data() + std::size_t(y) * std::size_t(picture.width));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return picture;
}

// As the program's adaptive palette.
tw::Palette adaptivePalette(const Picture& picture) {
    // Value-initialising zeroes the first 8 bytes, entries 0 and 1, which the Octree call does not
    // fill.
    tw::Palette palette{};
    const auto* bottom =
        picture.pixels.data() + std::size_t(picture.height - 1) * std::size_t(picture.width);
    // Passing the bottom row with a stride of -4 × width makes the library read the picture bottom
    // row first. Its 254 colours go into entries 2 to 255, from byte 8 on.
    if (CreateOctreePaletteRGB8888(bottom, static_cast<std::uint32_t>(picture.width),
                                   static_cast<std::uint32_t>(picture.height), -4 * picture.width,
                                   254, 8, palette.data() + 8) == 0)
        fail("the Octree library made no palette");
    palette[2] = 88; // entry 0: blue 0, green 0, red 88; entry 1 black
    return palette;
}

// Index i maps to the entry at byte 4 × index, whose bytes are blue, green, red. The result is
// always labelled kWidth × kHeight, so indexes must hold that many pixels.
Picture colours(const std::vector<std::uint8_t>& indexes, const tw::Palette& palette) {
    Picture p{kWidth, kHeight, std::vector<std::uint32_t>(indexes.size())};
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const std::uint8_t* e = palette.data() + 4 * indexes[i];
        p.pixels[i] = 0xFF000000u | std::uint32_t{e[2]} << 16 | std::uint32_t{e[1]} << 8 | e[0];
    }
    return p;
}

// The whole picture goes through one Dither call.
std::vector<std::uint8_t> ordered(const Picture& picture, const tw::Palette& palette) {
    DitherGLState* context = CreateDitherContextEx(1);
    if (context == nullptr) fail("no CPU dither context");
    std::vector<std::uint8_t> indexes(picture.pixels.size());
    const int status = Dither(context, 32, picture.width, picture.height, picture.pixels.data(),
                              palette.data(), 256, indexes.data());
    // The context is destroyed before the status is checked, so a failing call still releases it.
    DestroyDitherGLContext(&context);
    if (status != 0) fail("Dither failed with status " + std::to_string(status));
    return indexes;
}

class NoProgress : public tw::ExportProgress {
  public:
    // It always returns true, so the conversion is never stopped.
    bool rowDone(std::size_t, std::size_t) override { return true; }
};

// The picture as the pipeline hands it over, grid row by grid row, its tiles put back
// in picture order.
std::vector<std::uint8_t> diffused(const Picture& picture, const tw::Palette& palette) {
    // These are grid counts; integer division drops any pixels past the last whole tile, and their
    // indexes stay 0.
    const std::size_t w = std::size_t(picture.width) / tw::kTileSide;
    const std::size_t h = std::size_t(picture.height) / tw::kTileSide;
    tw::WorkerTeam team;
    NoProgress progress;
    tw::Heartbeat heartbeat(progress);
    tw::DiffusedRows rows(palette, false, w, team);
    // tiles holds one grid row of tiles, reused for every row.
    std::vector<std::uint8_t> tiles(w * tw::kTileBytes), indexes(picture.pixels.size());
    for (std::size_t r = 0; r < h; ++r) {
        // Grid row r starts at pixel row r × kTileSide, and the band's stride is width × 4 bytes.
        const tw::Band band{reinterpret_cast<const std::uint8_t*>(picture.pixels.data()) +
                                r * tw::kTileSide * std::size_t(picture.width) * 4,
                            std::ptrdiff_t{picture.width} * 4, w};
        rows.convert(band, tiles.data(), heartbeat);
        // Row k of tile t goes back to picture row r × kTileSide + k, starting at column t ×
        // kTileSide.
        for (std::size_t t = 0; t < w; ++t)
            for (std::size_t k = 0; k < std::size_t(tw::kTileSide); ++k)
                std::memcpy(&indexes[(r * tw::kTileSide + k) * std::size_t(picture.width) +
                                     t * tw::kTileSide],
                            &tiles[t * tw::kTileBytes + k * tw::kTileSide], tw::kTileSide);
    }
    return indexes;
}

// The time runs from before fork to after waitpid, so it covers the whole child process.
double runPngquant(const std::string& program, const fs::path& in, const fs::path& out) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    // If exec fails, the child leaves with status 127, which the parent then reports as a failure.
    if (pid == 0) {
        ::execlp(program.c_str(), program.c_str(), "--force", "--output", out.c_str(), in.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // It fails when fork failed, the wait went wrong, the child ended by a signal, or the child
    // exited nonzero.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        fail(program + " failed on " + in.string());
    return secondsSince(start);
}

// Holds one scene's results: four score pairs and four timings in seconds.
struct Row {
    std::string name;
    quality::Scores ordered, diffusion, pngquant, diffusionPngquantPalette;
    double palette = 0, orderedSeconds = 0, diffusionSeconds = 0, pngquantSeconds = 0;
};

// The vector is taken by value, so sorting leaves the caller's untouched. An odd count gives the
// middle value; 4 values give the mean of the 2nd and 3rd.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string pngquant = "pngquant";
    fs::path folder = fs::temp_directory_path() / "tilewright-quality-bench";
    fs::path save;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Each option needs a value after it; an option given last without one falls through to
        // fail.
        if (i + 1 < argc && a == "--pngquant")
            pngquant = argv[++i];
        else if (i + 1 < argc && a == "--folder")
            folder = argv[++i];
        else if (i + 1 < argc && a == "--save")
            save = argv[++i];
        else
            fail("unknown argument " + a +
                 "; usage: quality_bench [--pngquant PROGRAM] [--folder DIR] [--save DIR]");
    }
    // The formula is checked before any work, so a wrong CIEDE2000 stops the run before pictures
    // are scored.
    if (!quality::ciede2000SelfCheck()) fail("the CIEDE2000 formula is off");
    fs::create_directories(folder);
    if (!save.empty()) fs::create_directories(save);

    std::vector<Row> rows;
    for (const quality::Scene& scene : quality::scenes()) {
        Row row;
        row.name = scene.name;
        const Picture picture = scene.draw(kWidth, kHeight);
        // The blurred original is made once and is the reference for all four comparisons.
        const quality::Blurred original = quality::blur(picture);

        auto start = Clock::now();
        const tw::Palette palette = adaptivePalette(picture);
        // The palette is timed on its own; the ordered and diffusion timings below leave it out.
        row.palette = secondsSince(start);

        start = Clock::now();
        // The timed part includes mapping the indexes back to colours, and so does the diffusion
        // timing, so the two stay comparable.
        const Picture orderedPicture = colours(ordered(picture, palette), palette);
        row.orderedSeconds = secondsSince(start);
        row.ordered = quality::compare(original, quality::blur(orderedPicture));

        start = Clock::now();
        const Picture diffusedPicture = colours(diffused(picture, palette), palette);
        row.diffusionSeconds = secondsSince(start);
        row.diffusion = quality::compare(original, quality::blur(diffusedPicture));

        // Scenes are numbered from 1 in the order scenes() returns them.
        const std::string stem = "scene-" + std::to_string(rows.size() + 1);
        const fs::path in = folder / (stem + ".png"), out = folder / (stem + "-pngquant.png");
        writePng(in, picture);
        // Writing the input PNG happens before this call and is not timed; pngquant's own decode
        // and encode are timed.
        row.pngquantSeconds = runPngquant(pngquant, in, out);
        tw::Palette pngquantPalette{};
        const Picture quantized = readPng(out, &pngquantPalette);
        // The scores read both pictures at the original's size, so a different size stops the run.
        if (quantized.width != kWidth || quantized.height != kHeight)
            fail("pngquant's picture has another size");
        row.pngquant = quality::compare(original, quality::blur(quantized));
        // Diffusion with pngquant's palette: how much of the difference is the palette.
        row.diffusionPngquantPalette = quality::compare(
            original, quality::blur(colours(diffused(picture, pngquantPalette), pngquantPalette)));

        // pngquant's output is copied as it is, not rewritten.
        if (!save.empty()) {
            writePng(save / (stem + "-original.png"), picture);
            writePng(save / (stem + "-ordered.png"), orderedPicture);
            writePng(save / (stem + "-diffusion.png"), diffusedPicture);
            fs::copy_file(out, save / (stem + "-pngquant.png"),
                          fs::copy_options::overwrite_existing);
        }
        rows.push_back(row);
    }

    std::printf("%d x %d pictures; scores after a Gaussian blur of sigma 1 pixel: PSNR in dB "
                "(higher is better), mean CIEDE2000 (lower is better).\n"
                "ordered and diffusion use the adaptive palette; the last pair is diffusion with "
                "pngquant's palette.\n\n",
                kWidth, kHeight);
    std::printf("%-19s %14s %14s %14s %14s   %s\n", "", "ordered", "diffusion", "pngquant",
                "diff.+pq pal.", "seconds");
    std::printf("%-19s", "picture");
    // Each pair prints " %7s %6s", 15 characters, 60 in all for four pairs.
    for (int i = 0; i < 4; ++i)
        std::printf(" %7s %6s", "PSNR", "dE00");
    std::printf("   %7s %7s %7s %8s\n", "palette", "ordered", "diffus.", "pngquant");
    auto scores = [](const quality::Scores& s) {
        std::printf(" %7.2f %6.3f", s.psnr, s.ciede2000);
    };
    for (const Row& r : rows) {
        std::printf("%-19s", r.name.c_str());
        // The order matches the column headers: ordered, diffusion, pngquant, then diffusion with
        // pngquant's palette.
        for (const auto* s : {&r.ordered, &r.diffusion, &r.pngquant, &r.diffusionPngquantPalette})
            scores(*s);
        std::printf("   %7.3f %7.3f %7.3f %8.3f\n", r.palette, r.orderedSeconds, r.diffusionSeconds,
                    r.pngquantSeconds);
    }
    // column collects one number per row through a callable, for median and sum.
    auto column = [&](auto field) {
        std::vector<double> v;
        for (const Row& r : rows)
            v.push_back(field(r));
        return v;
    };
    auto sum = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v)
            s += x;
        return s;
    };
    using Field = quality::Scores Row::*;
    // These are pointers to members, so r.*fields[i] picks one of a row's four Scores.
    const Field fields[] = {&Row::ordered, &Row::diffusion, &Row::pngquant,
                            &Row::diffusionPngquantPalette};
    double psnr[4], ciede[4];
    for (int i = 0; i < 4; ++i) {
        psnr[i] = median(column([&](const Row& r) { return (r.*fields[i]).psnr; }));
        ciede[i] = median(column([&](const Row& r) { return (r.*fields[i]).ciede2000; }));
    }
    std::printf("%-19s", "median");
    for (int i = 0; i < 4; ++i)
        scores({psnr[i], ciede[i]});
    std::printf("\n");
    const double palette = sum(column([](const Row& r) { return r.palette; }));
    const double orderedTotal = sum(column([](const Row& r) { return r.orderedSeconds; }));
    const double diffusionTotal = sum(column([](const Row& r) { return r.diffusionSeconds; }));
    const double pngquantTotal = sum(column([](const Row& r) { return r.pngquantSeconds; }));
    // The empty %59s after the space fills the 60 characters of the four score pairs, so the
    // totals line up under the seconds columns.
    std::printf("%-19s %59s   %7.3f %7.3f %7.3f %8.3f\n", "total", "", palette, orderedTotal,
                diffusionTotal, pngquantTotal);
    // This prints the PSNR difference (diffusion minus pngquant), the CIEDE2000 ratio, and
    // pngquant's total time over palette plus diffusion; 6 s against 2 s prints 3.0x.
    std::printf("\ndiffusion against pngquant: median PSNR %+.2f dB, median CIEDE2000 %.2fx "
                "pngquant's; the whole set (palette and diffusion) %.1fx as fast as pngquant\n",
                psnr[1] - psnr[2], ciede[1] / ciede[2], pngquantTotal / (palette + diffusionTotal));
    return 0;
}
