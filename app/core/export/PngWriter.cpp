#include "PngWriter.h"

#include "Error.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>

namespace tw {
namespace {

// What libpng's callbacks share with the writer. libpng reports errors by longjmp, so
// everything that lives across it is plain data, and C++ exceptions never cross libpng.
struct WriteState {
    ByteSink* out = nullptr;
    std::exception_ptr failure;
    char message[200] = {};
};

void writeData(png_structp png, png_bytep data, png_size_t size) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        state->out->write(data, size);
    } catch (...) {
        state->failure = std::current_exception();
        failed = true;
    }
    if (failed) png_error(png, "the file could not be written");
}

void flushData(png_structp) {}

void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    std::strncpy(state->message, message, sizeof state->message - 1);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Everything that libpng may jump out of; no object here has a destructor. `between` may
// throw: it is called here, never from inside libpng.
bool encode(png_structp png, png_infop info, const TileImage& image,
            const std::function<void()>& between) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    const Palette& palette = image.palette();
    for (int i = 0; i < 256; ++i)
        colours[i] = {palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]};
    png_set_PLTE(png, info, colours, 256);
    // Indexes of neighbouring pixels say nothing about each other: no row filter. The
    // fastest compression level writes the largest map in under a second; the higher ones
    // take half as long again for files only 5 % smaller.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y) {
        if (between && y % 32 == 0) between();
        png_write_row(png, image.row(y));
    }
    png_write_end(png, info);
    return true;
}

} // namespace

void writeIndexedPng(ByteSink& out, const TileImage& image, const std::function<void()>& between) {
    if (image.empty()) throw Error("There is no converted map to write as a picture.");
    WriteState state;
    state.out = &out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (png == nullptr) throw Error("Not enough memory to write the PNG picture.");
    png_infop info = png_create_info_struct(png);
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_write_struct(png, info); }
    } release{&png, &info};
    if (info == nullptr) throw Error("Not enough memory to write the PNG picture.");
    png_set_write_fn(png, &state, writeData, flushData);
    const bool encoded = encode(png, info, image, between);
    if (state.failure) std::rethrow_exception(state.failure);
    if (!encoded)
        throw Error(std::string("Could not write the PNG picture: ") + state.message + ".");
}

} // namespace tw
