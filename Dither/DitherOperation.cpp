#include "DitherOperation.h"

#include "BitmapHelpers.h"
#include "CpuDither.h"
#include "DitherGLState.h"

#include <memory>

namespace tw::dither {

namespace {

// The shader always searches this many palette texels.
constexpr std::int32_t kGpuPaletteSize = 256;

} // namespace

DitherGLState* CreateContext(std::int32_t mode, const ShaderSources& sources, GpuFactory makeGpu,
                             SoftwareCheck onlySoftware) {
    if (mode < 0 || mode > 2) return nullptr;
    try {
        // Owned until handed to the caller: a GPU side that throws takes nothing with it.
        auto state = std::make_unique<DitherGLState>();
        // The shaders pay off on a graphics card; a software rasteriser draws them 20 to 40
        // times slower than the CPU path computes the same dithering, so the default
        // choice takes the CPU there (without loading a driver to learn it, when the
        // devices tell). GPU mode can still be asked for explicitly.
        const auto chosen = static_cast<ContextMode>(mode);
        const bool tryGpu = chosen == ContextMode::GpuRequired ||
                            (chosen == ContextMode::Default && !onlySoftware());
        if (tryGpu) state->gpu = makeGpu(sources);
        if (chosen == ContextMode::Default && state->gpu && state->gpu->softwareRenderer())
            state->gpu.reset();
        if (static_cast<ContextMode>(mode) == ContextMode::GpuRequired && !state->gpu)
            return nullptr;
        return state.release();
    } catch (...) {
        return nullptr;
    }
}

void DestroyContext(DitherGLState* state) {
    delete state;
}

DitherStatus DitherImage(DitherGLState* state, std::int32_t bitsPerPixel, std::int32_t width,
                         std::int32_t height, const void* image, const void* palette,
                         std::int32_t count, void* indices) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return DITHER_BAD_ARGUMENT;
    if (width < 1 || height < 1) return DITHER_BAD_ARGUMENT;
    if (image == nullptr || palette == nullptr) return DITHER_BAD_ARGUMENT;
    if (count < 1 || count > 256) return DITHER_BAD_ARGUMENT;
    if (state == nullptr) return DITHER_BAD_ARGUMENT;
    // Callers size their buffers with CalcSize, which gives 0 for a byte count beyond 32
    // bits: such a buffer cannot hold the image. This also keeps every side below 2^30, so
    // the GPU path's power-of-two texture sizes fit 32 bits.
    if (ImageSize(width, bitsPerPixel, height) == 0 || ImageSize(width, 8, height) == 0)
        return DITHER_TOO_LARGE;
    if (indices == nullptr) return DITHER_OK;

    const DitherJob job{bitsPerPixel,
                        width,
                        height,
                        static_cast<const std::uint8_t*>(image),
                        static_cast<const std::uint8_t*>(palette),
                        count,
                        static_cast<std::uint8_t*>(indices)};
    try {
        // A smaller palette would let the shader return indices past its end.
        if (state->gpu && count == kGpuPaletteSize && state->gpu->Dither(job)) return DITHER_OK;
        DitherOnCpu(job, &state->cpu);
        return DITHER_OK;
    } catch (...) { // only allocation throws here
        return DITHER_NO_MEMORY;
    }
}

} // namespace tw::dither
