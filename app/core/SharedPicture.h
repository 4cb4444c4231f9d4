// A decoded picture shared by the map and every job that reads it: `pixels` stays valid
// while `owner` lives, so a job on another thread reads the picture in place, never a copy.
#pragma once

#include "Stretch.h"

#include <memory>

namespace tw {

struct SharedPicture {
    bitmap::PixelView32 pixels;
    std::shared_ptr<const void> owner;
    bool empty() const { return pixels.top == nullptr; }
};

} // namespace tw
