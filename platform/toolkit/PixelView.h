// A loaded picture's pixels as the bitmap layer and the export read them, in place.
#pragma once

#include "Stretch.h"

#include <QImage>

namespace tw::toolkit {

// `image` must be in QImage::Format_RGB32, as loadPicture gives it. The view is valid as
// long as the image's pixels are: while `image` or a copy of it lives unchanged.
inline bitmap::PixelView32 pixelView(const QImage& image) {
    return {image.constBits(), image.width(), image.height(),
            static_cast<std::ptrdiff_t>(image.bytesPerLine())};
}

} // namespace tw::toolkit
