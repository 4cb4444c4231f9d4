// PNG through libpng, the library Qt's PNG reader uses, with its own row loop: libpng
// writes each row into the picture and the row is turned into blue, green, red, 0xFF in
// place, with the colours Qt's reader and the loader give (8-bit scaling of 16-bit
// samples, grey levels, palettes, transparency shown on white).
#include "PictureDecoding.h"

#include "Error.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <png.h>

namespace tw::toolkit::decoding {
namespace {

// How the rows libpng writes become 32-bit pixels.
enum class Layout {
    Bgrx,      // libpng writes blue, green, red, 0xFF already
    Bgra,      // blue, green, red, alpha: shown on white in place
    GreyAlpha, // two bytes a pixel, grey and alpha
    Indexed,   // one byte a pixel, a palette index or grey level looked up in `colours`
};

struct Plan {
    Layout layout = Layout::Bgrx;
    bool packing = false; // samples of 1, 2 or 4 bits to one byte each
    bool scale16 = false; // 16-bit samples to 8 bits, rounded to nearest
    bool bgr = false;     // red and blue swapped
    bool filler = false;  // a 0xFF byte after each RGB pixel
    bool expand = false;  // tRNS turned into an alpha channel
    std::array<std::uint32_t, 256> colours{};
};

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

std::uint32_t opaque(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xFF000000u | r << 16 | g << 8 | b;
}

std::uint32_t shownOnWhite(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return opaque(onWhite(r, a), onWhite(g, a), onWhite(b, a));
}

// Owns libpng's reader; the input and the error message travel with it.
class Reader {
  public:
    explicit Reader(Input& in) : input(in) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
        if (png) info = png_create_info_struct(png);
        if (info) end = png_create_info_struct(png);
    }
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, end ? &end : nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool ready() const { return end != nullptr; }

    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    Input& input;
    bool readingEnd = false;
    char message[200] = {};
    std::string readError; // the system's reason when the file could not be read

  private:
    static void onError(png_structp png, png_const_charp text) {
        auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
        std::snprintf(reader->message, sizeof reader->message, "%s", text);
        png_longjmp(png, 1);
    }
    static void onWarning(png_structp, png_const_charp) {}
};

// Reads the next block of the input; false when the system could not read it, the
// reason in reader.readError.
bool refill(Reader& reader, std::size_t& available) {
    try {
        available = reader.input.refill();
        return true;
    } catch (const Error& e) {
        reader.readError = e.what();
        return false;
    }
}

void readBytes(png_structp png, png_bytep out, std::size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    Input& input = reader->input;
    std::size_t available = input.available();
    // Some writers leave out the CRC of the closing IEND chunk; Qt's reader reads such
    // files, and so does this one.
    if (reader->readingEnd && length == 4 && available < 4) {
        // png_error leaves by longjmp, so outside the handler.
        if (!refill(*reader, available)) png_error(png, "the system could not read the file");
        if (available < 4) { // the end of the picture
            static constexpr png_byte kEndCrc[4] = {0xAE, 0x42, 0x60, 0x82};
            std::memcpy(out, kEndCrc, 4);
            input.consume(available);
            return;
        }
    }
    while (length > 0) {
        if (available == 0) {
            if (!refill(*reader, available)) png_error(png, "the system could not read the file");
            if (available == 0) png_error(png, "the file ends before the picture does");
        }
        const std::size_t take = std::min(length, available);
        std::memcpy(out, input.data(), take);
        input.consume(take);
        available -= take;
        out += take;
        length -= take;
    }
}

// libpng's limits for the chunks it reads into memory: the size of a decompressed text or
// profile, or of an unknown chunk it keeps (libpng's own safe default), and how many text
// and unknown chunks it keeps. The reader below keeps none of those chunks; the limits
// back that up.
constexpr png_alloc_size_t kChunkLimit = 8'000'000;
constexpr png_uint_32 kChunkCountLimit = 64;

// The libpng calls, each behind setjmp: on an error they return false with the message
// in reader.message. No C++ object lives in these frames.
bool readHeader(Reader& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, readBytes);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
    // As Qt's reader: accept streams that declare too small a zlib window.
    png_set_option(r.png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
    png_set_chunk_malloc_max(r.png, kChunkLimit);
    png_set_chunk_cache_max(r.png, kChunkCountLimit);
    // Only IHDR, PLTE, tRNS, IDAT and IEND make the pixels: libpng reads past every other
    // chunk in small pieces, checking its CRC, and keeps none of it, so nothing is
    // allocated for it whatever length it claims (it would allocate and clear the claimed
    // length of a text chunk before reading it).
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(r.png, r.info);
    return true;
}

// Turns the row libpng wrote into 32-bit pixels. Rows that grow are rewritten from the
// right, so no byte is overwritten before it is read.
void finishRow(png_bytep row, png_uint_32 width, const Plan& plan) {
    switch (plan.layout) {
    case Layout::Bgrx:
        break;
    case Layout::Bgra:
        for (png_uint_32 x = 0; x < width; ++x, row += 4) {
            const std::uint32_t a = row[3];
            if (a == 0xFF) continue;
            row[0] = static_cast<png_byte>(onWhite(row[0], a));
            row[1] = static_cast<png_byte>(onWhite(row[1], a));
            row[2] = static_cast<png_byte>(onWhite(row[2], a));
            row[3] = 0xFF;
        }
        break;
    case Layout::GreyAlpha:
        for (png_uint_32 x = width; x-- > 0;) {
            const std::uint32_t v = onWhite(row[2 * x], row[2 * x + 1]);
            const std::uint32_t pixel = opaque(v, v, v);
            std::memcpy(row + 4 * std::size_t{x}, &pixel, 4);
        }
        break;
    case Layout::Indexed:
        for (png_uint_32 x = width; x-- > 0;)
            std::memcpy(row + 4 * std::size_t{x}, &plan.colours[row[x]], 4);
        break;
    }
}

bool readPixels(Reader& r, const Plan& plan, uchar* bits, qsizetype bytesPerLine) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    if (plan.packing) png_set_packing(r.png);
    if (plan.scale16) png_set_scale_16(r.png);
    if (plan.expand) png_set_expand(r.png);
    if (plan.bgr) png_set_bgr(r.png);
    if (plan.filler) png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) > static_cast<std::size_t>(bytesPerLine))
        png_error(r.png, "unexpected row size");
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    if (passes == 1) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_bytep row = bits + static_cast<qsizetype>(y) * bytesPerLine;
            png_read_row(r.png, row, nullptr);
            finishRow(row, width, plan);
        }
    } else {
        // Interlaced: libpng fills in each row over seven passes.
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(r.png, bits + static_cast<qsizetype>(y) * bytesPerLine, nullptr);
        for (png_uint_32 y = 0; y < height; ++y)
            finishRow(bits + static_cast<qsizetype>(y) * bytesPerLine, width, plan);
    }
    // The chunks after the pixels, through IEND, as Qt's reader reads them.
    r.readingEnd = true;
    png_read_end(r.png, r.end);
    return true;
}

