/*
 * Builds the grey palette and names each palette choice by its option's caption; Adaptive, and any
 * value outside the enum, takes the "OpOctreePalette" caption.
 */
#include "Palette.h"

#include "WindowTexts.h"

namespace tw {

Palette makeGreyPalette() {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        // Blue, green and red of entry i sit at bytes 4i to 4i+2, and the reserved byte keeps the
        // zero from p{}.
        p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = static_cast<std::uint8_t>(i);
    }
    return p;
}

const char* paletteCaption(PaletteChoice choice) {
    switch (choice) {
    case PaletteChoice::Highland:
        return windowText("OpHighlandPalette").caption;
    case PaletteChoice::Urban:
        return windowText("OpUrbanPalette").caption;
    case PaletteChoice::Desert:
        return windowText("OpDesertPalette").caption;
    case PaletteChoice::Grey:
        return windowText("OpGrayPalette").caption;
    case PaletteChoice::Adaptive:
        break;
    }
    return windowText("OpOctreePalette").caption;
}

} // namespace tw
