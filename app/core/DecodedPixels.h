// Pictures decoded by someone else (a browser) made into the pixels the core reads, by
// the desktop's rules: the size it admits, and transparency shown on white.
#pragma once

#include "PictureRules.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw {

// `count` pixels of red, green, blue and opacity (not premultiplied), as a browser reads
// them, turned in place into the core's 32-bit pixels: blue, green, red, 0xFF, shown on
// white where they are not opaque.
void rgbaToPixelsOnWhite(std::uint8_t* pixels, std::size_t count);

} // namespace tw
