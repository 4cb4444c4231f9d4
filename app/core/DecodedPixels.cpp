#include "DecodedPixels.h"

#include "Error.h"

#include <utility>

namespace tw {

void checkPictureSize(std::int64_t width, std::int64_t height, const std::string& name) {
    if (width <= 0 || height <= 0)
        throw Error("Could not read the picture " + name + ": the picture has no pixels.");
    // Megabytes of 4-byte pixels, (width x height x 4) >> 20, as Qt's reader counts them.
    if (((width * height) >> 18) > kPictureLimitMb)
        throw Error("Could not read the picture " + name + ": at " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels the picture is larger than the " +
                    std::to_string(kPictureLimitMb) + " MB of pixels the program accepts.");
}

void rgbaToPixelsOnWhite(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        const std::uint32_t a = pixels[3];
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
