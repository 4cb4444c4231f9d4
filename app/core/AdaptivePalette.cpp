#include "AdaptivePalette.h"

#include "Error.h"

#include <cstdint>
#include <cstring>

namespace tw {

Palette calculateBestPalette(const bitmap::PixelView32& picture, const BuiltIns& builtIns,
                             const OctreeFunctions& octree) {
    if (picture.width <= 0 || picture.height <= 0 || picture.top == nullptr)
        throw Error("The picture has no pixels to compute a palette from.");
    if (picture.rowStride > INT32_MAX || picture.rowStride < -INT32_MAX)
        throw Error("The picture is too wide to compute a palette from.");
    // The library takes the rows bottom row first (the order decides which colours merge):
    // from the last row upward, a negative pitch.
    Palette palette{};
    if (octree.paletteRGB8888(
            picture.row(picture.height - 1), static_cast<std::uint32_t>(picture.width),
            static_cast<std::uint32_t>(picture.height),
            static_cast<std::int32_t>(-picture.rowStride), 254, 8, palette.data() + 8) == 0)
        throw Error("The Octree library could not compute a palette for this picture.");
    std::memcpy(palette.data(), builtIns.ReservedColor0.data(), 4);
    std::memcpy(palette.data() + 4, builtIns.ReservedColor1.data(), 4);
    return palette;
}

} // namespace tw
