/*
 * Tidies the path text that the save dialog returns, and adds an extension when the file name has
 * none.
 */
#include "SavePath.h"

namespace tw {

std::string cleanDialogPath(std::string text) {
    for (char& c : text)
        if (c == '\0') c = ' ';
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string withDefaultExtension(const std::string& path, const std::string& extension) {
    // Only '/' counts as a separator, and a path that is empty or ends in '/' comes back
    // unchanged.
    const auto slash = path.find_last_of('/');
    const auto name = slash == std::string::npos ? 0 : slash + 1;
    if (name >= path.size() || path.find('.', name) != std::string::npos) return path;
    return path + "." + extension;
}

} // namespace tw
