// The GPU side of a dither context: GpuContext over EGL and OpenGL 2.0, or, in a build
// without OpenGL (TILEWRIGHT_DITHER_NO_GL), a stand-in of which none is ever made, so that
// every context is in CPU mode and GPU mode cannot be had.
#pragma once

#if defined(TILEWRIGHT_DITHER_NO_GL)

#include "CpuDither.h"
#include "DitherShaders.h"

#include <memory>

namespace tw::dither {

class GpuContext {
  public:
    // Always null: there is no OpenGL to draw with.
    static std::unique_ptr<GpuContext> Create(const ShaderSources&) { return nullptr; }

    bool softwareRenderer() const { return false; }
    bool Dither(const DitherJob&) { return false; }

  private:
    GpuContext() = default;
};

// No device draws with OpenGL here: the default choice takes the CPU without asking for
// a GPU side.
inline bool OnlySoftwareDevices() {
    return true;
}

} // namespace tw::dither

#else

#include "GpuContext.h"

#endif
