/*
 * Gives one shared instance whose function tables point straight at the Dither and Octree
 * functions linked into the program; each table is built once, on its first call.
 */
#include "LinkedLibraries.h"

namespace tw {

const LinkedLibraries& LinkedLibraries::instance() {
    static const LinkedLibraries libraries;
    return libraries;
}

const DitherFunctions& LinkedLibraries::dither() const {
    static const DitherFunctions functions{&CreateDitherGLContext, &CreateDitherContextEx,
                                           &DestroyDitherGLContext, &Dither};
    return functions;
}

const OctreeFunctions& LinkedLibraries::octree() const {
    static const OctreeFunctions functions{&CreateOctreePaletteRGB8888};
    return functions;
}

} // namespace tw
