// The palette computed from the picture itself with the Octree library.
#pragma once

#include "Octree.h"
#include "Palette.h"
#include "Stretch.h"

#include <string>

namespace tw {

// The Octree library of a folder with the function the adaptive palette needs, bound by
// name on first use and kept for the rest of the program (see keptLibrary).
struct OctreeLibrary {
    // Binds the functions from folder/libOctree.so; a missing library or function is an
    // error with the loader's description. Use shared() rather than binding again.
    explicit OctreeLibrary(const std::string& folder);
    static const OctreeLibrary& shared(const std::string& folder);

    decltype(&CreateOctreePaletteRGB8888) paletteRGB8888 = nullptr;
};

// Entries 0 and 1 are the two reserved colours; entries 2 to 255 the Octree colours of
// the picture (at most 254, zero behind them), its rows handed over bottom row first.
// The picture is read where it is, through a negative pitch, never copied. A failing
// library is an error, never a black palette.
Palette calculateBestPalette(const bitmap::PixelView32& picture, const PaletteEntry& reserved0,
                             const PaletteEntry& reserved1, const OctreeLibrary& octree);

} // namespace tw
