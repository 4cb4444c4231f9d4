#include "AdaptivePalette.h"

#include "Error.h"
#include "SharedLibrary.h"

#include <cstdint>
#include <cstring>

namespace tw {

OctreeLibrary::OctreeLibrary(const std::string& folder) {
    paletteRGB8888 = keptLibrary(folder, "Octree")
                         .function<decltype(paletteRGB8888)>("CreateOctreePaletteRGB8888");
}

const OctreeLibrary& OctreeLibrary::shared(const std::string& folder) {
    return boundFunctions<OctreeLibrary>(folder);
}

Palette calculateBestPalette(const bitmap::PixelView32& picture, const PaletteEntry& reserved0,
                             const PaletteEntry& reserved1, const OctreeLibrary& octree) {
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
    std::memcpy(palette.data(), reserved0.data(), 4);
    std::memcpy(palette.data() + 4, reserved1.data(), 4);
    return palette;
}

} // namespace tw
