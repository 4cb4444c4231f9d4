// Test pictures for the quality benchmark, drawn by code: the same pixels on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quality {

// 32-bit pixels (blue, green, red, 0xFF), top row first, rows `width` pixels apart.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

struct Scene {
    std::string name;
    Picture (*draw)(int width, int height);
};

// A sky gradient with haze, a sunset, water, a flat-colour drawing with soft edges, a
// noisy photo-like landscape, a colour wheel.
const std::vector<Scene>& scenes();

} // namespace quality
