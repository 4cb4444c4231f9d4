// Writes the picture fuzzer's first corpus into FOLDER: small JPEG, PNG, GIF and BMP
// files in the layouts the decoder handles differently.
//   picture_seeds FOLDER
#include "PictureWriters.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace twtest;

// Writes each seed to FOLDER under its name and returns 0; with anything but exactly one argument
// it prints the usage line and returns 2 without writing.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    std::vector<std::pair<std::string, Bytes>> seeds;

    // Every JPEG seed is 24 x 16, so the seeds differ only in the one option each call sets; the
    // designated initialisers leave the other options at their defaults.
    const auto jpeg = [](JpegOptions o) {
        o.width = 24;
        o.height = 16;
        return writeJpeg(o);
    };
    seeds.emplace_back("baseline.jpg", jpeg({}));
    seeds.emplace_back("progressive.jpg", jpeg({.progressive = true}));
    seeds.emplace_back("restarts.jpg", jpeg({.restartRows = 1}));
    seeds.emplace_back("arithmetic.jpg", jpeg({.arithmetic = true}));
    seeds.emplace_back("grey.jpg", jpeg({.colour = JpegColour::Grey}));
    seeds.emplace_back("cmyk.jpg", jpeg({.colour = JpegColour::Cmyk}));
    seeds.emplace_back("turned.jpg", jpeg({.exifOrientation = 6}));

    // Every PNG seed is 19 x 13. The colour types are the PNG standard's numbers: 0 greyscale, 3
    // palette, 6 RGB with alpha, and the default when none is given.
    const auto png = [](PngOptions o) {
        o.width = 19;
        o.height = 13;
        return writePng(o);
    };
    seeds.emplace_back("rgb.png", png({}));
    seeds.emplace_back("rgba.png", png({.colourType = 6}));
    seeds.emplace_back("rgba16.png", png({.colourType = 6, .depth = 16})); // left to Qt
    seeds.emplace_back("grey2-trns.png",
                       png({.colourType = 0, .depth = 2, .transparentColour = true}));
    seeds.emplace_back("palette4-trns.png",
                       png({.colourType = 3, .depth = 4, .transparentColour = true}));
    seeds.emplace_back("interlaced.png", png({.interlaced = true}));

    // The second GIF turns on interlacing and sets a transparent index (3) as well, so the two
    // GIFs differ in several ways.
    seeds.emplace_back("colours4.gif", writeGif({.width = 21, .height = 14, .colours = 4}));
    seeds.emplace_back(
        "interlaced.gif",
        writeGif({.width = 21, .height = 14, .colours = 16, .interlaced = true, .transparent = 3}));

    seeds.emplace_back("rgb24.bmp", writeBmp({.width = 13, .height = 9}));
    seeds.emplace_back("palette8.bmp", writeBmp({.width = 13, .height = 9, .depth = 8}));
    seeds.emplace_back(
        "rle8.bmp", writeBmp({.width = 13, .height = 9, .depth = 8, .packing = BmpPacking::Rle}));
    seeds.emplace_back(
        "rle4.bmp", writeBmp({.width = 13, .height = 9, .depth = 4, .packing = BmpPacking::Rle}));
    seeds.emplace_back(
        "fields16.bmp",
        writeBmp({.width = 13, .height = 9, .depth = 16, .packing = BmpPacking::BitFields}));

    // Names are file names inside FOLDER. With the lines above that is twenty files: seven JPEG,
    // six PNG, two GIF and five BMP.
    for (const auto& [name, bytes] : seeds)
        writeFile(folder / name, bytes);
    std::printf("picture_seeds: %zu pictures in %s\n", seeds.size(), folder.c_str());
    return 0;
}
