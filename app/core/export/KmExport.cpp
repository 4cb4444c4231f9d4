#include "KmExport.h"

#include "AtomicFile.h"
#include "PngWriter.h"
#include "RowConverters.h"
#include "SameFile.h"
#include "TileImage.h"

#include <optional>
#include <vector>

namespace tw {
namespace {

// The KM file as a sink: its blocks up to tile 0 are written when it is made, the tiles
// as they come, the TEXT block and the sync on finish().
class KmFileSink : public TileSink {
  public:
    KmFileSink(const std::string& target, KmTemplates templates, const KmMapInfo& map)
        : file_(target), writer_(file_, templates) {
        writer_.begin(map);
    }
    void addRow(std::size_t, const std::uint8_t* tiles, std::size_t count) override {
        writer_.addTiles(tiles, count);
    }
    void finish() {
        writer_.finish();
        file_.finish();
    }
    AtomicFile& file() { return file_; }

  private:
    AtomicFile file_;
    KmWriter writer_;
};

void writeTargets(const ExportJob& job, const ExportTargets& targets, ExportProgress& progress) {
    if (targets.km.empty() && targets.png.empty()) throw Error("No file to export to was given.");
    if (!targets.km.empty() && !targets.png.empty() && sameFile(targets.km, targets.png))
        throw Error("The KM file and the PNG picture must be two files, not both \"" + targets.km +
                    "\".");
    if (!job.builtIns) throw Error("The job has no KM template blocks.");
    std::optional<KmFileSink> km;
    if (!targets.km.empty()) km.emplace(targets.km, templatesOf(*job.builtIns), job.kmInfo());
    TileImage image;
    std::optional<TileImageSink> result;
    if (!targets.png.empty()) {
        image = TileImage(job.tiles.width, job.tiles.height, job.tiles.palette);
        result.emplace(image);
    }
    std::vector<TileSink*> sinks;
    if (km) sinks.push_back(&*km);
    if (result) sinks.push_back(&*result);
    convertMap(job.tiles, sinks, progress);

    // Every file complete and on the disk before any of them replaces its target; the
    // progress may still stop the export until the first one does.
    Heartbeat heartbeat(progress);
    if (km) km->finish();
    heartbeat.beat();
    std::optional<AtomicFile> png;
    if (result) {
        png.emplace(targets.png);
        writeIndexedPng(*png, image, [&heartbeat] { heartbeat.beat(); });
        png->finish();
    }
    if (!progress.keepAlive()) throw ExportAbandoned();
    std::vector<AtomicFile*> files;
    if (km) files.push_back(&km->file());
    if (png) files.push_back(&*png);
    AtomicFile::publishAll(files);
}

} // namespace

void exportFiles(const ExportJob& job, const ExportTargets& targets, ExportProgress& progress) {
    try {
        writeTargets(job, targets, progress);
    } catch (...) {
        rethrowDescribed("export the map");
    }
}

} // namespace tw
