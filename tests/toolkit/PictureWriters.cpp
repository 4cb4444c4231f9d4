/*
 * Builds test pictures in memory: JPEG and PNG through libjpeg and libpng, GIF and BMP byte by
 * byte. Every pixel value comes from sample, a deterministic function of position and channel.
 * That lets gifPixel, bmpPixel and hasTransparentColour recompute what a pixel was written as
 * without decoding the file. libjpeg and libpng errors abort the process through jpegFailed and
 * pngFailed, and Compressor and PngWriter free their library state when they leave scope. The GIF
 * path orders the rows, maps them to palette indices and LZW-packs them into sub-blocks. The BMP
 * path writes its headers with placeholders and patches sizes and offsets once the data is laid
 * out.
 */
#include "PictureWriters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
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
    // Mixes position and channel into a hash whose low 16 bits supply the noise. The same (x, y,
    // channel) always gives the same value.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^
                      static_cast<std::uint32_t>(y) * 0x85EBCA77u ^
                      static_cast<std::uint32_t>(channel + 1) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    // The smooth part runs from 0.5 to 0.95 and the noise from -0.1 to 0.1. After the shift and
    // scale, v spans about -0.07 to 0.84 before clamping, so low values clip to 0 and the highest
    // sample is about 0.84 of range.
    const double smooth = 0.5 + 0.25 * ((x * (channel + 2)) % 97 / 96.0) +
                          0.2 * ((y * (3 - channel % 3)) % 61 / 60.0);
    const double noise = (static_cast<double>(h & 0xFFFF) / 65535.0 - 0.5) * 0.2;
    double v = (smooth + noise - 0.45) * 1.4;
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    // Rounds into 0 .. range - 1; with range 256, v = 0.5 gives 128.
    return static_cast<std::uint32_t>(v * (range - 1) + 0.5);
}

// libjpeg's error_exit must not return, so the message is printed and the process stops. writeJpeg
// therefore never sees a failure.
[[noreturn]] void jpegFailed(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::fprintf(stderr, "test JPEG writer: %s\n", message);
    std::abort();
}

