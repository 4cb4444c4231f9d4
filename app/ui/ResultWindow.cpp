/*
 * Shows the map the export would write and keeps it in step with a MapModel through a subscription
 * whose every change lands in follow(). follow() refreshes the overlays and then takes one of
 * three paths: it clears everything when no picture is loaded, it swaps in a newer job whose tiles
 * are unchanged, or it cancels the work in flight and restarts the settle timer. When the timer
 * fires, startComputing() runs a copy of the job on `computer_`, and the result comes back through
 * finished() or failed(), which update the status line, the view, the save button and the title.
 * savePng() writes the result on a second BackgroundWork, `saver_`. The state these paths share is
 * `requested_`, `computing_` and the view's current result.
 */
#include "ResultWindow.h"

#include "AtomicFile.h"
#include "Error.h"
#include "PngWriter.h"
#include "ResultView.h"
#include "SavePathDialog.h"

#include <QAction>
#include <QCheckBox>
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

// These buttons never take keyboard focus, so a click leaves focus where it was and the window's
// shortcuts keep working.
QPushButton* toolButton(const char* caption, const char* tip, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setToolTip(QString::fromUtf8(tip));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

ResultWindow::ResultWindow(toolkit::UserInterface& userInterface, const MapModel& model,
                           const Libraries& libraries, QWidget* owner)
    : QWidget(owner, Qt::Window), userInterface_(userInterface), model_(model),
      libraries_(libraries) {
    // Closing the window deletes it, so the model subscription and both background works end with
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ResultWindow"));
    resize(760, 640);

    view_ = new ResultView(this);
    auto* fit = toolButton("Fit", "缩放到适合窗口的大小。（Ctrl+0）", this);
    auto* actual =
        toolButton("100%", "按实际大小显示：一个地图像素就是一个屏幕像素。（Ctrl+1）", this);
    auto* zoomOut = toolButton("\u2212", "缩小。（Ctrl+\u2212）", this);
    auto* zoomIn = toolButton("+", "放大。（Ctrl++）", this);
    // The four zoom buttons stay at least 40 pixels wide, whatever the length of their caption.
    for (QPushButton* b : {fit, actual, zoomOut, zoomIn})
        b->setMinimumWidth(40);
    gridLines_ = new QCheckBox(QStringLiteral("Grid lines"), this);
    gridLines_->setToolTip(QString::fromUtf8("在每个32x32图块的边上画线。"));
    markers_ = new QCheckBox(QStringLiteral("Markers"), this);
    markers_->setToolTip(QString::fromUtf8("显示多人游戏的开始位置和地堡位置。"));
    save_ = toolButton("Save as PNG\u2026", "把结果保存为8位索引色的PNG图片。", this);
    // The save button stays off until finished() delivers a result.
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
    // Markers go through updateOverlays() rather than straight to the view, because the view also
    // needs the model's mission and marker positions.
    connect(markers_, &QCheckBox::toggled, this, [this] { updateOverlays(); });
    connect(save_, &QPushButton::clicked, this, [this] { savePng(); });
    // Each action is added to this window with a window-wide context, so its key works whichever
    // child has focus.
    const auto shortcut = [this](QKeySequence keys, std::function<void()> run) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, std::move(run));
        addAction(action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { view_->zoomIn(); });
    // Ctrl+= also zooms in, because on many keyboards "+" is the shifted "=" key.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { view_->zoomIn(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { view_->zoomOut(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { view_->zoomToFit(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_1), [this] { view_->zoomTo(1); });
    shortcut(QKeySequence(Qt::Key_Home), [this] { view_->goHome(); });

    // Single-shot, and restarted by each follow(), so a burst of changes starts only one
    // computation, settleTime after the last change.
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, [this] { startComputing(); });
    view_->clear(QStringLiteral("Drag a picture onto the main window to see the map here."));
    following_ = model_.subscribe([this](MapModel::Change) { follow(); });
    // Called once directly so the window reflects the model as it is at construction, not just
    // after its next change.
    follow();
}

ResultWindow::~ResultWindow() = default;

const std::shared_ptr<const ShownResult>& ResultWindow::shown() const {
    return view_->result();
}

void ResultWindow::follow() {
    updateOverlays();
    if (!model_.pictureLoaded()) {
        settle_.stop();
        computer_.cancel();
        computing_ = false;
        // Dropping the job makes the next picture always count as new tiles in the comparison
        // below.
        requested_.reset();
        progress_->hide();
        status_->clear();
        save_->setEnabled(false);
        view_->clear(QStringLiteral("Drag a picture onto the main window to see the map here."));
        updateTitle();
        return;
    }
    ExportJob job = buildJob(model_, libraries_);
    // Equal tiles mean the work in flight, or the result already shown, is still valid. Only the
    // stored job is replaced, so later title updates and computations use the newest settings.
    if (requested_ && requested_->tiles == job.tiles) {
        requested_ = std::move(job); // the same pixels; the newer settings all the same
        updateTitle();
        return;
    }
    requested_ = std::move(job);
    // The computation in flight is of old settings: stop it now, start anew once the
    // settings have stayed put a moment (a grip being dragged changes them often).
    computer_.cancel();
    computing_ = true;
    view_->markOutOfDate();
    save_->setEnabled(false);
    status_->setText(QStringLiteral("Out of date \u2013 computing the new result\u2026"));
    // A range of 0..0 turns the bar into a busy indicator until the first progress report sets a
    // real range.
    progress_->setRange(0, 0);
    progress_->show();
    updateTitle();
    settle_.start(settleTime);
}

