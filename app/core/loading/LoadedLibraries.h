// The Dither and Octree libraries of a folder, loaded by file name (libDither.so,
// libOctree.so) on the first call that needs each, and kept loaded until the program ends.
#pragma once

#include "Libraries.h"

#include <mutex>
#include <optional>
#include <string>

namespace tw {

class LoadedLibraries final : public Libraries {
  public:
    // The libraries of `folder` (the program's own folder, or a test's); one object per
    // folder, kept for the life of the program.
    static const LoadedLibraries& inFolder(const std::string& folder);

    const DitherFunctions& dither() const override;
    const OctreeFunctions& octree() const override;
    const std::string& folder() const { return folder_; }

    explicit LoadedLibraries(std::string folder) : folder_(std::move(folder)) {}

  private:
    std::string folder_;
    mutable std::mutex mutex_;
    mutable std::optional<DitherFunctions> dither_;
    mutable std::optional<OctreeFunctions> octree_;
};

} // namespace tw
