#include "ResultWindow.h"

#include "AtomicFile.h"
#include "Error.h"
#include "PngWriter.h"
#include "ResultView.h"
#include "SavePath.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tw::ui {
namespace {

// Whether two jobs give the same tiles: same picture, size, palette and conversion. The
// mission, the markers and the attribute change the file, never its pixels.
bool samePixels(const ExportJob& a, const ExportJob& b) {
    return a.picture.top == b.picture.top && a.picture.width == b.picture.width &&
           a.picture.height == b.picture.height && a.picture.rowStride == b.picture.rowStride &&
           a.map.width == b.map.width && a.map.height == b.map.height &&
           a.map.palette == b.map.palette && a.conversion == b.conversion &&
           a.ditherDevice == b.ditherDevice && a.libraryFolder == b.libraryFolder;
}

// Progress of a computation on its thread: rows go to the window, at most 20 times a
// second (each report repaints the progress bar, on the cores the computation uses), and
// a cancel stops it.
class WorkerProgress final : public ExportProgress {
  public:
    WorkerProgress(const std::atomic<bool>& cancelled,
                   std::function<void(std::size_t, std::size_t)> report)
        : cancelled_(cancelled), report_(std::move(report)) {}
    bool rowDone(std::size_t tilesDone, std::size_t tileCount) override {
        const auto now = std::chrono::steady_clock::now();
        if (now - reported_ >= std::chrono::milliseconds(50)) {
            report_(tilesDone, tileCount);
            reported_ = now;
        }
        return !cancelled_.load(std::memory_order_relaxed);
    }
    bool keepAlive() override { return !cancelled_.load(std::memory_order_relaxed); }

  private:
    const std::atomic<bool>& cancelled_;
    std::function<void(std::size_t, std::size_t)> report_;
    std::chrono::steady_clock::time_point reported_{};
};

QPushButton* toolButton(const char* caption, const char* tip, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setToolTip(QString::fromUtf8(tip));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

ResultWindow::ResultWindow(toolkit::UserInterface& userInterface, QWidget* owner)
    : QWidget(owner, Qt::Window), userInterface_(userInterface) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ResultWindow"));
    resize(760, 640);

    view_ = new ResultView(this);
    auto* fit = toolButton("Fit", "缩放到适合窗口的大小。（Ctrl+0）", this);
    auto* actual =
        toolButton("100%", "按实际大小显示：一个地图像素就是一个屏幕像素。（Ctrl+1）", this);
    auto* zoomOut = toolButton("\u2212", "缩小。（Ctrl+\u2212）", this);
    auto* zoomIn = toolButton("+", "放大。（Ctrl++）", this);
    for (QPushButton* b : {fit, actual, zoomOut, zoomIn})
        b->setMinimumWidth(40);
    gridLines_ = new QCheckBox(QStringLiteral("Grid lines"), this);
    gridLines_->setToolTip(QString::fromUtf8("在每个32x32图块的边上画线。"));
    markers_ = new QCheckBox(QStringLiteral("Markers"), this);
    markers_->setToolTip(QString::fromUtf8("显示多人游戏的开始位置和地堡位置。"));
    save_ = toolButton("Save as PNG\u2026", "把结果保存为8位索引色的PNG图片。", this);
    save_->setEnabled(false);
    status_ = new QLabel(this);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(220);
    // Showing and hiding the bar must not move the view.
    QSizePolicy keep = progress_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keep);
    progress_->hide();

