/*
 * Reads a PNG file with libpng and keeps its header fields, its PLTE entries and its packed rows
 * exactly as stored, since no transforms are requested. readStoredPng opens the file and owns the
 * libpng structs. readPngInto does all the reading inside a setjmp frame, so a libpng error comes
 * back as false. The caller then frees the structs and closes the file in either case.
 */
#include "StoredPng.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace twtest {
namespace {

// Reads rows into `out`; libpng jumps back here on an error. No destructors live here.
bool readPngInto(png_structp png, png_infop info, std::FILE* file, StoredPng* out,
                 std::vector<png_bytep>* rows) {
    // A libpng error longjmps back here. The vectors being filled belong to the caller, so nothing
    // is left half destroyed.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    out->colourType = png_get_color_type(png, info);
    out->bitDepth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0)
        for (int i = 0; i < count; ++i)
            out->colourTable.insert(out->colourTable.end(),
                                    {colours[i].red, colours[i].green, colours[i].blue});
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    out->pixels.resize(rowBytes * static_cast<std::size_t>(out->height));
    rows->resize(static_cast<std::size_t>(out->height));
    for (int y = 0; y < out->height; ++y)
        (*rows)[static_cast<std::size_t>(y)] = out->pixels.data() + rowBytes * y;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

} // namespace

StoredPng readStoredPng(const fs::path& path) {
    StoredPng out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened returns with read still false.
    if (file == nullptr) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    out.read = readPngInto(png, info, file, &out, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

} // namespace twtest
