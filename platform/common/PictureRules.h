// What every way of decoding a picture holds to, so that the desktop's loader and a
// browser's decoder give the core the same pixels: the largest picture admitted, and how
// a transparent pixel shows on white.
#pragma once

#include "Error.h"

#include <cstdint>
#include <string>

namespace tw {

// The largest picture admitted, in megabytes of 4-byte pixels: enough for a 16384 x 16384
// picture, while an absurd size is refused with a clear error.
inline constexpr int kPictureLimitMb = 1100;

// Throws tw::Error naming the picture `name` when `width` x `height` pixels are none or
// exceed kPictureLimitMb, counted as Qt's reader counts its allocations: megabytes of
// 4-byte pixels, (width x height x 4) >> 20.
inline void checkPictureSize(std::int64_t width, std::int64_t height, const std::string& name) {
    if (width <= 0 || height <= 0)
        throw Error("Could not read the picture " + name + ": the picture has no pixels.");
    if (((width * height) >> 18) > kPictureLimitMb)
        throw Error("Could not read the picture " + name + ": at " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels the picture is larger than the " +
                    std::to_string(kPictureLimitMb) + " MB of pixels the program accepts.");
}

// The value of a colour channel `c` with opacity `a` shown on white, exactly as Qt's
// painter blends a non-premultiplied ARGB32 or indexed picture onto white.
constexpr std::uint32_t onWhite(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t t = c * a;
    const std::uint32_t premultiplied = (t + (t >> 8) + 0x80) >> 8;
    const std::uint32_t u = 255 * (255 - a);
    return premultiplied + ((u + (u >> 8) + 0x80) >> 8);
}

} // namespace tw
