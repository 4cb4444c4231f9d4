// How the core reaches the Dither and Octree libraries. The desktop programs load them by
// file name from their own folder on first use (LoadedLibraries); a build that links them
// in, such as the browser edition, binds the same functions directly (LinkedLibraries).
// The core sees only these function tables, typed from the libraries' own headers.
#pragma once

#include "Dither.h"
#include "Octree.h"

namespace tw {

struct DitherFunctions {
    decltype(&CreateDitherGLContext) create = nullptr;
    decltype(&CreateDitherContextEx) createEx = nullptr;
    decltype(&DestroyDitherGLContext) destroy = nullptr;
    decltype(&Dither) dither = nullptr;
};

struct OctreeFunctions {
    decltype(&CreateOctreePaletteRGB8888) paletteRGB8888 = nullptr;
};

class Libraries {
  public:
    virtual ~Libraries() = default;
    // The functions of each library, bound on the first call that succeeds and kept from
    // then on. A library or function that cannot be bound is a tw::Error of that call,
    // describing why; the next call tries again. Safe to call from any thread.
    virtual const DitherFunctions& dither() const = 0;
    virtual const OctreeFunctions& octree() const = 0;
};

} // namespace tw
