// The exported C functions of libOctree: argument mapping, the bitmap read, nothing else.
#include "Octree.h"

#include "OctreeBuilder.h"
#include "gdi.h"

#include <climits>
#include <memory>
#include <new>

// The builder's colour limit must equal the header's, so the up-front checks in
// CreateOctreePaletteFromHBITMAP refuse exactly what buildPalette would refuse.
static_assert(tw::octree::kMostColors == OCTREE_MAX_COLORS);

namespace {

using tw::octree::PixelLayout;

// Shared by the exported functions: packs the arguments into PixelRows with the caller's layout
// and maps buildPalette's bool to OCTREE_WRITTEN or OCTREE_NOT_WRITTEN.
int32_t build(PixelLayout layout, const void* pixels, uint32_t width, uint32_t height,
              int32_t pitch, uint32_t maxColors, uint32_t colorBits, void* palette) noexcept {
    const tw::octree::PixelRows rows{pixels, width, height, pitch, layout};
    return tw::octree::buildPalette(rows, maxColors, colorBits, palette) ? OCTREE_WRITTEN
                                                                         : OCTREE_NOT_WRITTEN;
}

} // namespace

extern "C" {

int32_t CreateOctreePaletteRGB888(const void* pixels, uint32_t width, uint32_t height,
                                  int32_t pitch, uint32_t maxColors, uint32_t colorBits,
                                  void* palette) {
    return build(PixelLayout::Bgr888, pixels, width, height, pitch, maxColors, colorBits, palette);
}

int32_t CreateOctreePaletteRGB8888(const void* pixels, uint32_t width, uint32_t height,
                                   int32_t pitch, uint32_t maxColors, uint32_t colorBits,
                                   void* palette) {
    return build(PixelLayout::Bgrx8888, pixels, width, height, pitch, maxColors, colorBits,
                 palette);
}

int32_t CreateOctreePaletteRGB565(const void* pixels, uint32_t width, uint32_t height,
                                  int32_t pitch, uint32_t maxColors, uint32_t colorBits,
                                  void* palette) {
    return build(PixelLayout::Rgb565, pixels, width, height, pitch, maxColors, colorBits, palette);
}

int32_t CreateOctreePaletteFromHBITMAP(HDC hdc, HBITMAP bitmap, uint32_t width, uint32_t height,
                                       uint32_t maxColors, uint32_t colorBits, void* palette) {
    // Everything the palette build would refuse is refused before reading the bitmap.
    if (colorBits > 8 || width == 0 || height == 0 || palette == nullptr) return OCTREE_NOT_WRITTEN;
    if (maxColors == 0 || maxColors > OCTREE_MAX_COLORS) return OCTREE_NOT_WRITTEN;
    // biWidth, biHeight and GetBitmapPitch take signed 32-bit values, so larger sizes are refused
    // before any cast.
    if (width > INT32_MAX || height > INT32_MAX) return OCTREE_NOT_WRITTEN;
    // 24-bit rows padded to 4 bytes: width 10 gives 240 bits, (240 + 31) / 32 x 4 = 32 bytes.
    const int32_t pitch = GetBitmapPitch(24, static_cast<int32_t>(width));
    if (pitch <= 0) return OCTREE_NOT_WRITTEN;
    const std::size_t bytes = static_cast<std::size_t>(pitch) * height;
    // A failed allocation yields a null pointer and OCTREE_NOT_WRITTEN, so no exception leaves the
    // C function.
    const std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[bytes]);
    if (!rows) return OCTREE_NOT_WRITTEN;

    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = static_cast<int32_t>(width);
    // A positive height asks GetDIBits for bottom-up rows, so the buffer's first row is the
    // picture's bottom row.
    header.biHeight = static_cast<int32_t>(height);
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // For BI_RGB a size of 0 is allowed, which covers buffers too large for the 32-bit field.
    header.biSizeImage = bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0;
    const int lines = GetDIBits(hdc, bitmap, 0, height, rows.get(), &header, DIB_RGB_COLORS);
    // A short read would leave rows uninitialised, so anything but all `height` lines is refused.
    if (lines < 0 || static_cast<uint32_t>(lines) != height) return OCTREE_NOT_WRITTEN;
    return build(PixelLayout::Bgr888, rows.get(), width, height, pitch, maxColors, colorBits,
                 palette);
}

int32_t GetBitmapPitch(int32_t bitsPerPixel, int32_t width) {
    if (width < 0) return 0;
    // Only the low 16 bits count; at most 2^31 x 65535, the product fits in 64 bits.
    const int64_t bits =
        static_cast<int64_t>(width) * (static_cast<uint32_t>(bitsPerPixel) & 0xFFFFu);
    // Rounds up to whole 32-bit words: 3 pixels of 24 bits is 72 bits, (72 + 31) / 32 x 4 = 12
    // bytes.
    const int64_t pitch = (bits + 31) / 32 * 4;
    return pitch <= INT32_MAX ? static_cast<int32_t>(pitch) : 0;
}

} // extern "C"