// The conversion for this file, or nothing when Qt's reader should read it: 16-bit
// samples with an alpha channel, which Qt shows on white with 16-bit arithmetic of its
// own. (A 16-bit picture with a transparent colour is whole or clear at each pixel: white
// or the colour scaled to 8 bits, which this decoder gives.)
std::optional<Plan> planFor(png_structp png, png_infop info) {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    if (hasTrns) png_get_tRNS(png, info, &transAlpha, &transCount, &transColour);

    Plan plan;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: {
        if (depth == 16 && hasTrns) {
            // The transparent level becomes alpha 0 (white), the others scale to 8 bits.
            plan.layout = Layout::GreyAlpha;
            plan.expand = true;
            plan.scale16 = true;
            return plan;
        }
        // Levels 0 .. 2^depth - 1 spread over 0 .. 255; the transparent level is white.
        plan.layout = Layout::Indexed;
        plan.packing = depth < 8;
        plan.scale16 = depth == 16;
        const int levels = depth < 8 ? 1 << depth : 256;
        for (int v = 0; v < levels; ++v) {
            const auto g = static_cast<std::uint32_t>(v * 255 / (levels - 1));
            plan.colours[static_cast<std::size_t>(v)] = opaque(g, g, g);
        }
        if (transColour && transColour->gray < levels) plan.colours[transColour->gray] = kWhite;
        return plan;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (depth == 16) return std::nullopt;
        plan.layout = Layout::GreyAlpha;
        return plan;
    case PNG_COLOR_TYPE_PALETTE: {
        png_colorp palette = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &palette, &count) || count <= 0 || count > 256)
            return std::nullopt;
        plan.layout = Layout::Indexed;
        plan.packing = depth < 8;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t a = transAlpha && i < transCount ? transAlpha[i] : 0xFF;
            plan.colours[static_cast<std::size_t>(i)] =
                shownOnWhite(palette[i].red, palette[i].green, palette[i].blue, a);
        }
        // An index past the palette: Qt's reader makes it index 0, except in a 1-bit
        // picture, where it is a transparent colour of Qt's two-colour table.
        for (int i = count; i < 256; ++i)
            plan.colours[static_cast<std::size_t>(i)] = depth == 1 ? kWhite : plan.colours[0];
        return plan;
    }
    case PNG_COLOR_TYPE_RGB:
        plan.scale16 = depth == 16;
        plan.bgr = true;
        if (hasTrns) {
            plan.layout = Layout::Bgra;
            plan.expand = true;
        } else {
            plan.layout = Layout::Bgrx;
            plan.filler = true;
        }
        return plan;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (depth == 16) return std::nullopt;
        plan.layout = Layout::Bgra;
        plan.bgr = true;
        return plan;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QImage> decodePng(Input& input, PixelOptions options) {
    Reader r(input);
    const std::string& name = input.name();
    if (!r.ready()) throw Error("Could not read the picture " + name + ": not enough memory.");
    if (!readHeader(r)) {
        if (!r.readError.empty()) throw Error(r.readError);
        throw Error("Could not read the picture " + name + ": " + r.message + ".");
    }
    const std::optional<Plan> plan = planFor(r.png, r.info);
    if (!plan) return std::nullopt;
    QImage image =
        allocateRgb32(static_cast<int>(png_get_image_width(r.png, r.info)),
                      static_cast<int>(png_get_image_height(r.png, r.info)), name, options);
    input.commit();
    if (!readPixels(r, *plan, image.bits(), image.bytesPerLine())) {
        if (!r.readError.empty()) throw Error(r.readError);
        throw Error("Could not read the picture " + name + ": the file is damaged or cut short (" +
                    r.message + ").");
    }
    return image;
}

} // namespace tw::toolkit::decoding
