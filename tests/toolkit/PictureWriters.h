// Small JPEG and PNG files for the loader tests, written with libjpeg and libpng in every
// layout the loader must read: sampling, progressive scans, CMYK, EXIF orientation, each
// PNG colour type and depth, transparency, interlacing. GIF and BMP files, written here
// byte by byte, for the formats Qt's reader reads.
#pragma once

#include "Files.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace twtest {

enum class JpegColour { YCbCr, Grey, Rgb, Cmyk, Ycck };

struct JpegOptions {
    int width = 173; // not a multiple of the 16-pixel blocks: partial blocks at the edges
    int height = 91;
    JpegColour colour = JpegColour::YCbCr;
    int lumaH = 2, lumaV = 2; // sampling of luma against chroma: 2 x 2 is 4:2:0
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    int quality = 90;
    int exifOrientation = 0; // 0: no EXIF block
};

Bytes writeJpeg(const JpegOptions& options);

struct PngOptions {
    int width = 67;
    int height = 45;
    int colourType = 2; // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int depth = 8;
    bool interlaced = false;
    bool transparentColour = false; // a tRNS chunk: a grey level or RGB colour, or palette alphas
    int paletteSize = 0;            // palette entries; 0: 2^depth
    int indicesPast = 0;            // this many pixels use indices past the palette
    bool everySample = false;       // 256 x 256 pixels holding each 16-bit value once (or
                                    // each (value, alpha) pair of 8-bit RGBA once)
};

Bytes writePng(const PngOptions& options);

// Whether the pixel at (x, y) of writePng(options) has the transparent colour.
bool hasTransparentColour(const PngOptions& options, int x, int y);

struct GifOptions {
    int width = 173; // enough pixels to fill the LZW table: the codes grow to 12 bits
    int height = 91;
    int colours = 256;         // 2 .. 256
    bool localColours = false; // the colours with the image instead of the whole file
    bool interlaced = false;
    int transparent = -1; // an index shown transparent, or -1
    bool comment = false; // a comment extension before the image
};

Bytes writeGif(const GifOptions& options);

// The colour of the pixel at (x, y) of writeGif(options), transparent ones white.
std::uint32_t gifPixel(const GifOptions& options, int x, int y);

enum class BmpPacking { Rgb, Rle, BitFields };

struct BmpOptions {
    int width = 67;
    int height = 45;
    int depth = 24; // 1, 4, 8 (palette), 16 (5-5-5, or 5-6-5 with bit fields), 24, 32
    BmpPacking packing = BmpPacking::Rgb; // Rle at 4 and 8 bits
    bool topDown = false;
    int headerSize = 40; // 12 (OS/2), 40, 108 or 124
    // At 32 bits with bit fields and a header of 108 bytes or more: an alpha channel, and
    // 256 x 256 pixels holding each pair of an 8-bit value and an alpha once.
    bool alpha = false;
};

Bytes writeBmp(const BmpOptions& options);

// The colour of the pixel at (x, y) of writeBmp(options), 0xFFrrggbb (without alpha).
std::uint32_t bmpPixel(const BmpOptions& options, int x, int y);

} // namespace twtest