class Compressor {
  public:
    Compressor() {
        // The error manager has to be in place before jpeg_create_compress, as libjpeg requires.
        info.err = jpeg_std_error(&err);
        err.error_exit = jpegFailed;
        jpeg_create_compress(&info);
        // libjpeg allocates and grows buffer itself and sets size when compression finishes. The
        // destructor releases it with std::free.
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
    // Only the low byte of orientation is kept, as the first byte of the SHORT value.
    const std::uint8_t o = static_cast<std::uint8_t>(orientation);
    return {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, // header, IFD at 8
            1,    0,                                                 // one entry
            0x12, 0x01, 3,   0,   1, 0, 0,   0,   o,  0, 0, 0,       // orientation, SHORT x 1
            0,    0,    0,   0};                                     // no next IFD
}

// Installed as libpng's error function. Aborting keeps control from returning into the writer
// after a failure.
[[noreturn]] void pngFailed(png_structp, png_const_charp message) {
    std::fprintf(stderr, "test PNG writer: %s\n", message);
    std::abort();
}

// The write callback: libpng hands over each piece of output, and it is appended to the Bytes
// given to png_set_write_fn.
void pngAppend(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output already sits in memory, so a flush has nothing to do.
void pngFlush(png_structp) {}

// Owns a libpng write struct and its info struct; both are destroyed together when the writer
// leaves scope.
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

// Samples per pixel as writePng lays out its rows. A palette pixel is one index, and the default
// case covers RGBA.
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
    // Stays 3 for YCbCr and Rgb, whose input is RGB either way.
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
    // jpeg_set_defaults resets the colour space, sampling and quantisation tables, so it must run
    // before the lines below change them.
    jpeg_set_defaults(&info);
    // With the defaults, RGB input becomes YCbCr in the file. Rgb keeps RGB, and Ycck converts the
    // CMYK input to YCCK.
    if (o.colour == JpegColour::Rgb) jpeg_set_colorspace(&info, JCS_RGB);
    if (o.colour == JpegColour::Ycck) jpeg_set_colorspace(&info, JCS_YCCK);
    if (o.colour == JpegColour::YCbCr || o.colour == JpegColour::Ycck) {
        // Only luma's factors change; the chroma components keep their defaults, so the ratio set
        // here is luma against each chroma plane.
        info.comp_info[0].h_samp_factor = o.lumaH;
        info.comp_info[0].v_samp_factor = o.lumaV;
    }
    jpeg_set_quality(&info, o.quality, TRUE);
    if (o.progressive) jpeg_simple_progression(&info);
    info.arith_code = o.arithmetic ? TRUE : FALSE;
    // 0 means no restart markers; n puts one after every n rows of MCUs.
    info.restart_in_rows = o.restartRows;
    jpeg_start_compress(&info, TRUE);
    // Markers go after jpeg_start_compress and before the first scanline, which this order keeps.
    // APP1 is the EXIF marker.
    if (o.exifOrientation > 0) {
        const std::vector<JOCTET> exif = exifBlock(o.exifOrientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    std::vector<JSAMPLE> row(static_cast<std::size_t>(o.width * components));
    // next_scanline advances by one with each jpeg_write_scanlines call, so y is the row being
    // written.
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        // Each component gets its own sample channel, so CMYK writes four independent planes.
        for (int x = 0; x < o.width; ++x)
            for (int ch = 0; ch < components; ++ch)
                row[static_cast<std::size_t>(x * components + ch)] =
                    static_cast<JSAMPLE>(sample(x, y, ch, 256));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the Compressor's destructor releases its buffer.
    return Bytes(c.buffer, c.buffer + c.size);
}

Bytes writePng(const PngOptions& o) {
    // everySample forces 256 x 256, so that 65536 pixels can hold each 16-bit value once, or each
    // 8-bit (x, y) pair once.
    const int width = o.everySample ? 256 : o.width;
    const int height = o.everySample ? 256 : o.height;
    const int channels = channelsOf(o.colourType);
    const bool palette = o.colourType == PNG_COLOR_TYPE_PALETTE;
    // Samples range over 0 .. 2^depth - 1; depth 16 gives range 65536.
    const std::uint32_t range = 1u << o.depth;
    // A palette with no size given gets 2^depth entries, for example 16 at depth 4.
    const int paletteSize = palette ? (o.paletteSize > 0 ? o.paletteSize : 1 << o.depth) : 0;

    Bytes out;
    PngWriter w;
    // Output goes through pngAppend into out instead of to a FILE.
    png_set_write_fn(w.png, &out, pngAppend, pngFlush);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 o.depth, o.colourType, o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        std::vector<png_color> colours(static_cast<std::size_t>(paletteSize));
        // Entry i takes the sample at (i, 7), one channel per colour component.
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
        // libpng would otherwise reject indices beyond the PLTE. An argument of 0 turns that check
        // off, so the out-of-range pixels below can be written.
        if (o.indicesPast > 0) png_set_check_for_invalid_index(w.png, 0);
    } else if (o.transparentColour) {
        // A colour that occurs in the picture: the sample at (3, 2).
        png_color_16 key{};
        // (In a 1-bit picture white, so that black and white both remain.)
        key.gray = static_cast<png_uint_16>(o.depth == 1 ? 1 : sample(3, 2, 0, range));
        // The key is a sample of the picture itself, so hasTransparentColour can find the pixels
        // that match it.
        key.red = static_cast<png_uint_16>(sample(3, 2, 0, range));
        key.green = static_cast<png_uint_16>(sample(3, 2, 1, range));
        key.blue = static_cast<png_uint_16>(sample(3, 2, 2, range));
        png_set_tRNS(w.png, w.info, nullptr, 0, &key);
    }
    // The packing and swap transforms below are set after the header is written and apply to the
    // rows passed to png_write_image.
    png_write_info(w.png, w.info);
    // Rows hold one sample per byte; packing squeezes them into depth-bit fields.
    if (o.depth < 8) png_set_packing(w.png);
    if (o.depth == 16) png_set_swap(w.png); // rows below hold 16-bit samples in host order

    const int bytesPerSample = o.depth == 16 ? 2 : 1;
    // Rows are built whole so png_write_image can take them all at once, which interlacing needs.
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(height));
    // Counts the out-of-range indices written so far, across all rows.
    int past = 0;
    for (int y = 0; y < height; ++y) {
        auto& row = rows[static_cast<std::size_t>(y)];
        row.resize(static_cast<std::size_t>(width * channels * bytesPerSample));
        for (int x = 0; x < width; ++x) {
            for (int ch = 0; ch < channels; ++ch) {
                std::uint32_t v = 0;
                if (palette) {
                    v = sample(x, y, 0, static_cast<std::uint32_t>(paletteSize));
                    // Out-of-range indices go at pixels where (x * 7 + y) % 11 == 0, the first
                    // indicesPast of them in row order. At depth 4 with 10 entries they cycle
                    // through 10 .. 15. None are made when the palette already fills all 256
                    // indices.
                    if (past < o.indicesPast && (x * 7 + y) % 11 == 0 && paletteSize < 256) {
                        v = static_cast<std::uint32_t>(paletteSize) +
                            static_cast<std::uint32_t>(past) % (range - paletteSize);
                        ++past;
                    }
                } else if (o.everySample && o.depth == 16) {
                    // Each 16-bit value once, a different arrangement in each channel.
                    const std::uint32_t index = static_cast<std::uint32_t>(y * 256 + x);
                    // Channel 0 counts up and channel 1 counts down. Every channel from the third
                    // on XORs the index with a fixed mask, which still maps 0 .. 65535 one to one.
                    v = ch == 0 ? index : ch == 1 ? 65535 - index : index ^ 0x5A5A;
                } else if (o.everySample) {
                    // 8-bit colour (x) against alpha (y): every pair once.
                    const bool alpha = ch == channels - 1;
                    // The last channel is alpha and takes y, and odd colour channels run
                    // backwards. For RGBA at (10, 3) the samples are 10, 245, 10 with alpha 3.
                    v = alpha ? static_cast<std::uint32_t>(y)
                              : static_cast<std::uint32_t>(ch % 2 ? 255 - x : x);
                } else {
                    v = sample(x, y, ch, range);
                }
                // Byte offset of sample ch of pixel x. With 3 channels at 16 bits, the green of
                // pixel 2 is at (2 * 3 + 1) * 2 = 14.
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
    // Pointers into rows, which stay alive until png_write_end returns.
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_write_image(w.png, pointers.data());
    png_write_end(w.png, nullptr);
    return out;
}

bool hasTransparentColour(const PngOptions& o, int x, int y) {
    // Only a grey or RGB key from writePng makes a pixel match; a palette's tRNS gives alphas per
    // entry instead.
    if (!o.transparentColour || o.colourType == PNG_COLOR_TYPE_PALETTE) return false;
    const std::uint32_t range = 1u << o.depth;
    // Mirrors the key that writePng stores: grey level 1 at depth 1, otherwise the sample at (3,
    // 2).
    if (o.colourType == PNG_COLOR_TYPE_GRAY)
        return sample(x, y, 0, range) == (o.depth == 1 ? 1 : sample(3, 2, 0, range));
    // A colour pixel matches only when all three of its channels equal those of the pixel at (3,
    // 2).
    for (int ch = 0; ch < 3; ++ch)
        if (sample(x, y, ch, range) != sample(3, 2, ch, range)) return false;
    return true;
}

} // namespace twtest

namespace twtest {
namespace {

// Little-endian, as GIF and BMP store integers; only the low 16 bits are kept.
void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Overwrites four bytes at offset at, little-endian, for sizes and offsets that are known only
// after later data is appended.
void set32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Packs the colour as 0xAARRGGBB with alpha 255.
std::uint32_t opaqueColour(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// --- GIF ---

int gifTableBits(int colours) {
    // Finds the smallest bits with 2^bits >= colours, at least 1: 256 colours give 8, 100 give 7
    // and 2 give 1.
    int bits = 1;
    while ((1 << bits) < colours)
        ++bits;
    return bits;
}

std::uint32_t gifIndex(const GifOptions& o, int x, int y) {
    // Indices run 0 .. colours - 1 and come from the scene's first channel.
    return sample(x, y, 0, static_cast<std::uint32_t>(o.colours));
}

// Palette entry index takes the scene's sample at (index, 3), one channel per component.
std::uint32_t gifColour(int index) {
    return opaqueColour(sample(index, 3, 0, 256), sample(index, 3, 1, 256),
                        sample(index, 3, 2, 256));
}

// LZW codes of variable width, packed from the low bits up.
class CodeWriter {
  public:
    void put(std::uint32_t code, int width) {
        // New code bits go above the bits still waiting, so codes are packed low bit first. put(5,
        // 3) then put(2, 3) leaves 21 in 6 bits, with no byte written yet.
        bits_ |= code << count_;
        count_ += width;
        while (count_ >= 8) {
            out.push_back(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void flush() {
        // Emits the remaining partial byte, with its unused high bits zero.
        if (count_ > 0) out.push_back(static_cast<std::uint8_t>(bits_));
        bits_ = 0;
        count_ = 0;
    }
    Bytes out;

  private:
    std::uint32_t bits_ = 0;
    int count_ = 0;
};

// GIF's LZW: a code for each new string, codes one bit wider whenever the table passes a
// power of two, a clear code when it is full.
Bytes lzw(const std::vector<std::uint8_t>& indices, int minimumCodeSize) {
    // The two codes just past the literal indices are reserved. With minimum size 8, clear is 256,
    // end is 257 and new strings start at 258.
    const std::uint32_t clear = 1u << minimumCodeSize;
    const std::uint32_t end = clear + 1;
    // Maps (prefix code, next index) to the code of that longer string. The key prefix << 8 |
    // index is unique because indices fit in 8 bits.
    std::map<std::uint32_t, std::uint32_t> table;
    std::uint32_t next = clear + 2;
    int width = minimumCodeSize + 1;
    CodeWriter w;
    w.put(clear, width);
    // prefix is the code of the longest string so far that is in the table; a single index is its
    // own code.
    std::uint32_t prefix = indices.front();
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const std::uint32_t key = prefix << 8 | indices[i];
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        // The string plus this index is new: the prefix is emitted, the longer string is added,
        // and matching starts again from the index alone.
        w.put(prefix, width);
        if (next < 4096) {
            table[key] = next++;
            // The width grows once next passes 2^width. At minimum size 8, adding code 512 makes
            // next 513 and the width 10.
            if (next > (1u << width) && width < 12) ++width;
        } else {
            // Once all 4096 codes are used, the table is reset instead of growing, and the clear
            // code tells the decoder to do the same.
            w.put(clear, width);
            table.clear();
            next = clear + 2;
            width = minimumCodeSize + 1;
        }
        prefix = indices[i];
    }
    // The last pending string and the end code finish the stream.
    w.put(prefix, width);
    w.put(end, width);
    w.flush();
    return w.out;
}

// --- BMP ---

int bmpColours(const BmpOptions& o) {
    // The palette size for indexed depths is 2^depth; it is 0 at 16 bits and above, where no
    // palette is written.
    return o.depth <= 8 ? 1 << o.depth : 0;
}

// Runs of equal indices on the left half of each row, a different index at every pixel on
// the right: run-length encoding then uses both of its modes.
std::uint32_t bmpIndex(const BmpOptions& o, int x, int y) {
    const int colours = bmpColours(o);
    // On the left half, x / 4 + y repeats each value for four pixels running; on the right half
    // the value steps by 7 per pixel. Both are taken modulo the palette size.
    const int v = x < o.width / 2 ? x / 4 + y : x * 7 + y * 3;
    return static_cast<std::uint32_t>(v % colours);
}

std::uint32_t bmpPaletteColour(int index) {
    return opaqueColour(static_cast<std::uint32_t>(index * 37 + 11) & 255,
                        static_cast<std::uint32_t>(index * 91 + 3) & 255,
                        static_cast<std::uint32_t>(index * 53 + 200) & 255);
}

// Encodes one row: runs of three or more equal pixels as (count, value), other stretches
// of three or more as they are (absolute mode, padded to an even number of bytes).
void rleRow(Bytes& out, const std::vector<std::uint8_t>& row, bool fourBits) {
    const std::size_t w = row.size();
    std::size_t x = 0;
    while (x < w) {
        std::size_t run = 1;
        while (x + run < w && row[x + run] == row[x] && run < 255)
            ++run;
        std::size_t literal = 0;
        // A literal stretch is sought only when the run is shorter than 3. It ends before the
        // first place where three equal values start, or at 255.
        if (run < 3) {
            while (x + literal < w && literal < 255 &&
                   !(x + literal + 2 < w && row[x + literal] == row[x + literal + 1] &&
                     row[x + literal] == row[x + literal + 2]))
                ++literal;
        }
        // Fewer than three literals cannot use absolute mode, because a count of 0 to 2 there is
        // an escape. They go out as a run of 1 or 2 instead.
        if (literal < 3) {
            const std::uint8_t v = row[x];
            out.push_back(static_cast<std::uint8_t>(run));
            // In 4-bit mode a run byte supplies two pixels, high nibble then low, so the value is
            // put in both nibbles.
            out.push_back(fourBits ? static_cast<std::uint8_t>(v << 4 | v) : v);
            x += run;
            continue;
        }
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(literal));
        std::size_t bytes = 0;
        // bytes counts the bytes written: two 4-bit pixels share one byte, high nibble first.
        for (std::size_t i = 0; i < literal; i += fourBits ? 2 : 1, ++bytes) {
            if (fourBits) {
                const std::uint8_t low = i + 1 < literal ? row[x + i + 1] : 0;
                out.push_back(static_cast<std::uint8_t>(row[x + i] << 4 | low));
            } else {
                out.push_back(row[x + i]);
            }
        }
        // Absolute data must end on a 16-bit boundary, hence the pad after an odd byte count.
        if (bytes & 1) out.push_back(0);
        x += literal;
    }
}

} // namespace

Bytes writeGif(const GifOptions& o) {
    const int tableBits = gifTableBits(o.colours);
    // GIF's LZW needs a minimum code size of at least 2, even for a 2-colour table of 1 bit.
    const int minimumCodeSize = std::max(2, tableBits);
    Bytes table;
    // The table always holds 2^tableBits entries, and those past colours are black: 100 colours
    // give 128 entries, 28 of them zeros.
    for (int i = 0; i < 1 << tableBits; ++i) {
        const std::uint32_t c = i < o.colours ? gifColour(i) : 0;
        table.push_back(static_cast<std::uint8_t>(c >> 16));
        table.push_back(static_cast<std::uint8_t>(c >> 8));
        table.push_back(static_cast<std::uint8_t>(c));
    }
    // Bit 7 marks that a colour table is present, and the low 3 bits give its size as 2^(n+1)
    // entries.
    const auto flags = static_cast<std::uint8_t>(0x80 | (tableBits - 1));
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    put16(out, static_cast<std::uint32_t>(o.width));
    put16(out, static_cast<std::uint32_t>(o.height));
    // In the screen descriptor the colour resolution, bits 4 to 6, is set to the same size. With
    // local colours the whole flag byte is 0.
    out.push_back(o.localColours ? 0 : static_cast<std::uint8_t>(flags | (tableBits - 1) << 4));
    out.push_back(0); // background
    out.push_back(0); // aspect
    if (!o.localColours) out.insert(out.end(), table.begin(), table.end());
    if (o.comment) {
        out.insert(out.end(), {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0});
    }
    if (o.transparent >= 0) { // a graphic control extension
        // Block size 4, flags 1 to turn on the transparent index, delay 0, the index, then the
        // terminator.
        out.insert(out.end(),
                   {0x21, 0xF9, 4, 1, 0, 0, static_cast<std::uint8_t>(o.transparent), 0});
    }
    // Image descriptor: position (0, 0), the full size, then the local-table and interlace flags.
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(o.width));
    put16(out, static_cast<std::uint32_t>(o.height));
    out.push_back(
        static_cast<std::uint8_t>((o.localColours ? flags : 0) | (o.interlaced ? 0x40 : 0)));
    if (o.localColours) out.insert(out.end(), table.begin(), table.end());

    // Interlaced rows go every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    std::vector<int> order;
    if (o.interlaced) {
        // For height 91 the order starts 0, 8, .., 88, then 4, 12, .., 84, then 2, 6, .., and ends
        // with the odd rows.
        for (auto [first, step] :
             {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = first; y < o.height; y += step)
                order.push_back(y);
    } else {
        for (int y = 0; y < o.height; ++y)
            order.push_back(y);
    }
    std::vector<std::uint8_t> indices;
    for (int y : order)
        for (int x = 0; x < o.width; ++x)
            indices.push_back(static_cast<std::uint8_t>(gifIndex(o, x, y)));
    // Indices go in the row order listed, so the interlaced layout is built here, not by the LZW
    // coder.
    const Bytes codes = lzw(indices, minimumCodeSize);
    out.push_back(static_cast<std::uint8_t>(minimumCodeSize));
    // Image data goes in sub-blocks of at most 255 bytes, each after its length byte. 600 bytes of
    // codes make blocks of 255, 255 and 90.
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                   codes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);    // the end of the image's data
    out.push_back(0x3B); // the end of the file
    return out;
}

std::uint32_t gifPixel(const GifOptions& o, int x, int y) {
    const std::uint32_t index = gifIndex(o, x, y);
    // A transparent index reads back as 0xFFFFFFFF, the same value as opaque white.
    return static_cast<int>(index) == o.transparent ? 0xFFFFFFFFu
                                                    : gifColour(static_cast<int>(index));
}

Bytes writeBmp(const BmpOptions& o) {
    // A 12-byte header is the OS/2 core layout, with 16-bit size fields and 3-byte palette
    // entries.
    const bool core = o.headerSize == 12;
    const bool rle = o.packing == BmpPacking::Rle;
    const bool fields = o.packing == BmpPacking::BitFields;
    const int colours = bmpColours(o);
    Bytes out{'B', 'M'};
    // Placeholders at offsets 2 and 10 are patched with set32 once the layout is known.
    put32(out, 0); // the file's size, below
    put32(out, 0);
    put32(out, 0); // the pixels' offset, below
    put32(out, static_cast<std::uint32_t>(o.headerSize));
    if (core) {
        put16(out, static_cast<std::uint32_t>(o.width));
        put16(out, static_cast<std::uint32_t>(o.height));
        put16(out, 1);
        put16(out, static_cast<std::uint32_t>(o.depth));
    } else {
        put32(out, static_cast<std::uint32_t>(o.width));
        // A negative height marks rows stored top to bottom.
        put32(out, static_cast<std::uint32_t>(o.topDown ? -o.height : o.height));
        put16(out, 1);
        put16(out, static_cast<std::uint32_t>(o.depth));
        // Compression: 1 is RLE8, 2 is RLE4, 3 is bit fields, 0 is none.
        put32(out, rle ? (o.depth == 8 ? 1 : 2) : fields ? 3 : 0);
        put32(out, 0);    // the pixels' size: may be 0 when not compressed
        put32(out, 2835); // 72 dpi
        put32(out, 2835);
        put32(out, 0); // every palette entry
        put32(out, 0);
    }
    std::uint32_t masks[4] = {0, 0, 0, 0};
    // 16-bit fields are 5-6-5. At 32 bits the masks pick bytes 2, 1 and 0 for red, green and blue,
    // and byte 3 for alpha when it is wanted.
    if (fields && o.depth == 16) masks[0] = 0xF800, masks[1] = 0x07E0, masks[2] = 0x001F;
    if (fields && o.depth == 32) {
        masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
        masks[3] = o.alpha ? 0xFF000000 : 0;
    }
    // Headers of 108 bytes or more hold four masks inside the header itself. A 40-byte header with
    // bit fields is followed by three masks.
    if (o.headerSize >= 108) {
        for (std::uint32_t m : masks)
            put32(out, m);
        put32(out, 0x73524742); // sRGB
        for (int i = 0; i < 9 + 3; ++i)
            put32(out, 0); // end points, gamma
        if (o.headerSize == 124)
            for (int i = 0; i < 4; ++i)
                put32(out, 0); // intent, profile, reserved
    } else if (fields) {
        for (int i = 0; i < 3; ++i)
            put32(out, masks[i]);
    }
    for (int i = 0; i < colours; ++i) {
        const std::uint32_t c = bmpPaletteColour(i);
        // Palette entries are stored blue, green, red, with a zero fourth byte except in the core
        // layout.
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        if (!core) out.push_back(0);
    }
    // The pixel data starts right after the palette.
    set32(out, 10, static_cast<std::uint32_t>(out.size()));

    const int width = o.alpha ? 256 : o.width;
    const int height = o.alpha ? 256 : o.height;
    // The alpha picture replaces the header's width and height, at offsets 18 and 22, with 256.
    if (o.alpha) {
        set32(out, 18, static_cast<std::uint32_t>(width));
        set32(out, 22, static_cast<std::uint32_t>(height));
    }
    // Rows are padded to a multiple of 4 bytes: 67 pixels at 24 bits need 201 bytes and are stored
    // in 204.
    const std::size_t stride = (static_cast<std::size_t>(width * o.depth) + 31) / 32 * 4;
    for (int i = 0; i < height; ++i) {
        // Bottom-up files store the last row first.
        const int y = o.topDown ? i : height - 1 - i;
        if (rle) {
            std::vector<std::uint8_t> row;
            for (int x = 0; x < o.width; ++x)
                row.push_back(static_cast<std::uint8_t>(bmpIndex(o, x, y)));
            rleRow(out, row, o.depth == 4);
            // Each RLE row ends with 0 0, and the last one with 0 1, the end of the bitmap.
            out.insert(out.end(), {0, static_cast<std::uint8_t>(i + 1 < o.height ? 0 : 1)});
            continue;
        }
        Bytes row(stride, 0);
        for (int x = 0; x < width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            if (o.depth <= 8) {
                const std::uint32_t v = bmpIndex(o, x, y);
                const std::size_t bit = ux * static_cast<std::size_t>(o.depth);
                // Pixels fill each byte from the high bits: at 4 bits, pixel 0 is the high nibble
                // and pixel 1 the low one.
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - o.depth - bit % 8));
                continue;
            }
            std::uint32_t r = sample(x, y, 0, 256), g = sample(x, y, 1, 256),
                          b = sample(x, y, 2, 256);
            // The alpha picture takes red from x and alpha from y, so every (red, alpha) pair
            // occurs once.
            if (o.alpha) {
                r = static_cast<std::uint32_t>(x);
                g = static_cast<std::uint32_t>(255 - x);
                b = static_cast<std::uint32_t>((x + y) & 255);
            }
            if (o.depth == 16) {
                // 5-6-5 with bit fields, otherwise 5-5-5 with the top bit clear; white is 0xFFFF
                // or 0x7FFF.
                const std::uint32_t v = fields ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                               : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                row[2 * ux] = static_cast<std::uint8_t>(v);
                row[2 * ux + 1] = static_cast<std::uint8_t>(v >> 8);
            } else {
                const std::size_t at = ux * static_cast<std::size_t>(o.depth / 8);
                // Bytes go blue, green, red; at 32 bits the fourth byte stays 0 unless alpha is
                // set.
                row[at] = static_cast<std::uint8_t>(b);
                row[at + 1] = static_cast<std::uint8_t>(g);
                row[at + 2] = static_cast<std::uint8_t>(r);
                if (o.alpha) row[at + 3] = static_cast<std::uint8_t>(y);
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    // The total size goes into the file header last.
    set32(out, 2, static_cast<std::uint32_t>(out.size()));
    return out;
}

std::uint32_t bmpPixel(const BmpOptions& o, int x, int y) {
    // Recomputes the colour writeBmp stores: a palette colour at 8 bits and under, otherwise the
    // scene's sample.
    if (o.depth <= 8) return bmpPaletteColour(static_cast<int>(bmpIndex(o, x, y)));
    const std::uint32_t r = sample(x, y, 0, 256), g = sample(x, y, 1, 256),
                        b = sample(x, y, 2, 256);
    if (o.depth == 16) {
        // As the reader widens them: each field shifted up to 8 bits.
        if (o.packing == BmpPacking::BitFields)
            return opaqueColour(r >> 3 << 3, g >> 2 << 2, b >> 3 << 3);
        // At 5 bits a channel keeps its top five bits: 200 stays 200, and 203 becomes 203 >> 3 <<
        // 3 = 200.
        return opaqueColour(r >> 3 << 3, g >> 3 << 3, b >> 3 << 3);
    }
    // 24 and 32 bits store the sample unchanged.
    return opaqueColour(r, g, b);
}

} // namespace twtest
