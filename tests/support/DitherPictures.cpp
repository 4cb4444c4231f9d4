/*
 * Builds pictures and palettes for the dither tests, a per-pixel reference dither, and readings of
 * the process's resources. Picture keeps rows of blue, green, red bytes at 24 or 32 bits per
 * pixel. Every palette made here has 4 bytes per entry, in blue, green, red, zero order, as
 * written by MakePalette and read by PaintPaletteColours. DitherPixelByPixel calls DitherPixel
 * once per pixel to give indices to compare with. ReadProcessFigures reads Linux /proc, and
 * HeapBytesInUse reads the sanitizer's count or mallinfo2.
 */
#include "DitherPictures.h"

#include "Pictures.h"

#include "Dither.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count; GCC installs no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace dither_test {

std::vector<std::uint8_t> MakePalette(const std::vector<Rgb>& colours) {
    std::vector<std::uint8_t> bytes;
    for (const Rgb& c : colours) {
        bytes.push_back(static_cast<std::uint8_t>(c.blue));
        bytes.push_back(static_cast<std::uint8_t>(c.green));
        bytes.push_back(static_cast<std::uint8_t>(c.red));
        bytes.push_back(0);
    }
    return bytes;
}

// Every byte, row padding included, starts as the padding value, so padding that is never written
// keeps a known value.
Picture::Picture(int bpp, int w, int h, std::uint8_t padding)
    : bitsPerPixel(bpp), width(w), height(h),
      bytes(static_cast<std::size_t>(pitch() * h), padding) {}

void Picture::set(int x, int y, Rgb c) {
    std::uint8_t* p = pixel(x, y);
    p[0] = static_cast<std::uint8_t>(c.blue);
    p[1] = static_cast<std::uint8_t>(c.green);
    p[2] = static_cast<std::uint8_t>(c.red);
    if (bitsPerPixel == 32) p[3] = 0x5A; // ignored byte, deliberately not 0
}

Rgb Picture::at(int x, int y) const {
    const std::uint8_t* p = pixel(x, y);
    // Turns the stored blue, green, red bytes back into red, green, blue order.
    return {p[2], p[1], p[0]};
}

Picture Picture::converted(int bpp) const {
    // Only colours are copied; padding becomes 0xEE, and a 32-bit target gets 0x5A in each fourth
    // byte through set.
    Picture out(bpp, width, height, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.set(x, y, at(x, y));
    return out;
}

Picture PhotoLike(int bpp, int width, int height, std::uint32_t seed) {
    const std::vector<std::uint32_t> fields = twtest::smoothFields(width, height, seed);
    Picture picture(bpp, width, height, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each field packs red in bits 16-23, green in 8-15 and blue in 0-7.
            const std::uint32_t p = fields[static_cast<std::size_t>(y * width + x)];
            picture.set(x, y,
                        {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                         static_cast<int>(p & 0xFF)});
        }
    return picture;
}

std::vector<std::uint8_t> PaletteFrom(const Picture& picture, int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Rgb> colours;
    for (int i = 0; i < count; ++i) {
        // Positions may repeat, so the palette can hold the same colour twice; it always has count
        // entries.
        const int x = static_cast<int>(random() % static_cast<std::uint32_t>(picture.width));
        const int y = static_cast<int>(random() % static_cast<std::uint32_t>(picture.height));
        colours.push_back(picture.at(x, y));
    }
    return MakePalette(colours);
}

void PaintPaletteColours(Picture& picture, const std::vector<std::uint8_t>& palette, int step) {
    // n counts pixels in row order, and every step-th pixel takes the next entry, cycling: with
    // step 3, pixels 0, 3 and 6 get entries 0, 1 and 2.
    const int entries = static_cast<int>(palette.size() / 4);
    long n = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x, ++n) {
            if (n % step != 0) continue;
            const std::uint8_t* e = palette.data() + 4 * ((n / step) % entries);
            picture.set(x, y, {e[2], e[1], e[0]});
        }
    }
}

Indices::Indices(int w, int h, std::uint8_t fill)
    : width(w), height(h), bytes(static_cast<std::size_t>(pitch() * h), fill) {}

Indices DitherPixelByPixel(const Picture& picture, const std::vector<std::uint8_t>& palette,
                           int count) {
    Indices out(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgb c = picture.at(x, y);
            // One index byte per pixel, with rows pitch() bytes apart.
            out.bytes[static_cast<std::size_t>(out.pitch() * y + x)] =
                DitherPixel(x, y, c.red, c.green, c.blue, palette.data(), count);
        }
    }
    return out;
}

ProcessFigures ReadProcessFigures() {
    ProcessFigures figures;
    // Each value follows its label and is parsed by atol, which skips the leading blanks; memory
    // figures are given in kB.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) figures.threads = std::atol(line.c_str() + 8);
        if (line.rfind("VmRSS:", 0) == 0) figures.residentKiB = std::atol(line.c_str() + 6);
        if (line.rfind("VmSize:", 0) == 0) figures.virtualKiB = std::atol(line.c_str() + 7);
    }
    // Counts every directory entry, the . and .. entries included, so the figure is for comparing
    // readings rather than an exact file count.
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr)
            ++figures.openFiles;
        closedir(fds);
    }
    return figures;
}

// Under AddressSanitizer, allocations go through the sanitizer's allocator, so its own count is
// read; otherwise the in-use arena bytes are added to the mmapped block bytes.
long long HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<long long>(heap.uordblks + heap.hblkhd);
#endif
}

} // namespace dither_test
