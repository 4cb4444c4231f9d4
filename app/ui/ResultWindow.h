// The result window: the map exactly as "Export to KM" will write it, w x 32 by h x 32
// pixels in the palette's colours, following every change of the main window's picture,
// size, palette and generation. The tiles are computed on a thread of its own by the
// export's own pipeline; the last complete result stays on the screen, marked out of
// date, until the next one is complete.
#pragma once

#include "LatestTaskThread.h"
#include "MapJob.h"
#include "ResultRender.h"
#include "UserInterface.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tw::ui {

class ResultView;

class ResultWindow : public QWidget {
  public:
    // A top-level window of its own that `owner` closes with itself.
    ResultWindow(toolkit::UserInterface& userInterface, QWidget* owner);
    // Stops the computation in flight and waits for it (and for a picture being saved).
    ~ResultWindow() override;

    // Follows the main window: the job of its current settings, or none without a
    // picture. A change of the pixels (picture, size, palette, conversion) starts a new
    // computation after `settleTime`; markers and the mission change only the overlays.
    void follow(const std::optional<ExportJob>& job, const MapSettings& settings);

    // How long the settings must stay put before a computation starts.
    std::chrono::milliseconds settleTime{150};

    // What is shown, and whether a newer one is on its way.
    const std::shared_ptr<const ShownResult>& shown() const;
    bool computing() const { return computing_; }
    ResultView* view() const { return view_; }
    QPushButton* saveButton() const { return save_; }
    QCheckBox* gridLinesBox() const { return gridLines_; }
    QCheckBox* markersBox() const { return markers_; }

    // "Save as PNG…": asks for a file and writes the result there, beside the window's
    // work; a failure is shown in a message box.
    void savePng();

  private:
    void startComputing();
    void showProgress(std::uint64_t generation, std::size_t rowsDone, std::size_t rows);
    void finished(std::uint64_t generation, std::shared_ptr<const ShownResult> result);
    void failed(std::uint64_t generation, const QString& why);
    void updateTitle();
    void updateOverlays();

    toolkit::UserInterface& userInterface_;
    ResultView* view_;
    QCheckBox* gridLines_;
    QCheckBox* markers_;
    QPushButton* save_;
    QLabel* status_;
    QProgressBar* progress_;
    QTimer settle_;

    std::optional<ExportJob> requested_; // the job of the settings followed last
    MapSettings settings_;               // the settings followed last
    std::uint64_t generation_ = 0;       // of the computation wanted now
    bool computing_ = false;
    std::thread saver_;
    LatestTaskThread computer_; // last member: ends first
};

} // namespace tw::ui
