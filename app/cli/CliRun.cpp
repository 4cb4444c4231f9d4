#include "CliRun.h"

#include "AdaptivePalette.h"
#include "CliOptions.h"
#include "Interruption.h"
#include "KmExport.h"
#include "MapDocument.h"
#include "MapJob.h"
#include "Markers.h"
#include "PictureLoader.h"
#include "PixelView.h"
#include "Resources.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tw::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string modeName(TileConversion conversion, DitherDevice device) {
    switch (conversion) {
    case TileConversion::Grey:
        return "grey level";
    case TileConversion::Nearest:
        return "nearest colour";
    case TileConversion::Dithered:
        return device == DitherDevice::Cpu   ? "dithered (cpu)"
               : device == DitherDevice::Gpu ? "dithered (gpu)"
                                             : "dithered";
    }
    return "";
}

// One line on the terminal, rewritten as the rows go by, at most ten times a second.
// Stops the export when a signal asked the program to end.
class TerminalProgress : public ExportProgress {
  public:
    TerminalProgress(std::ostream& err, bool show, int width, std::function<int()> interruption)
        : err_(err), show_(show), width_(static_cast<std::size_t>(width)),
          interruption_(std::move(interruption)) {}
    bool keepAlive() override { return !interrupted(); }
    bool rowDone(std::size_t tilesDone, std::size_t tileCount) override {
        if (interrupted()) return false;
        if (!show_) return true;
        const auto now = Clock::now();
        const bool last = tilesDone + 1 == tileCount;
        if (!last && now - shown_ < std::chrono::milliseconds(100)) return true;
        shown_ = now;
        const std::size_t rows = (tileCount - 1) / width_;
        char line[120];
        std::snprintf(line, sizeof line, "\rgrid row %zu of %zu  %5.1f%%  %.1f s",
                      tilesDone / width_, rows,
                      100.0 * static_cast<double>(tilesDone) / static_cast<double>(tileCount - 1),
                      std::chrono::duration<double>(now - start_).count());
        err_ << line << (last ? "\n" : "") << std::flush;
        return true;
    }

  private:
    bool interrupted() const { return interruption_ && interruption_() != 0; }

    std::ostream& err_;
    bool show_;
    std::size_t width_;
    std::function<int()> interruption_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point shown_{};
};

int exportWith(const CliOptions& o, const CliEnvironment& env) {
    const auto start = Clock::now();
    const auto picture = std::make_shared<const QImage>(toolkit::loadPicture(o.picture));
    const int w = o.width.value_or(std::min(initialGrids(picture->width()), kMaxExportGrids));
    const int h = o.height.value_or(std::min(initialGrids(picture->height()), kMaxExportGrids));
    checkMarkers(o, w, h);
    if (w < kLegalGrids || h < kLegalGrids)
        env.err << "tilewright-cli: warning: the map of " << w << " x " << h
                << " grids is smaller than " << kLegalGrids << " x " << kLegalGrids
                << ": a map size that is too small may cause errors (地图尺寸太小可能导致错误。)\n";

    // The document as the window's start-up fills it, the palette made current as the
    // window's palette option does.
    MapDocument doc;
    loadBuiltIns(doc,
                 {[](const std::string& type, const std::string& name) {
                      return toolkit::loadResource(type, name);
                  },
                  [](const std::string& type, int id) { return toolkit::loadResource(type, id); }});
    const SharedPicture shared{toolkit::pixelView(*picture), picture};
    if (o.palette == PaletteChoice::Adaptive)
        doc.AdaptivePalette =
            calculateBestPalette(shared.pixels, doc.ReservedColor0, doc.ReservedColor1,
                                 OctreeLibrary::shared(env.libraryFolder));
    doc.selectPalette(o.palette);

    MapSettings settings;
    settings.width = w;
    settings.height = h;
    settings.palette = o.palette;
    settings.dither = o.dither;
    settings.mission = o.multiplayer ? MissionKind::Multiplayer : MissionKind::Custom;
    settings.attribute = o.attribute;
    MarkerSet markers;
    markers.reset(w, h);
    for (const auto& m : o.starts)
        markers.start[static_cast<std::size_t>(m.number - 1)] = {m.x - 6.0, m.y - 6.0};
    for (const auto& m : o.bunkers)
        markers.bunker[static_cast<std::size_t>(m.number - 1)] = {m.x - 6.0, m.y - 6.0};
    settings.positions = markers.filePositions();
    settings.ditherDevice = o.ditherDevice;
    const ExportJob job = buildJob(settings, doc, shared, env.libraryFolder);

    TerminalProgress progress(env.err, env.errIsTerminal && !o.quiet, w, env.interruption);
    exportFiles(job, {o.output, o.preview},
                {doc.KmPartCST0MCR0, doc.KmPartCSTOMLTI, doc.KmPartTEXTAUTH}, progress);

    if (!o.quiet) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f",
                      std::chrono::duration<double>(Clock::now() - start).count());
        const std::string mode = modeName(job.conversion, job.ditherDevice);
        if (!o.output.empty())
            env.err << o.output << ": " << w << " x " << h << " grids, "
                    << kmFileSize(job.map.mission, w, h) << " bytes, " << mode << ", " << seconds
                    << " s\n";
        if (!o.preview.empty())
            env.err << o.preview << ": " << w * 32 << " x " << h * 32 << " pixels, the map of " << w
                    << " x " << h << " grids, " << mode << ", " << seconds << " s\n";
    }
    return 0;
}

} // namespace

int runCli(const std::vector<std::string>& args, const CliEnvironment& env) {
    try {
        const CliOptions options = parseCommandLine(args);
        if (options.help) {
            env.out << usageText();
            return 0;
        }
        if (options.version) {
            env.out << "tilewright-cli " << TILEWRIGHT_VERSION << "\n";
            return 0;
        }
        return exportWith(options, env);
    } catch (const UsageError& e) {
        env.err << "tilewright-cli: " << e.what() << "\n\n" << usageText();
        return 2;
    } catch (const ExportAbandoned& e) {
        if (const int signal = env.interruption ? env.interruption() : 0) {
            env.err << "\ntilewright-cli: stopped by " << signalName(signal)
                    << "; no file was changed\n";
            return 128 + signal;
        }
        env.err << "tilewright-cli: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        env.err << "tilewright-cli: " << e.what() << "\n";
        return 1;
    }
}

} // namespace tw::cli
