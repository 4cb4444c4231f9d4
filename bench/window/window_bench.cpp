// The window with the largest map: how long a drop takes until preview and palette show,
// how long the result window takes from a settings change to a complete result, how long
// a repaint of the result takes at each zoom, the longest pause of the event loop
// meanwhile, and the memory the result holds. Runs on Qt's offscreen platform.
//
//   window_bench [PICTURE]     (default: the 8032 x 8032 JPEG decode_bench writes)
#include "DesktopResources.h"
#include "Form1.h"
#include "KmExport.h"
#include "LoadedLibraries.h"
#include "MapJob.h"
#include "PaletteBox.h"
#include "PictureLoader.h"
#include "PreviewBox.h"
#include "ResultView.h"
#include "ResultWindow.h"
#include "UserInterface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct QuietUi final : tw::toolkit::UserInterface {
    tw::toolkit::Answer message(QWidget*, const std::string& text, tw::toolkit::Icon,
                                tw::toolkit::Buttons, const std::string&) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return tw::toolkit::Answer::Ok;
    }
    std::optional<std::string> saveFileName(QWidget*,
                                            const tw::toolkit::SaveDialogSettings&) override {
        return std::nullopt;
    }
    void openWebAddress(const std::string&) override {}
};

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key)
        if (key == "VmRSS:") {
            status >> kb;
            break;
        }
    return static_cast<double>(kb) / 1024.0;
}

