// The converted map as a PNG picture: 8-bit indexed colour, the 256 palette entries as its
// colour table, each pixel the index the KM file holds for it. The writer lays out the
// file itself (signature, IHDR, PLTE, IDAT, IEND, their CRCs) exactly as libpng lays it
// out for these settings, around a deflate it is given: zlib on the desktop, a port of
// zlib in a browser. Equal deflate streams give equal files.
#pragma once

#include "ByteSink.h"
#include "TileImage.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tw {

// The parameters of zlib's deflateInit2 (the method is always 8, deflate).
struct DeflateParameters {
    int level = 1;
    int windowBits = 15;
    int memLevel = 8;
    int strategy = 0; // Z_DEFAULT_STRATEGY
    bool operator==(const DeflateParameters&) const = default;
};

// Makes one zlib stream (header, deflate data, Adler-32) at a time.
class Deflate {
  public:
    virtual ~Deflate() = default;
    // Starts a new stream.
    virtual void begin(const DeflateParameters& parameters) = 0;
    // Compresses `size` bytes, handing the compressed bytes to `out` as they come; `last`
    // ends the stream. Throws tw::Error when the stream cannot be made.
    virtual void compress(const std::uint8_t* data, std::size_t size, bool last, ByteSink& out) = 0;
};

// The parameters libpng 1.6 gives zlib for the pixels of a picture whose rows, each with
// its filter byte, add up to `filteredBytes`: level 1, no row filter and so the default
// strategy, memLevel 8, and a window of 2^15 bytes made smaller while the data and zlib's
// 262 bytes of lookahead fit in half of it (png_deflate_claim).
DeflateParameters pngDeflateParameters(std::uint64_t filteredBytes);

// The CRC-32 of PNG chunks and zlib's crc32(): `crc` continued over `size` bytes.
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// Writes `image` as a PNG file to `out`: colour type palette, bit depth 8, a colour table
// of all 256 entries of image.palette() (red, green, blue), pixel (x, y) = index at
// (x, y), rows unfiltered, compressed by `deflate` with pngDeflateParameters(). An encoder
// or sink failure is a tw::Error. `between` (when given) is called between rows, often,
// and may throw to stop the writing (ExportAbandoned, say).
void writeIndexedPng(ByteSink& out, const TileImage& image, Deflate& deflate,
                     const std::function<void()>& between = {});

// The same with zlib (ZlibDeflate.h); not in builds without zlib (WebAssembly).
void writeIndexedPng(ByteSink& out, const TileImage& image,
                     const std::function<void()>& between = {});

} // namespace tw