void ResultWindow::startComputing() {
    // With no job stored there is nothing to compute.
    if (!requested_) return;
    computer_.start<std::shared_ptr<const ShownResult>>(
        [job = *requested_](const BackgroundWork::Task& task) {
            TaskProgress progress(task);
            auto result = std::make_shared<ShownResult>();
            result->tiles = computeResult(job, progress);
            result->settings = job.settings;
            const QSize map(result->tiles.width(), result->tiles.height());
            // The overview is fitted into a square of kOverviewSide. Below zoom 1 it is averaged
            // down and polls for cancellation while rendering; otherwise the map's pixels are
            // rendered at full size.
            const double zoom = fitZoom(map, QSize(kOverviewSide, kOverviewSide));
            result->overviewZoom = zoom;
            result->overview = zoom < 1 ? renderAveraged(result->tiles, zoom,
                                                         QRect(QPoint(0, 0), zoomedSize(map, zoom)),
                                                         [&task] { return task.cancelled(); })
                                        : renderPixels(result->tiles, QRect(QPoint(0, 0), map));
            // A cancelled run throws instead of returning, so a result of outdated settings is
            // never handed to finished().
            if (task.cancelled()) throw ExportAbandoned();
            return std::shared_ptr<const ShownResult>(std::move(result));
        },
        [this](std::shared_ptr<const ShownResult> result) { finished(std::move(result)); },
        [this](const std::string& why) { failed(why); },
        [this](std::size_t rowsDone, std::size_t rows) {
            // The first report replaces the busy range set in follow() with the real row count.
            progress_->setRange(0, static_cast<int>(rows));
            progress_->setValue(static_cast<int>(rowsDone));
        });
}

// The new result replaces the one shown, which until now was only marked out of date.
void ResultWindow::finished(std::shared_ptr<const ShownResult> result) {
    computing_ = false;
    progress_->hide();
    status_->setText(QStringLiteral("%1 x %2 pixels, exactly as the KM file's tiles")
                         .arg(result->tiles.width())
                         .arg(result->tiles.height()));
    view_->setResult(std::move(result));
    save_->setEnabled(true);
    updateTitle();
}

// The last complete result stays on screen. The save button stays as follow() left it, which is
// disabled.
void ResultWindow::failed(const std::string& why) {
    computing_ = false;
    progress_->hide();
    status_->setText(QStringLiteral("The result could not be computed: ") +
                     QString::fromStdString(why));
    updateTitle();
}

// The shown result's settings win over the requested ones, so during a recomputation the title
// names the result still on screen. "(computing…)" appears only while nothing is shown yet.
void ResultWindow::updateTitle() {
    const auto& result = view_->result();
    QString title = QStringLiteral("Result");
    if (result) {
        title +=
            QStringLiteral(" \u2013 ") + QString::fromStdString(describeSettings(result->settings));
    } else if (requested_) {
        title += QStringLiteral(" \u2013 ") +
                 QString::fromStdString(describeSettings(requested_->settings)) +
                 QStringLiteral(" (computing\u2026)");
    }
    setWindowTitle(title);
}

void ResultWindow::updateOverlays() {
    // The box is enabled only for multiplayer missions, but its checked state and the mission are
    // passed to the view in every case.
    markers_->setEnabled(model_.mission() == MissionKind::Multiplayer);
    view_->setMarkers(markers_->isChecked(), model_.mission(), model_.markers().filePositions());
}

void ResultWindow::savePng() {
    // Holding this pointer keeps the tiles being written alive even if a new result replaces the
    // view's copy during the save.
    const std::shared_ptr<const ShownResult> result = view_->result();
    // A second save is ignored while one is still running.
    if (!result || saver_.busy()) return;
    toolkit::SaveDialogSettings settings;
    settings.title = "Save the result as PNG";
    settings.filters = {{"PNG pictures", "*.png"}};
    const auto path = askSavePath(userInterface_, this, settings, "png");
    if (!path) return;
    // Encoding the largest map takes about a second: on a thread, the window stays alive.
    save_->setEnabled(false);
    status_->setText(QStringLiteral("Saving %1\u2026").arg(QString::fromStdString(*path)));
    // This one callback serves both outcomes: an empty text means success. Afterwards the button
    // comes back only if a result is still shown.
    const auto saved = [this, path = *path](const std::string& failure) {
        save_->setEnabled(view_->result() != nullptr);
        if (failure.empty()) {
            status_->setText(QStringLiteral("Saved %1").arg(QString::fromStdString(path)));
        } else {
            status_->setText(QString());
            userInterface_.message(this, failure, toolkit::Icon::Critical, toolkit::Buttons::Ok,
                                   "Saving the result failed.");
        }
    };
    // commit() is reached only after the whole picture was written. An exception skips it and
    // arrives in `saved` as the failure text.
    saver_.start<bool>(
        [result, path = *path](const BackgroundWork::Task&) {
            AtomicFile file(path);
            writeIndexedPng(file, result->tiles);
            file.commit();
            return true;
        },
        [saved](bool) { saved({}); }, saved);
}

} // namespace tw::ui
