// One dither context of the Dither library, released exactly once by its owner.
#pragma once

#include "Libraries.h"
#include "MapSettings.h"

#include <cstdint>

namespace tw {

class DitherContext {
  public:
    // Auto: the library's own choice (graphics card when it can, CPU otherwise); Cpu:
    // always the CPU path; Gpu: the graphics card or an error. The functions must stay
    // valid while the context lives. Calls for one context must not overlap; they may
    // come from any thread, one at a time.
    DitherContext(const DitherFunctions& functions, DitherDevice device);
    DitherContext(DitherContext&& other) noexcept;
    DitherContext& operator=(DitherContext&&) = delete;
    DitherContext(const DitherContext&) = delete;
    DitherContext& operator=(const DitherContext&) = delete;
    ~DitherContext();

    // Dithers a width x height image of 32-bit pixels (rows width * 4 bytes apart, in
    // buffer order) into `indexes` (rows of width rounded up to 4 bytes, the same order).
    // A status other than done is an error naming it.
    void dither(std::int32_t width, std::int32_t height, const void* image, const void* palette,
                std::int32_t count, void* indexes) const;

  private:
    const DitherFunctions* functions_;
    DitherGLState* state_ = nullptr;
};

} // namespace tw
