// Picture quality scores of a converted picture against its original, both blurred first
// with a Gaussian of sigma 1 pixel (the eye at a normal distance sees dither patterns as
// their average): PSNR over red, green and blue, and the mean CIEDE2000 difference.
#pragma once

#include "Scenes.h"

#include <vector>

namespace quality {

// One picture blurred, in sRGB values 0..255 and in CIELAB (D65).
struct Blurred {
    int width = 0, height = 0;
    std::vector<float> rgb; // red, green, blue per pixel
    std::vector<float> lab; // L, a, b per pixel
};

Blurred blur(const Picture& picture);

struct Scores {
    double psnr = 0;      // dB
    double ciede2000 = 0; // mean over the pixels
};

Scores compare(const Blurred& original, const Blurred& converted);

// CIEDE2000 difference of two CIELAB colours.
double ciede2000(const float* lab1, const float* lab2);

// Checks ciede2000 against published reference pairs; false with a message on stderr
// when one is off.
bool ciede2000SelfCheck();

} // namespace quality
