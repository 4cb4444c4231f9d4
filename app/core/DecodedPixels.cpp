/*
 * Converts browser RGBA pixels in place to the core's BGRA layout, flattening partly transparent
 * pixels onto white.
 */
#include "DecodedPixels.h"

#include "Error.h"

#include <utility>

namespace tw {

void rgbaToPixelsOnWhite(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        const std::uint32_t a = pixels[3];
        // Red and blue swap before blending, so onWhite works on each channel in its new place;
        // opaque pixels keep their colours.
        std::swap(pixels[0], pixels[2]);
        if (a != 0xFF) {
            pixels[0] = static_cast<std::uint8_t>(onWhite(pixels[0], a));
            pixels[1] = static_cast<std::uint8_t>(onWhite(pixels[1], a));
            pixels[2] = static_cast<std::uint8_t>(onWhite(pixels[2], a));
            pixels[3] = 0xFF;
        }
    }
}

} // namespace tw
