// Whether two paths name one file.
#pragma once

#include <string>

namespace tw {

// True when both paths lead to the same file: the same file on the disk (through links or
// different spellings), or, for files that do not exist yet, the same absolute path.
bool sameFile(const std::string& a, const std::string& b);

} // namespace tw
