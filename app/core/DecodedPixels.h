// Pictures decoded by someone else (a browser) made into the pixels the core reads, by
// the desktop's rules: the size it admits, and transparency shown on white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw {

// The largest picture admitted, in megabytes of 4-byte pixels, as the desktop's picture
// loader admits it: enough for 16384 x 16384 pixels.
inline constexpr int kPictureLimitMb = 1100;

// Throws tw::Error naming `name` when a picture of `width` x `height` pixels has none or
// exceeds kPictureLimitMb, in the desktop loader's words.
void checkPictureSize(std::int64_t width, std::int64_t height, const std::string& name);

// The value of a colour channel `c` with opacity `a` shown on white, exactly as Qt's
// painter blends a non-premultiplied picture onto white (the desktop's loader does so).
constexpr std::uint32_t onWhite(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t t = c * a;
    const std::uint32_t premultiplied = (t + (t >> 8) + 0x80) >> 8;
    const std::uint32_t u = 255 * (255 - a);
    return premultiplied + ((u + (u >> 8) + 0x80) >> 8);
}

// `count` pixels of red, green, blue and opacity (not premultiplied), as a browser reads
// them, turned in place into the core's 32-bit pixels: blue, green, red, 0xFF, shown on
// white where they are not opaque.
void rgbaToPixelsOnWhite(std::uint8_t* pixels, std::size_t count);

} // namespace tw
