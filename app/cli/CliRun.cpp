/*
 * Turns the arguments into one export and an exit status. runCli parses the command line and
 * answers --help and --version on the out stream; otherwise it hands the options to exportWith.
 * exportWith loads the libraries and built-ins, reads the picture, sizes the map and places the
 * markers, then builds a job and writes the files while TerminalProgress draws rows and polls the
 * interruption function. Failures come back as exceptions that runCli maps to status 2, 1 or 128
 * plus the signal.
 */
#include "CliRun.h"

#include "AdaptivePalette.h"
#include "CliOptions.h"
#include "DesktopResources.h"
#include "Interruption.h"
#include "KmExport.h"
#include "LoadedLibraries.h"
#include "MapJob.h"
#include "MapModel.h"
#include "PictureLoader.h"
#include "PixelView.h"
#include "TemporaryFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tw::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The conversion's name, and the device when one was asked for: "dithered (cpu)".
std::string modeName(TileConversion conversion, DitherDevice device) {
    std::string name = conversionName(conversion);
    // Only the dithered conversion names its device, and Auto adds nothing, so an automatic choice
    // prints just the conversion's name.
    if (conversion == TileConversion::Dithered && device == DitherDevice::Cpu) name += " (cpu)";
    if (conversion == TileConversion::Dithered && device == DitherDevice::Gpu) name += " (gpu)";
    return name;
}

// One line on the terminal, rewritten as the rows go by, at most ten times a second.
// Stops the export when a signal asked the program to end.
class TerminalProgress : public ExportProgress {
  public:
    TerminalProgress(std::ostream& err, bool show, int width, std::function<int()> interruption)
        : err_(err), show_(show), width_(static_cast<std::size_t>(width)),
          interruption_(std::move(interruption)) {}
    // Both callbacks return false once the interruption function reports a signal, so the export
    // can be stopped between rows as well as at them.
    bool keepAlive() override { return !interrupted(); }
    bool rowDone(std::size_t tilesDone, std::size_t tileCount) override {
        if (interrupted()) return false;
        if (!show_) return true;
        const auto now = Clock::now();
        // tilesDone is treated as the index of the tile just finished, so the final call has
        // tilesDone equal to tileCount - 1; that call always draws, whatever the time, and ends
        // the line.
        const bool last = tilesDone + 1 == tileCount;
        // shown_ starts at the clock's epoch, so the first call always draws; later calls are
        // skipped until 100 ms have passed.
        if (!last && now - shown_ < std::chrono::milliseconds(100)) return true;
        shown_ = now;
        // Row and percentage are measured against the last tile index. For a 4 x 3 map, tileCount
        // is 12, and the final call shows row 11/4 = 2 of (12-1)/4 = 2, at 100.0%.
        const std::size_t rows = (tileCount - 1) / width_;
        char line[120];
        // The leading carriage return makes each draw overwrite the one before, and snprintf cuts
        // the text at the buffer's 120 bytes.
        std::snprintf(line, sizeof line, "\rgrid row %zu of %zu  %5.1f%%  %.1f s",
                      tilesDone / width_, rows,
                      100.0 * static_cast<double>(tilesDone) / static_cast<double>(tileCount - 1),
                      std::chrono::duration<double>(now - start_).count());
        err_ << line << (last ? "\n" : "") << std::flush;
        return true;
    }

  private:
    // An empty interruption function means no signal is ever seen.
    bool interrupted() const { return interruption_ && interruption_() != 0; }

    std::ostream& err_;
    bool show_;
    std::size_t width_;
    std::function<int()> interruption_;
    // Taken when the progress object is built, so its seconds count only the writing; the summary
    // uses exportWith's own start, which includes loading.
    Clock::time_point start_ = Clock::now();
    Clock::time_point shown_{};
};

