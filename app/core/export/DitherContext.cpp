/*
 * Owns one context handle made through a table of Dither functions. The constructor makes it with
 * the plain create call for Auto, or with createEx given the device's number, and throws when no
 * handle comes back. The move constructor hands the handle over and leaves null behind, so the
 * destructor destroys each handle once. dither() passes 32 bits per pixel and turns every status
 * but DITHER_OK into an Error naming it.
 */
#include "DitherContext.h"

#include "Error.h"

#include <string>

namespace tw {

DitherContext::DitherContext(const DitherFunctions& functions, DitherDevice device)
    : functions_(&functions) {
    state_ = device == DitherDevice::Auto ? functions.create()
                                          : functions.createEx(static_cast<std::int32_t>(device));
    if (state_ == nullptr) {
        // Only an explicit graphics-card request gets the OpenGL message; Auto and Cpu fall
        // through to the plain one.
        if (device == DitherDevice::Gpu)
            throw Error("The Dither library could not make a dither context on the graphics "
                        "card (OpenGL 2.0 is not available).");
        throw Error("The Dither library could not make a dither context.");
    }
}

DitherContext::DitherContext(DitherContext&& other) noexcept
    : functions_(other.functions_), state_(other.state_) {
    other.state_ = nullptr;
}

DitherContext::~DitherContext() {
    if (state_ != nullptr) functions_->destroy(&state_);
}

void DitherContext::dither(std::int32_t width, std::int32_t height, const void* image,
                           const void* palette, std::int32_t count, void* indexes) const {
    const std::int32_t status =
        functions_->dither(state_, 32, width, height, image, palette, count, indexes);
    if (status == DITHER_OK) return;
    const char* meaning = status == DITHER_BAD_ARGUMENT ? "bad argument"
                          : status == DITHER_TOO_LARGE  ? "image too large"
                          : status == DITHER_NO_MEMORY  ? "out of memory"
                                                        : "unknown status";
    throw Error("The Dither library could not dither a " + std::to_string(width) + " x " +
                std::to_string(height) + " image (status " + std::to_string(status) + ": " +
                meaning + ").");
}

} // namespace tw
