// Decodes a picture file into 32-bit pixels (blue, green, red, 0xFF), top row first.
#pragma once

#include "PictureRules.h"

#include <QImage>

#include <string>

namespace tw::toolkit {

// `path` is the file system's bytes, whatever their encoding; the file is opened and read
// once, so a pipe works too. A file that cannot be read (with the system's reason), an
// undecodable, cut-short or absurdly large picture is a tw::Error carrying a description.
QImage loadPicture(const std::string& path);

} // namespace tw::toolkit
