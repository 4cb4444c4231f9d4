#include "KmExport.h"

#include "AtomicFile.h"
#include "PngWriter.h"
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
    void publish() { file_.publish(); }

  private:
    AtomicFile file_;
    KmWriter writer_;
};

void writeTargets(const ExportJob& job, const ExportTargets& targets, KmTemplates templates,
                  ExportProgress& progress) {
    if (targets.km.empty() && targets.png.empty()) throw Error("No file to export to was given.");
    std::optional<KmFileSink> km;
    if (!targets.km.empty()) km.emplace(targets.km, templates, job.map);
    TileImage image;
    std::optional<TileImageSink> result;
    if (!targets.png.empty()) {
        image = TileImage(job.map.width, job.map.height, job.map.palette);
        result.emplace(image);
    }
    std::vector<TileSink*> sinks;
    if (km) sinks.push_back(&*km);
    if (result) sinks.push_back(&*result);
    convertMap(job, sinks, progress);

    // Every file complete and on the disk before any of them replaces its target.
    if (km) km->finish();
    std::optional<AtomicFile> png;
    if (result) {
        png.emplace(targets.png);
        writeIndexedPng(*png, image);
        png->finish();
    }
    if (km) km->publish();
    if (png) png->publish();
}

} // namespace

void exportFiles(const ExportJob& job, const ExportTargets& targets, KmTemplates templates,
                 ExportProgress& progress) {
    try {
        writeTargets(job, targets, templates, progress);
    } catch (...) {
        rethrowDescribed("export the map");
    }
}

void exportKm(const ExportJob& job, KmTemplates templates, ExportProgress& progress) {
    if (job.target.empty()) throw Error("No KM file to export to was given.");
    exportFiles(job, {job.target, {}}, templates, progress);
}

} // namespace tw
