/*
 * Binds the create, destroy and dither entry points by name from the library that keptLibrary
 * keeps, and hands out one bound set per folder through boundFunctions. createContext makes a
 * handle and wraps it in a DitherContext, which keeps a pointer back to this object and calls its
 * destroy_ and dither_. The move leaves null in the source, so each handle is destroyed once.
 */
#include "DitherLibrary.h"

#include "Error.h"

#include <string>

namespace tw {

DitherLibrary::DitherLibrary(const std::string& folder) : library_(keptLibrary(folder, "Dither")) {
    create_ = library_.function<decltype(create_)>("CreateDitherGLContext");
    destroy_ = library_.function<decltype(destroy_)>("DestroyDitherGLContext");
    dither_ = library_.function<decltype(dither_)>("Dither");
}

const DitherLibrary& DitherLibrary::shared(const std::string& folder) {
    return boundFunctions<DitherLibrary>(folder);
}

DitherContext DitherLibrary::createContext(DitherDevice device) const {
    DitherGLState* state = nullptr;
    if (device == DitherDevice::Auto) {
        state = create_();
    } else {
        // Looked up only for Cpu or Gpu, and again on every such call, so Auto needs just the
        // three functions bound in the constructor.
        const auto createEx =
            library_.function<decltype(&CreateDitherContextEx)>("CreateDitherContextEx");
        // The enum's value goes through as is: 1 for Cpu, 2 for Gpu.
        state = createEx(static_cast<std::int32_t>(device));
    }
    if (state == nullptr) {
        if (device == DitherDevice::Gpu)
            throw Error("The Dither library could not make a dither context on the graphics "
                        "card (OpenGL 2.0 is not available).");
        throw Error("The Dither library could not make a dither context.");
    }
    return DitherContext(*this, state);
}

DitherContext::DitherContext(DitherContext&& other) noexcept
    : library_(other.library_), state_(other.state_) {
    other.state_ = nullptr;
}

DitherContext::~DitherContext() {
    if (state_ != nullptr) library_->destroy_(&state_);
}

void DitherContext::dither(std::int32_t width, std::int32_t height, const void* image,
                           const void* palette, std::int32_t count, void* indexes) const {
    const std::int32_t status =
        library_->dither_(state_, 32, width, height, image, palette, count, indexes);
    if (status == 0) return;
    // Status 0 has returned above; 1 to 3 get a meaning, any other value "unknown status", and the
    // number is always in the message.
    const char* meaning = status == 1   ? "bad argument"
                          : status == 2 ? "image too large"
                          : status == 3 ? "out of memory"
                                        : "unknown status";
    throw Error("The Dither library could not dither a " + std::to_string(width) + " x " +
                std::to_string(height) + " image (status " + std::to_string(status) + ": " +
                meaning + ").");
}

} // namespace tw