    auto* tools = new QHBoxLayout;
    tools->addWidget(fit);
    tools->addWidget(actual);
    tools->addWidget(zoomOut);
    tools->addWidget(zoomIn);
    tools->addSpacing(12);
    tools->addWidget(gridLines_);
    tools->addWidget(markers_);
    tools->addStretch();
    tools->addWidget(save_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(progress_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(tools);
    layout->addWidget(view_, 1);
    layout->addLayout(bottom);

    connect(fit, &QPushButton::clicked, this, [this] { view_->zoomToFit(); });
    connect(actual, &QPushButton::clicked, this, [this] { view_->zoomTo(1); });
    connect(zoomOut, &QPushButton::clicked, this, [this] { view_->zoomOut(); });
    connect(zoomIn, &QPushButton::clicked, this, [this] { view_->zoomIn(); });
    connect(gridLines_, &QCheckBox::toggled, this, [this](bool on) { view_->setGridLines(on); });
    connect(markers_, &QCheckBox::toggled, this, [this] { updateOverlays(); });
    connect(save_, &QPushButton::clicked, this, [this] { savePng(); });
    const auto shortcut = [this](QKeySequence keys, std::function<void()> run) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, std::move(run));
        addAction(action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { view_->zoomIn(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { view_->zoomIn(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { view_->zoomOut(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { view_->zoomToFit(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_1), [this] { view_->zoomTo(1); });
    shortcut(QKeySequence(Qt::Key_Home), [this] { view_->goHome(); });

    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, [this] { startComputing(); });
    view_->clear(QStringLiteral("Drag a picture onto the main window to see the map here."));
    updateTitle();
}

ResultWindow::~ResultWindow() {
    computer_.cancel();
    if (saver_.joinable()) saver_.join();
}

const std::shared_ptr<const ShownResult>& ResultWindow::shown() const {
    return view_->result();
}

void ResultWindow::follow(const std::optional<ExportJob>& job, const MapSettings& settings) {
    settings_ = settings;
    updateOverlays();
    if (!job) {
        settle_.stop();
        computer_.cancel();
        ++generation_;
        computing_ = false;
        requested_.reset();
        progress_->hide();
        status_->clear();
        save_->setEnabled(false);
        view_->clear(QStringLiteral("Drag a picture onto the main window to see the map here."));
        updateTitle();
        return;
    }
    if (requested_ && samePixels(*requested_, *job)) {
        requested_ = job; // the same pixels; keep the newer picture reference all the same
        updateTitle();
        return;
    }
    requested_ = job;
    // The computation in flight is of old settings: stop it now, start anew once the
    // settings have stayed put a moment (a grip being dragged changes them often).
    computer_.cancel();
    ++generation_;
    computing_ = true;
    view_->markOutOfDate();
    save_->setEnabled(false);
    status_->setText(QStringLiteral("Out of date \u2013 computing the new result\u2026"));
    progress_->setRange(0, 0);
    progress_->show();
    updateTitle();
    settle_.start(settleTime);
}

void ResultWindow::startComputing() {
    if (!requested_) return;
    const ExportJob job = *requested_;
    const MapSettings settings = settings_;
    const std::uint64_t generation = generation_;
    computer_.submit([this, job, settings, generation](const std::atomic<bool>& cancelled) {
        WorkerProgress progress(cancelled, [this, generation](std::size_t done, std::size_t all) {
            QMetaObject::invokeMethod(
                this, [this, generation, done, all] { showProgress(generation, done, all); },
                Qt::QueuedConnection);
        });
        try {
            auto result = std::make_shared<ShownResult>();
            result->tiles = computeResult(job, progress);
            result->colours = coloursOf(job.map.palette);
            result->settings = settings;
            const double zoom = fitZoom(result->tiles, QSize(kOverviewSide, kOverviewSide));
            result->overviewZoom = zoom;
            result->overview =
                zoom < 1 ? renderAveraged(result->tiles, result->colours, zoom,
                                          QRect(QPoint(0, 0), zoomedSize(result->tiles, zoom)),
                                          &cancelled)
                         : renderPixels(result->tiles, result->colours,
                                        QRect(0, 0, result->tiles.width(), result->tiles.height()));
            if (cancelled.load()) return;
            QMetaObject::invokeMethod(
                this,
                [this, generation, result = std::shared_ptr<const ShownResult>(std::move(result))] {
                    finished(generation, result);
                },
                Qt::QueuedConnection);
        } catch (const ExportAbandoned&) {
        } catch (const std::exception& e) {
            const QString why = QString::fromStdString(e.what());
            QMetaObject::invokeMethod(
                this, [this, generation, why] { failed(generation, why); }, Qt::QueuedConnection);
        }
    });
}

void ResultWindow::showProgress(std::uint64_t generation, std::size_t rowsDone, std::size_t rows) {
    if (generation != generation_) return;
    progress_->setRange(0, static_cast<int>(rows));
    progress_->setValue(static_cast<int>(rowsDone));
}

void ResultWindow::finished(std::uint64_t generation, std::shared_ptr<const ShownResult> result) {
    if (generation != generation_) return; // settings changed meanwhile: a newer one comes
    computing_ = false;
    progress_->hide();
    status_->setText(QStringLiteral("%1 x %2 pixels, exactly as the KM file's tiles")
                         .arg(result->tiles.width())
                         .arg(result->tiles.height()));
    view_->setResult(std::move(result));
    save_->setEnabled(true);
    updateTitle();
}

void ResultWindow::failed(std::uint64_t generation, const QString& why) {
    if (generation != generation_) return;
    computing_ = false;
    progress_->hide();
    status_->setText(QStringLiteral("The result could not be computed: ") + why);
    updateTitle();
}

void ResultWindow::updateTitle() {
    const auto& result = view_->result();
    QString title = QStringLiteral("Result");
    if (result) {
        title +=
            QStringLiteral(" \u2013 ") + QString::fromStdString(describeSettings(result->settings));
    } else if (requested_) {
        title += QStringLiteral(" \u2013 ") + QString::fromStdString(describeSettings(settings_)) +
                 QStringLiteral(" (computing\u2026)");
    }
    setWindowTitle(title);
}

void ResultWindow::updateOverlays() {
    markers_->setEnabled(settings_.mission == MissionKind::Multiplayer);
    view_->setMarkers(markers_->isChecked(), settings_.mission, settings_.positions);
}

void ResultWindow::savePng() {
    const std::shared_ptr<const ShownResult> result = view_->result();
    if (!result || saver_.joinable()) return;
    toolkit::SaveDialogSettings settings;
    settings.title = "Save the result as PNG";
    settings.filters = {{"PNG pictures", "*.png"}};
    const auto chosen = userInterface_.saveFileName(this, settings);
    if (!chosen) return;
    std::string path = cleanDialogPath(*chosen);
    if (path.empty()) return;
    path = withDefaultExtension(path, "png");
    if (QFileInfo::exists(QString::fromStdString(path)) &&
        userInterface_.message(this, path + " already exists.\r\nDo you want to replace it?",
                               toolkit::Icon::Warning, toolkit::Buttons::YesNo,
                               settings.title) != toolkit::Answer::Yes)
        return;
    // Encoding the largest map takes about a second: on a thread, the window stays alive.
    save_->setEnabled(false);
    status_->setText(QStringLiteral("Saving %1\u2026").arg(QString::fromStdString(path)));
    saver_ = std::thread([this, result, path] {
        QString failure;
        try {
            AtomicFile file(path);
            writeIndexedPng(file, result->tiles);
            file.commit();
        } catch (const std::exception& e) {
            failure = QString::fromStdString(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, path, failure] {
                saver_.join();
                save_->setEnabled(view_->result() != nullptr);
                if (failure.isEmpty()) {
                    status_->setText(QStringLiteral("Saved %1").arg(QString::fromStdString(path)));
                } else {
                    status_->setText(QString());
                    userInterface_.message(this, failure.toStdString(), toolkit::Icon::Critical,
                                           toolkit::Buttons::Ok, "Saving the result failed.");
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace tw::ui
