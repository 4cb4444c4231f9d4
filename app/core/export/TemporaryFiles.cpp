/*
 * Keeps one process-wide list of temporary file paths and a flag, behind a single mutex. Apart
 * from lock, none of these functions lock anything themselves, so callers hold the unique_lock
 * returned by lock() around every other call.
 */
#include "TemporaryFiles.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace tw::temporaryFiles {
namespace {

struct List {
    std::mutex mutex;
    std::vector<std::string> paths;
    bool replaced = false;
};

// Never destroyed: a signal may end the program while other threads still use it.
List& list() {
    static auto* shared = new List;
    return *shared;
}

} // namespace

std::unique_lock<std::mutex> lock() {
    return std::unique_lock(list().mutex);
}

void add(const std::string& path) {
    list().paths.push_back(path);
}

void remove(const std::string& path) {
    auto& paths = list().paths;
    const auto at = std::find(paths.begin(), paths.end(), path);
    // Only the first equal entry is erased, and a path not in the list is ignored.
    if (at != paths.end()) paths.erase(at);
}

std::size_t count() {
    return list().paths.size();
}

void markReplaced() {
    list().replaced = true;
}

bool replacedAny() {
    return list().replaced;
}

void removeAll() noexcept {
    for (const std::string& path : list().paths)
        ::unlink(path.c_str());
    list().paths.clear();
}

} // namespace tw::temporaryFiles
