// The path the save dialog returns, as the export uses it.
#pragma once

#include <string>

namespace tw {

// Every NUL character becomes a space, then leading and trailing spaces are removed.
std::string cleanDialogPath(std::string text);

// `path` with "." and `extension` added when its file name has no dot at all ("map"
// becomes "map.KM"; "map.km", "map.txt" and "a.b/map." stay as they are).
std::string withDefaultExtension(const std::string& path, const std::string& extension);

} // namespace tw
