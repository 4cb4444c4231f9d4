// Pictures for the tests and the benchmarks, made by code: the one photo-like scene they
// all use (a sky over rolling ground, smooth gradients with fine grain, hundreds of
// thousands of distinct colours), in the two memory layouts the code reads.
#pragma once

#include "Stretch.h"

#include <cstdint>
#include <vector>

namespace twtest {

// A decoded picture in top-down 32-bit memory (blue, green, red, 0xFF), as the window and
// the command line hold one.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    Picture(int w, int h, std::uint32_t fill = 0)
        : width(w), height(h),
          pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
    std::uint32_t& at(int x, int y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    tw::bitmap::PixelView32 view() const {
        return {reinterpret_cast<const std::uint8_t*>(pixels.data()), width, height,
                static_cast<std::ptrdiff_t>(width) * 4};
    }
};

// The photo-like scene at width x height; each seed gives another scene, seed 0 the one
// the benchmarks' large pictures have always been.
Picture photoLike(int width, int height, std::uint32_t seed = 0);

// Smooth, low-frequency colour fields with a little normal noise, as 32-bit pixels (red in
// bits 16-23), rows top to bottom in the order they are made. Gentler than photoLike: the
// dither tests' statistics of the GPU path against the CPU path are measured on it.
std::vector<std::uint32_t> smoothFields(int width, int height, std::uint32_t seed);

// A 24-bit bottom-up picture: the first row in memory is the bottom row, rows padded to 4
// bytes. The layout the Octree library and the decode benchmark's writers take.
struct Picture24 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t pitch = 0;
    std::vector<std::uint8_t> rows;
};
Picture24 bottomUp24(const Picture& picture);

// Number of distinct 24-bit colours in the picture.
std::uint32_t countColours(const Picture24& picture);

} // namespace twtest
