/*
 * Produces the tiles and KM file of an export done the plain way, for comparison with the fast
 * pipeline. naiveTiles stretches the whole picture at once through the gdi layer onto one
 * bottom-up 32-bit surface, copies each 32x32 tile out line by line, and converts it to palette
 * indices by grey averaging, NearestPaletteIndex, or dithering. CPU dithering calls the library's
 * exported DitherPixel once per pixel; any other device makes one DitherContext call per tile.
 * naiveExport gives all grid rows' tiles to a KmWriter that writes into memory.
 */
#include "NaiveExport.h"

#include "DitherContext.h"
#include "LoadedLibraries.h"
#include "SharedLibrary.h"
#include "TileConversion.h"
#include "gdi.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace twtest {
namespace {

// These deleters release the device contexts and bitmaps on every path out, exceptions included.
struct DcDelete {
    void operator()(TwDeviceContext* dc) const { DeleteDC(dc); }
};
struct BitmapDelete {
    void operator()(TwBitmap* b) const { DeleteObject(b); }
};
using Dc = std::unique_ptr<TwDeviceContext, DcDelete>;
using Bitmap = std::unique_ptr<TwBitmap, BitmapDelete>;

BITMAPINFOHEADER header32(int width, int height) {
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    return h;
}

// Collects everything the writer emits in one growing vector.
class MemorySink : public tw::ByteSink {
  public:
    void write(const std::uint8_t* data, std::size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
    }
    tw::Bytes bytes;
};

} // namespace

tw::Bytes naiveTiles(const tw::ExportJob& job, const std::string& libraryFolder, int firstRow,
                     int lastRow, double* stretchSeconds) {
    const auto start = std::chrono::steady_clock::now();
    const int w = job.tiles.width, h = job.tiles.height;
    // Each grid cell becomes 32 by 32 pixels, so a 3 by 2 grid is stretched onto a 96 by 64
    // surface.
    const int W = w * 32, H = h * 32;
    const tw::bitmap::PixelView32& pic = job.tiles.picture;
    // The source bitmap is laid directly over these rows, so they must be packed: stride exactly
    // width * 4.
    if (pic.rowStride != static_cast<std::ptrdiff_t>(pic.width) * 4)
        throw std::invalid_argument("naive export needs a packed top-down picture");

    // The contexts go first at the end, so the bitmaps are no longer selected when deleted.
    BITMAPINFOHEADER srcHeader = header32(pic.width, -pic.height);
    // The negative height in srcHeader marks the picture's first row in memory as its top row.
    Bitmap src(CreateDIBSectionOver(&srcHeader, const_cast<std::uint8_t*>(pic.top)));
    BITMAPINFOHEADER dstHeader = header32(W, H); // bottom-up
    void* bits = nullptr;
    Bitmap dst(CreateDIBSection(nullptr, &dstHeader, DIB_RGB_COLORS, &bits, nullptr, 0));
    Dc srcDc(CreateCompatibleDC(nullptr)), dstDc(CreateCompatibleDC(nullptr));
    if (!srcDc || !dstDc || !src || !dst) throw std::runtime_error("no surface");
    SelectObject(srcDc.get(), src.get());
    SelectObject(dstDc.get(), dst.get());
    // Only a return value of exactly 1 counts as success.
    if (StretchBlt(dstDc.get(), 0, 0, W, H, srcDc.get(), 0, 0, pic.width, pic.height, SRCCOPY) != 1)
        throw std::runtime_error("stretch failed");
    const auto* surface = static_cast<const std::uint8_t*>(bits);
    // The time covers creating the surfaces and the stretch, not the conversion below.
    if (stretchSeconds != nullptr)
        *stretchSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Stays empty unless dithering runs on a device other than the CPU.
    std::optional<tw::DitherContext> context;
    // A CPU-mode context dithers pixel by pixel with DitherPixel: that loop itself is the
    // plain algorithm, taken straight from the library.
    using DitherPixelFn = std::uint8_t (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                           std::int32_t, const void*, std::int32_t);
    std::optional<tw::SharedLibrary> plain;
    DitherPixelFn ditherPixel = nullptr;
    if (job.tiles.conversion == tw::TileConversion::Dithered) {
        if (job.tiles.ditherDevice == tw::DitherDevice::Cpu) {
            // The library stays loaded as long as `plain` lives, which covers every call of
            // ditherPixel in the loop.
            plain.emplace(tw::libraryPath(libraryFolder, "Dither"));
            ditherPixel = plain->function<DitherPixelFn>("DitherPixel");
        } else {
            context.emplace(tw::LoadedLibraries::inFolder(libraryFolder).dither(),
                            job.tiles.ditherDevice);
        }
    }

    tw::Bytes out;
    // One tile's pixels: 32 lines of 128 bytes, 32 pixels of 4 bytes each.
    std::uint8_t colour[1024 * 4];
    std::uint8_t index[1024];
    for (int r = firstRow; r < lastRow; ++r) {
        for (int c = 0; c < w; ++c) {
            for (int k = 0; k < 32; ++k) {
                // The surface is bottom-up, so tile row k of grid row r lies at memory row H - 1 -
                // (r * 32 + k); with H = 64, r = 0 and k = 0 that is row 63.
                const int memoryRow = H - 1 - (r * 32 + k);
                // Tile column c starts 128 * c bytes into the surface row.
                std::memcpy(colour + 128 * k, surface + std::size_t(W) * 4 * memoryRow + 128 * c,
                            128);
            }
            switch (job.tiles.conversion) {
            case tw::TileConversion::Grey:
                for (int i = 0; i < 1024; ++i)
                    index[i] = static_cast<std::uint8_t>(
                        (colour[4 * i] + colour[4 * i + 1] + colour[4 * i + 2]) / 3);
                break;
            case tw::TileConversion::Nearest:
                for (int i = 0; i < 1024; ++i)
                    index[i] = tw::NearestPaletteIndex(colour[4 * i + 2], colour[4 * i + 1],
                                                       colour[4 * i], job.tiles.palette);
                break;
            case tw::TileConversion::Dithered:
                if (ditherPixel != nullptr) {
                    for (int i = 0; i < 1024; ++i)
                        index[i] = ditherPixel(i % 32, i / 32, colour[4 * i + 2], colour[4 * i + 1],
                                               colour[4 * i], job.tiles.palette.data(), 256);
                } else {
                    context->dither(32, 32, colour, job.tiles.palette.data(), 256, index);
                }
                break;
            case tw::TileConversion::Diffused:
            case tw::TileConversion::GreyDiffused:
                // Diffusion carries its error across tiles: it has no tile-by-tile form.
                throw std::invalid_argument("the plain export converts tile by tile");
            }
            // Tiles are appended in reading order, 1024 index bytes each, grid row after grid row.
            out.insert(out.end(), index, index + 1024);
        }
    }
    return out;
}

tw::Bytes naiveExport(const tw::ExportJob& job, const std::string& libraryFolder) {
    MemorySink sink;
    // The writer is given the map information first, then every tile in one call, then finish.
    tw::KmWriter writer(sink, tw::templatesOf(*job.builtIns));
    writer.begin(job.kmInfo());
    const tw::Bytes tiles = naiveTiles(job, libraryFolder, 0, job.tiles.height);
    // The tile count is the byte count divided by the size of one tile.
    writer.addTiles(tiles.data(), tiles.size() / tw::kTileBytes);
    writer.finish();
    return sink.bytes;
}

} // namespace twtest
