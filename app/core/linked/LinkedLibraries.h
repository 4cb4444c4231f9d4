// The Dither and Octree libraries linked into the program itself: their functions are
// bound directly, with nothing to load. The browser edition works this way.
#pragma once

#include "Libraries.h"

namespace tw {

class LinkedLibraries final : public Libraries {
  public:
    static const LinkedLibraries& instance();
    const DitherFunctions& dither() const override;
    const OctreeFunctions& octree() const override;
};

} // namespace tw
