// The one thing the window reads from its command line: a picture to open at start, as a
// file manager's "Open with" passes it.
#pragma once

#include "Form1.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tw::ui {

// The pictures named after the program name (Qt's own options already taken out), as
// absolute paths in the file system's own bytes, the way a drop names its files.
inline std::vector<std::string> commandLinePictures(const std::vector<std::string>& arguments) {
    std::vector<std::string> pictures;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        pictures.push_back(std::filesystem::absolute(arguments[i]).string());
    return pictures;
}

// Opens the picture named on the command line exactly as a drop of those files would
// (the first one loads, all or nothing, a failure shows the drop's message); without
// one, nothing happens.
inline void OpenCommandLinePicture(Form1& window, const std::vector<std::string>& arguments) {
    const std::vector<std::string> pictures = commandLinePictures(arguments);
    if (!pictures.empty()) window.LoadDroppedPicture(pictures);
}

} // namespace tw::ui
