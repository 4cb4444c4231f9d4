/*
 * Compares two paths by file identity when both exist, and otherwise by their normalised absolute
 * forms.
 */
#include "SameFile.h"

#include <filesystem>
#include <system_error>

namespace tw {

bool sameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ea, eb;
    // When either path is missing, the test falls through to comparing the paths as text.
    if (fs::exists(a, ea) && fs::exists(b, eb)) {
        std::error_code e;
        return fs::equivalent(a, b, e);
    }
    std::error_code e;
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, e), e);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, e), e);
    return pa == pb;
}

} // namespace tw