int exportWith(const CliOptions& o, const CliEnvironment& env) {
    const auto start = Clock::now();
    const Libraries& libraries = LoadedLibraries::inFolder(env.libraryFolder);
    MapModel model(loadBuiltIns(desktopResources()));
    const auto picture = std::make_shared<const QImage>(toolkit::loadPicture(o.picture));
    // Pairs the pixel view with the shared QImage that owns those pixels, so the view's storage
    // lives as long as the pair is kept.
    const SharedPicture shared{toolkit::pixelView(*picture), picture};
    // The adaptive palette takes a pass over the whole picture: only when it is wanted.
    const Palette adaptive =
        o.palette == PaletteChoice::Adaptive
            ? calculateBestPalette(shared.pixels, model.builtIns(), libraries.octree())
            : Palette{};
    model.setPicture(o.picture, shared, adaptive);
    // By default the picture's initial size, as far as a KM file holds it.
    const GridSize initial = model.initialSize();
    // An unset width or height takes the picture's initial size, capped at kMaxExportGrids; an
    // explicit value is passed unchanged.
    model.setSize({o.width.value_or(std::min(initial.width, kMaxExportGrids)),
                   o.height.value_or(std::min(initial.height, kMaxExportGrids))});
    const auto [w, h] = model.size();
    // Markers are checked against the size the model holds after setSize, not against the request.
    checkMarkers(o, w, h);
    if (model.belowLegalMinimum() && !o.quiet)
        env.err << "tilewright-cli: warning: the map of " << w << " x " << h
                << " grids is smaller than " << kLegalGrids << " x " << kLegalGrids
                << ": a map size that is too small may cause errors (地图尺寸太小可能导致错误。)\n";

    model.choosePalette(o.palette);
    model.setGeneration(o.generation);
    model.setDitherDevice(o.ditherDevice);
    model.setMission(o.multiplayer ? MissionKind::Multiplayer : MissionKind::Custom);
    model.setAttribute(o.attribute);
    // Old markers are cleared first, and the command line's numbers 1..8 become the model's
    // indices 0..7.
    model.resetMarkers();
    for (const auto& m : o.starts)
        model.placeMarker(MarkerKind::Start, m.number - 1, {m.x, m.y});
    for (const auto& m : o.bunkers)
        model.placeMarker(MarkerKind::Bunker, m.number - 1, {m.x, m.y});
    const ExportJob job = buildJob(model, libraries);

    TerminalProgress progress(env.err, env.errIsTerminal && !o.quiet, w, env.interruption);
    // A stop requested through the progress surfaces in runCli as ExportAbandoned.
    exportFiles(job, {o.output, o.preview}, progress);
    // A signal that came while the files were put in place waited for them: honour it now.
    if (const int signal = env.interruption ? env.interruption() : 0) {
        // Releasing without unlocking keeps the lock held until the process ends, so the signal
        // thread cannot remove files or print its own message while this thread reports and
        // returns.
        temporaryFiles::lock().release(); // the signal's last resort says nothing more
        env.err << "\ntilewright-cli: stopped by " << signalName(signal)
                << " after the files were complete; they are in place\n";
        // 128 plus the signal number, for example 130 for SIGINT.
        return 128 + signal;
    }

    if (!o.quiet) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f",
                      std::chrono::duration<double>(Clock::now() - start).count());
        const std::string mode = modeName(job.tiles.conversion, job.tiles.ditherDevice);
        if (!o.output.empty())
            env.err << o.output << ": " << w << " x " << h << " grids, "
                    << kmFileSize(job.settings.mission, w, h) << " bytes, " << mode << ", "
                    << seconds << " s\n";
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
        // This handler comes before the std::exception one, so a usage error gets the usage text
        // and status 2.
        env.err << "tilewright-cli: " << e.what() << "\n\n" << usageText();
        return 2;
    } catch (const ExportAbandoned& e) {
        // A pending signal means that signal stopped the export; without one, the export gave up
        // for its own reason and is reported as a failure with status 1.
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
