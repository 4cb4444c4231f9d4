// The Dither library, loaded by file name from a folder, and a dither context made by
// it. Both release what they hold exactly once; every call stays on the creating thread.
#pragma once

#include "Dither.h"
#include "SharedLibrary.h"

#include <cstdint>
#include <string>

namespace tw {

enum class DitherDevice : std::int32_t { Auto = 0, Cpu = 1, Gpu = 2 };

class DitherContext;

class DitherLibrary {
  public:
    // Binds the functions a dithered export calls from folder/libDither.so; a missing
    // file or function is an error carrying the loader's description. Use shared()
    // rather than binding again.
    explicit DitherLibrary(const std::string& folder);

    // The functions of `folder`'s library, bound on the first call that succeeds and
    // kept for the rest of the program (see keptLibrary). Safe to call from any thread.
    static const DitherLibrary& shared(const std::string& folder);

    // Auto: the library's own choice (graphics card when it can, CPU otherwise);
    // Cpu: always the CPU path; Gpu: the graphics card or an error.
    DitherContext createContext(DitherDevice device) const;

  private:
    friend class DitherContext;
    const SharedLibrary& library_;
    decltype(&CreateDitherGLContext) create_ = nullptr;
    decltype(&DestroyDitherGLContext) destroy_ = nullptr;
    decltype(&Dither) dither_ = nullptr;
};

// Owns one context; the library must outlive it.
class DitherContext {
  public:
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
    friend class DitherLibrary;
    DitherContext(const DitherLibrary& library, DitherGLState* state)
        : library_(&library), state_(state) {}
    const DitherLibrary* library_;
    DitherGLState* state_;
};

} // namespace tw
