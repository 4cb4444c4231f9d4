// Decodes a picture file into 32-bit pixels (blue, green, red, 0xFF), top row first.
#pragma once

#include <QImage>

#include <string>

namespace tw::toolkit {

// The largest picture the loader admits, in megabytes of decoded pixels: enough for a
// 16384 x 16384 picture, while an absurd size is refused with a clear error.
inline constexpr int kPictureAllocationLimitMb = 1100;

// `path` is the file system's bytes, whatever their encoding; the file is opened and read
// once, so a pipe works too. A file that cannot be read (with the system's reason), an
// undecodable, cut-short or absurdly large picture is a tw::Error carrying a description.
QImage loadPicture(const std::string& path);

} // namespace tw::toolkit
