// Context creation and the Dither operation behind the exported functions.
#pragma once

#include "Dither.h"
#include "DitherShaders.h"
#include "GpuSide.h"

#include <cstdint>
#include <memory>

struct DitherGLState;

namespace tw::dither {

enum class ContextMode : std::int32_t { Default = 0, CpuOnly = 1, GpuRequired = 2 };

// Makes the GPU side of a new context: GpuContext::Create, or a stand-in that fails.
using GpuFactory = std::unique_ptr<GpuContext> (*)(const ShaderSources& sources);
// Whether the machine can only rasterise in software: OnlySoftwareDevices, or a stand-in.
using SoftwareCheck = bool (*)();

// Null for an unknown mode, when GpuRequired finds no usable OpenGL 2.0, or without
// memory. The default mode takes the CPU on a machine whose only OpenGL is a software
// rasteriser: at once when `onlySoftware` says so, else once the new context names its
// renderer. Throws nothing.
DitherGLState* CreateContext(std::int32_t mode, const ShaderSources& sources,
                             GpuFactory makeGpu = &GpuContext::Create,
                             SoftwareCheck onlySoftware = &OnlySoftwareDevices);
void DestroyContext(DitherGLState* state);

// Dither: the checks and the work behind the exported function.
DitherStatus DitherImage(DitherGLState* state, std::int32_t bitsPerPixel, std::int32_t width,
                         std::int32_t height, const void* image, const void* palette,
                         std::int32_t count, void* indices);

} // namespace tw::dither
