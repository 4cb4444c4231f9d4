// The result window: the map exactly as "Export to KM" will write it, w x 32 by h x 32
// pixels in the palette's colours, following every change of the main window's picture,
// size, palette and generation. The tiles are computed on a thread of its own by the
// export's own pipeline; the last complete result stays on the screen, marked out of
// date, until the next one is complete.
#pragma once

#include "BackgroundWork.h"
#include "MapJob.h"
#include "MapModel.h"
#include "ResultRender.h"
#include "UserInterface.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tw::ui {

class ResultView;

class ResultWindow : public QWidget {
  public:
    // A top-level window of its own that `owner` closes with itself. It follows `model`,
    // which must outlive it or end the subscription by going first.
    ResultWindow(toolkit::UserInterface& userInterface, const MapModel& model,
                 const Libraries& libraries, QWidget* owner);
    // Stops the computation in flight and waits for it (and for a picture being saved).
    ~ResultWindow() override;

    // How long the settings must stay put before a computation starts.
    std::chrono::milliseconds settleTime{150};

    // What is shown, and whether a newer one is on its way.
    const std::shared_ptr<const ShownResult>& shown() const;
    bool computing() const { return computing_; }
    ResultView* view() const { return view_; }
    QPushButton* saveButton() const { return save_; }
    QCheckBox* markersBox() const { return markers_; }

    // "Save as PNG…": asks for a file and writes the result there, beside the window's
    // work; a failure is shown in a message box.
    void savePng();

  private:
    // The model changed: a change of the pixels (picture, size, palette, conversion)
    // starts a new computation after `settleTime`; markers and the mission change only
    // the overlays.
    void follow();
    void startComputing();
    void finished(std::shared_ptr<const ShownResult> result);
    void failed(const std::string& why);
    void updateTitle();
    void updateOverlays();

    toolkit::UserInterface& userInterface_;
    const MapModel& model_;
    const Libraries& libraries_;
    ResultView* view_;
    QCheckBox* gridLines_;
    QCheckBox* markers_;
    QPushButton* save_;
    QLabel* status_;
    QProgressBar* progress_;
    QTimer settle_;

    std::optional<ExportJob> requested_; // the job of the map as followed last
    bool computing_ = false;
    MapModel::Subscription following_;
    BackgroundWork saver_;
    BackgroundWork computer_; // last member: ends first
};

} // namespace tw::ui
