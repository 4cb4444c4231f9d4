#include "PictureWriters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

namespace twtest {
namespace {

// A sample of a smooth, noisy test scene: gradients give the chroma upsampling and the
// IDCT something to do, the noise makes every pixel count.
std::uint32_t sample(int x, int y, int channel, std::uint32_t range) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^
                      static_cast<std::uint32_t>(y) * 0x85EBCA77u ^
                      static_cast<std::uint32_t>(channel + 1) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    const double smooth = 0.5 + 0.25 * ((x * (channel + 2)) % 97 / 96.0) +
                          0.2 * ((y * (3 - channel % 3)) % 61 / 60.0);
    const double noise = (static_cast<double>(h & 0xFFFF) / 65535.0 - 0.5) * 0.2;
    double v = (smooth + noise - 0.45) * 1.4;
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return static_cast<std::uint32_t>(v * (range - 1) + 0.5);
}

[[noreturn]] void jpegFailed(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::fprintf(stderr, "test JPEG writer: %s\n", message);
    std::abort();
}

class Compressor {
  public:
    Compressor() {
        info.err = jpeg_std_error(&err);
        err.error_exit = jpegFailed;
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &buffer, &size);
    }
    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// A TIFF block of one IFD holding only the orientation tag, little-endian.
std::vector<JOCTET> exifBlock(int orientation) {
    const std::uint8_t o = static_cast<std::uint8_t>(orientation);
    return {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, // header, IFD at 8
            1,    0,                                                 // one entry
            0x12, 0x01, 3,   0,   1, 0, 0,   0,   o,  0, 0, 0,       // orientation, SHORT x 1
            0,    0,    0,   0};                                     // no next IFD
}

[[noreturn]] void pngFailed(png_structp, png_const_charp message) {
    std::fprintf(stderr, "test PNG writer: %s\n", message);
    std::abort();
}

void pngAppend(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void pngFlush(png_structp) {}

class PngWriter {
  public:
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, nullptr);
        info = png_create_info_struct(png);
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

int channelsOf(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

} // namespace

Bytes writeJpeg(const JpegOptions& o) {
    Compressor c;
    jpeg_compress_struct& info = c.info;
    info.image_width = static_cast<JDIMENSION>(o.width);
    info.image_height = static_cast<JDIMENSION>(o.height);
    int components = 3;
    switch (o.colour) {
    case JpegColour::Grey:
        components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegColour::YCbCr:
    case JpegColour::Rgb:
        info.in_color_space = JCS_RGB;
        break;
    case JpegColour::Cmyk:
    case JpegColour::Ycck:
        components = 4;
        info.in_color_space = JCS_CMYK;
        break;
    }
    info.input_components = components;
    jpeg_set_defaults(&info);
    if (o.colour == JpegColour::Rgb) jpeg_set_colorspace(&info, JCS_RGB);
    if (o.colour == JpegColour::Ycck) jpeg_set_colorspace(&info, JCS_YCCK);
    if (o.colour == JpegColour::YCbCr || o.colour == JpegColour::Ycck) {
        info.comp_info[0].h_samp_factor = o.lumaH;
        info.comp_info[0].v_samp_factor = o.lumaV;
    }
    jpeg_set_quality(&info, o.quality, TRUE);
    if (o.progressive) jpeg_simple_progression(&info);
    info.arith_code = o.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = o.restartRows;
    jpeg_start_compress(&info, TRUE);
    if (o.exifOrientation > 0) {
        const std::vector<JOCTET> exif = exifBlock(o.exifOrientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    std::vector<JSAMPLE> row(static_cast<std::size_t>(o.width * components));
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < o.width; ++x)
            for (int ch = 0; ch < components; ++ch)
                row[static_cast<std::size_t>(x * components + ch)] =
                    static_cast<JSAMPLE>(sample(x, y, ch, 256));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    return Bytes(c.buffer, c.buffer + c.size);
}

Bytes writePng(const PngOptions& o) {
    const int width = o.everySample ? 256 : o.width;
    const int height = o.everySample ? 256 : o.height;
    const int channels = channelsOf(o.colourType);
    const bool palette = o.colourType == PNG_COLOR_TYPE_PALETTE;
    const std::uint32_t range = 1u << o.depth;
    const int paletteSize = palette ? (o.paletteSize > 0 ? o.paletteSize : 1 << o.depth) : 0;

    Bytes out;
    PngWriter w;
    png_set_write_fn(w.png, &out, pngAppend, pngFlush);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 o.depth, o.colourType, o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        std::vector<png_color> colours(static_cast<std::size_t>(paletteSize));
        for (int i = 0; i < paletteSize; ++i)
            colours[static_cast<std::size_t>(i)] = {static_cast<png_byte>(sample(i, 7, 0, 256)),
                                                    static_cast<png_byte>(sample(i, 7, 1, 256)),
                                                    static_cast<png_byte>(sample(i, 7, 2, 256))};
        png_set_PLTE(w.png, w.info, colours.data(), paletteSize);
        if (o.transparentColour) {
            // Graded alphas for the first entries, 0 and 255 among them.
            std::vector<png_byte> alphas(static_cast<std::size_t>((paletteSize + 1) / 2));
            for (std::size_t i = 0; i < alphas.size(); ++i)
                alphas[i] = static_cast<png_byte>(i == 0 ? 0 : i == 1 ? 255 : (i * 37) & 255);
            png_set_tRNS(w.png, w.info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        }
        if (o.indicesPast > 0) png_set_check_for_invalid_index(w.png, 0);
    } else if (o.transparentColour) {
        // A colour that occurs in the picture: the sample at (3, 2).
        png_color_16 key{};
        // (In a 1-bit picture white, so that black and white both remain.)
        key.gray = static_cast<png_uint_16>(o.depth == 1 ? 1 : sample(3, 2, 0, range));
        key.red = static_cast<png_uint_16>(sample(3, 2, 0, range));
        key.green = static_cast<png_uint_16>(sample(3, 2, 1, range));
        key.blue = static_cast<png_uint_16>(sample(3, 2, 2, range));
        png_set_tRNS(w.png, w.info, nullptr, 0, &key);
    }
    png_write_info(w.png, w.info);
    if (o.depth < 8) png_set_packing(w.png);
    if (o.depth == 16) png_set_swap(w.png); // rows below hold 16-bit samples in host order

    const int bytesPerSample = o.depth == 16 ? 2 : 1;
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(height));
    int past = 0;
    for (int y = 0; y < height; ++y) {
        auto& row = rows[static_cast<std::size_t>(y)];
        row.resize(static_cast<std::size_t>(width * channels * bytesPerSample));
        for (int x = 0; x < width; ++x) {
            for (int ch = 0; ch < channels; ++ch) {
                std::uint32_t v = 0;
                if (palette) {
                    v = sample(x, y, 0, static_cast<std::uint32_t>(paletteSize));
                    if (past < o.indicesPast && (x * 7 + y) % 11 == 0 && paletteSize < 256) {
                        v = static_cast<std::uint32_t>(paletteSize) +
                            static_cast<std::uint32_t>(past) % (range - paletteSize);
                        ++past;
                    }
                } else if (o.everySample && o.depth == 16) {
                    // Each 16-bit value once, a different arrangement in each channel.
                    const std::uint32_t index = static_cast<std::uint32_t>(y * 256 + x);
                    v = ch == 0 ? index : ch == 1 ? 65535 - index : index ^ 0x5A5A;
                } else if (o.everySample) {
                    // 8-bit colour (x) against alpha (y): every pair once.
                    const bool alpha = ch == channels - 1;
                    v = alpha ? static_cast<std::uint32_t>(y)
                              : static_cast<std::uint32_t>(ch % 2 ? 255 - x : x);
                } else {
                    v = sample(x, y, ch, range);
                }
                const std::size_t at =
                    static_cast<std::size_t>((x * channels + ch) * bytesPerSample);
                if (bytesPerSample == 2) {
                    const auto s = static_cast<std::uint16_t>(v);
                    std::memcpy(&row[at], &s, 2);
                } else {
                    row[at] = static_cast<png_byte>(v);
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_write_image(w.png, pointers.data());
    png_write_end(w.png, nullptr);
    return out;
}

bool hasTransparentColour(const PngOptions& o, int x, int y) {
    if (!o.transparentColour || o.colourType == PNG_COLOR_TYPE_PALETTE) return false;
    const std::uint32_t range = 1u << o.depth;
    if (o.colourType == PNG_COLOR_TYPE_GRAY)
        return sample(x, y, 0, range) == (o.depth == 1 ? 1 : sample(3, 2, 0, range));
    for (int ch = 0; ch < 3; ++ch)
        if (sample(x, y, ch, range) != sample(3, 2, ch, range)) return false;
    return true;
}

} // namespace twtest