// Measures the longest time between two turns of the event loop while it runs.
class GapMeter {
  public:
    GapMeter() {
        // A 1 ms timer: the loop sleeps between turns, leaving the cores to the workers.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start();
    }
    double stopMs() {
        timer_.stop();
        return static_cast<double>(longest_) / 1e6;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

// Runs the event loop until `done`, or 60 s, sleeping while there is nothing to do.
template <typename Done> void runUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string picture =
        argc > 1 ? argv[1] : std::string("/tmp/tilewright-decode-bench/photo-8032.jpg");
    if (!QFile::exists(QString::fromStdString(picture))) {
        std::fprintf(stderr, "%s is missing: run decode_bench first, or name a picture\n",
                     picture.c_str());
        return 2;
    }
    QuietUi ui;
    tw::ui::Services services;
    services.userInterface = &ui;
    services.resources = tw::desktopResources();
    services.libraries =
        &tw::LoadedLibraries::inFolder(QCoreApplication::applicationDirPath().toStdString());
    services.loadPicture = tw::toolkit::loadPicture;
    services.processPendingEvents = [] { QCoreApplication::processEvents(); };
    services.resultSettleTime = std::chrono::milliseconds(0);
    tw::ui::Form1 form(services);
    if (!form.StartUp()) return 1;
    GapMeter gaps;

    // 1. The drop, until the preview and the palette are painted.
    const double before = residentMiB();
    QElapsedTimer clock;
    gaps.start();
    clock.start();
    form.LoadDroppedPicture(std::vector<std::string>{picture});
    const double loadSeconds = clock.nsecsElapsed() / 1e9;
    form.picPreview->repaint();
    form.picPal->repaint();
    const double dropSeconds = clock.nsecsElapsed() / 1e9;
    std::printf("(the drop's decode and palette: %.3f s)\n", loadSeconds);
    const double dropGap = gaps.stopMs();
    std::printf("picture %s: %d x %d pixels, map %d x %d grids\n", picture.c_str(),
                form.model().picture().pixels.width, form.model().picture().pixels.height,
                form.mapWidth(), form.mapHeight());
    std::printf("drop until preview and palette are shown  %6.3f s   longest event-loop gap "
                "%5.1f ms   memory +%.0f MiB\n",
                dropSeconds, dropGap, residentMiB() - before);
    if (form.mapWidth() > tw::kMaxExportGrids || form.mapHeight() > tw::kMaxExportGrids)
        form.setPreviewOuterSize(std::min(form.mapWidth(), tw::kMaxExportGrids) + 4,
                                 std::min(form.mapHeight(), tw::kMaxExportGrids) + 4);

    // 2. Size changes by a grip: each one lays the preview out and repaints it.
    double longestResize = 0;
    for (int i = 0; i < 10; ++i) {
        clock.restart();
        form.setPreviewOuterSize(form.picPreview->width() - 1, form.picPreview->height());
        form.picPreview->repaint();
        longestResize = std::max(longestResize, clock.nsecsElapsed() / 1e6);
    }
    form.setPreviewOuterSize(form.picPreview->width() + 10, form.picPreview->height());
    std::printf("one grip step, layout and repaint of the preview: longest %.1f ms\n",
                longestResize);

    // 3. The result window: from a settings change to a complete result.
    form.OpHighlandPalette->click();
    form.ShowResult();
    tw::ui::ResultWindow* result = form.resultWindow();
    result->resize(1000, 800);
    runUntil([&] { return !result->computing(); });
    const double resultBefore = residentMiB();
    struct Mode {
        const char* name;
        QRadioButton* palette;
        QRadioButton* generation;
    };
    for (const Mode& mode : {Mode{"nearest colour", form.OpUrbanPalette, form.OpNoDither},
                             Mode{"dithered (cpu)", form.OpHighlandPalette, form.OpDoDither},
                             Mode{"nearest colour", form.OpDesertPalette, form.OpNoDither},
                             Mode{"dithered (cpu)", form.OpUrbanPalette, form.OpDoDither}}) {
        mode.generation->click();
        gaps.start();
        clock.restart();
        mode.palette->click();
        runUntil([&] { return !result->computing(); });
        const double seconds = clock.nsecsElapsed() / 1e9;
        std::printf("result, %-15s %6.3f s from the change (plus the %d ms pause before "
                    "it starts)   longest event-loop gap %5.1f ms\n",
                    mode.name, seconds, 150, gaps.stopMs());
    }
    const auto& shown = result->shown();
    std::printf("result memory: %.1f MiB of indexes (%d x %d), overview %.1f MiB; process "
                "%+.0f MiB since the first result\n",
                shown->tiles.width() * static_cast<double>(shown->tiles.height()) / 1048576.0,
                shown->tiles.width(), shown->tiles.height(),
                shown->overview.sizeInBytes() / 1048576.0, residentMiB() - resultBefore);

    // The export of the same map, for comparison (the file on the temporary folder).
    {
        const tw::ExportJob job = tw::buildJob(form.model(), form.libraries());
        struct Quiet : tw::ExportProgress {
            bool rowDone(std::size_t, std::size_t) override { return true; }
        } quiet;
        clock.restart();
        tw::exportFiles(job, {"/tmp/window_bench.km", {}}, quiet);
        std::printf("export to KM of the same map (dithered): %.3f s\n",
                    clock.nsecsElapsed() / 1e9);
        QFile::remove(QStringLiteral("/tmp/window_bench.km"));
    }

    // 4. Repaints at each zoom: the first one after a zoom change, and once the reduced
    // view has been rendered.
    tw::ui::ResultView* view = result->view();
    std::printf("repaint of the result window (%d x %d view):\n", view->viewport()->width(),
                view->viewport()->height());
    view->zoomToFit();
    const double fit = view->zoom();
    for (const double zoom : {fit, 1.0 / 8, 1.0 / 4, 1.0 / 2, 2.0 / 3, 1.0, 2.0, 8.0}) {
        if (zoom < fit) continue;
        view->zoomTo(zoom);
        clock.restart();
        view->viewport()->repaint();
        const double first = clock.nsecsElapsed() / 1e6;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        double longest = 0;
        for (int i = 0; i < 5; ++i) {
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + 7);
            clock.restart();
            view->viewport()->repaint();
            longest = std::max(longest, clock.nsecsElapsed() / 1e6);
        }
        std::printf("  zoom %6.1f %%: first repaint %5.1f ms, then at most %5.1f ms\n", zoom * 100,
                    first, longest);
    }
    return 0;
}
