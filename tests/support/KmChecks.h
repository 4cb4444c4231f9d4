// What the export, CLI and window tests share: the built-in data of the source tree, jobs
// for test pictures, a progress that records, and KM files checked block by block.
#pragma once

#include "Files.h"
#include "KmExport.h"
#include "KmWriter.h"
#include "LoadedLibraries.h"
#include "Pictures.h"
#include "TestFolders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace twtest {

// The built-in data as app/resources holds it, loaded once.
std::shared_ptr<const tw::BuiltIns> builtIns();

// The terrain palette of resource PAL #id: 1 Highland, 2 Urban, 3 Desert.
const tw::Palette& paletteResource(int id);

// Records every progress call; abandons after `stopAfterRows` rows when set.
class RecordingProgress : public tw::ExportProgress {
  public:
    bool rowDone(std::size_t tilesDone, std::size_t tileCount) override {
        titles.push_back(tw::progressTitle(tilesDone, tileCount));
        return stopAfterRows < 0 || static_cast<int>(titles.size()) < stopAfterRows;
    }
    bool keepAlive() override {
        ++keepAlives;
        return !stopOnKeepAlive;
    }
    std::vector<std::string> titles;
    int keepAlives = 0;
    int stopAfterRows = -1;
    bool stopOnKeepAlive = false;
};

// A custom-mission job of w x h grids with the given conversion, the Highland palette and
// the Dither library of `libraryFolder`, and the KM file it is to write.
struct TargetedJob : tw::ExportJob {
    std::string target;
};
TargetedJob makeJob(const Picture& picture, int w, int h, tw::TileConversion conversion,
                    const fs::path& target = {}, const std::string& libraryFolder = binFolder());

// Exports the KM file of `job` alone.
inline void exportKm(const TargetedJob& job, tw::ExportProgress& progress) {
    tw::exportFiles(job, {job.target, {}}, progress);
}

// Checks every block of a KM file against the layout for `map` and the built-in templates
// and returns the offset of tile 1, or 0 when the layout is broken.
std::size_t checkKmLayout(const Bytes& file, const tw::KmMapInfo& map);

// Tile `index` (1-based, reading order) of a file checked by checkKmLayout.
inline Bytes tileOf(const Bytes& file, std::size_t tile1, std::size_t index) {
    const auto at = static_cast<std::ptrdiff_t>(tile1 + (index - 1) * tw::kTileBytes);
    return Bytes(file.begin() + at,
                 file.begin() + at + static_cast<std::ptrdiff_t>(tw::kTileBytes));
}

} // namespace twtest
