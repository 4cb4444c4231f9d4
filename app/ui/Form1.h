// The one window of Tilewright: the map preview and every control around it. The window
// shows the map model and hands every command to it; the model's notifications bring the
// controls up to date.
#pragma once

#include "BackgroundWork.h"
#include "BuiltIns.h"
#include "Libraries.h"
#include "MapModel.h"
#include "SharedPicture.h"
#include "SizeGrip.h"
#include "UserInterface.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tw::ui {

class AboutLabels;
class AttributePicker;
class DropLabel;
class MarkerLabel;
class PaletteBox;
class PreviewBox;
class ResultWindow;
class Shape;
class WrapButton;

// A picture as the window loads it: decoded into 32-bit pixels, an error otherwise.
using PictureLoader = std::function<QImage(const std::string& path)>;

// What the window needs from outside; tests replace each part.
struct Services {
    toolkit::UserInterface* userInterface = nullptr;
    ResourceSource resources;             // where the built-in data comes from
    const Libraries* libraries = nullptr; // Dither and Octree
    PictureLoader loadPicture;            // the platform's picture loader
    std::function<void()> endProgram;     // ends the program at once
    // Lets the window process its pending events during an export.
    std::function<void()> processPendingEvents;
    // A picture that takes longer than this to load greys the window out meanwhile; a
    // quicker one leaves it looking as it was (its input is held off either way).
    std::chrono::milliseconds greyOutAfter{150};
    // How long the settings must stay put before the result window computes anew.
    std::chrono::milliseconds resultSettleTime{150};
};

// The preview's frame and the limits of its outer size that follow from it: the map's
// limits in grids plus the frame.
struct PreviewFrame {
    int BorderWidth = 0;
    int BorderHeight = 0;
    int MinWidth = 0;
    int MinHeight = 0;
    int MaxWidth = 0;
    int MaxHeight = 0;
};

class Form1 : public QWidget, private GripTarget {
  public:
    explicit Form1(Services services, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up; false when it failed (the failure message has been shown and the
    // program is to end).
    bool StartUp();

    // Handlers, public so that tests drive them as the toolkit does.
    void AllEnable(bool enabled);
    bool ConfirmClose(); // true when the window may close
    void EndProgram();
    // `files` as the file system's bytes; the first one is loaded.
    void LoadDroppedPicture(const std::vector<std::string>& files);
    void LoadDroppedPicture(const QStringList& files);
    void LayoutPreview();
    void PaintPreview(QPainter& p);
    void RefreshPalette();
    void ShowPalette();
    void ResetMPos();
    void ClearAuthorHover();
    void cmdGoDefault_Click();
    void cmdKMOut_Click();
    // The save dialog; the chosen path, or nothing when cancelled.
    std::optional<std::string> ShowSaveKMDialog();
    void CmdApplySize_Click();
    void cmdPrimitiveSize_Click();
    void cmdLegalSmallest_Click();
    void MissionOption_Click();
    void MarkerMove(MarkerKind kind, int index, float x, float y, bool buttonHeld);
    // Opens the result window (or brings it to the front): "Show the result" and a double
    // click on the preview.
    void ShowResult();
    ResultWindow* resultWindow() const;

    // The map; valid after a successful start-up.
    MapModel& model() { return *model_; }
    const Libraries& libraries() const { return *services_.libraries; }
    const PreviewFrame& previewFrame() const { return frame_; }
    bool exporting() const { return exporting_; }

    // The map size in grids: the preview's client size.
    int mapWidth() const;
    int mapHeight() const;
    // Asks for a new outer size of the preview (the map size plus the frame).
    void setPreviewOuterSize(int outerWidth, int outerHeight);

    // How often painting had to stretch the picture (a new picture or map size).
    int previewStretchCount() const { return previewStretches_; }

    // Controls, named as the window's design names them.
    DropLabel* lblDragIn = nullptr;
    PreviewBox* picPreview = nullptr;
    SizeGrip* picSZRight = nullptr;
    SizeGrip* picSZDown = nullptr;
    SizeGrip* picSZDownRight = nullptr;
    Shape* ShpLimit = nullptr;
    Shape* ShpLimit2 = nullptr;
    Shape* ShOutWarn = nullptr;
    Shape* ShOutWarn2 = nullptr;
    QLabel* ImgWarning = nullptr;
    WrapButton* cmdLegalSmallest = nullptr;
    std::array<MarkerLabel*, 8> lblMPos{};
    std::array<MarkerLabel*, 8> lblBPos{};
    QLabel* lblPal = nullptr;
    PaletteBox* picPal = nullptr;
    QLabel* lblDefTerran = nullptr;
    AttributePicker* picDefaultAttr = nullptr;
    AboutLabels* about = nullptr; // lblAttention, lblAuthor and the notice label
    QGroupBox* frmPalette = nullptr;
    QRadioButton* OpOctreePalette = nullptr;
    QRadioButton* OpHighlandPalette = nullptr;
    QRadioButton* OpUrbanPalette = nullptr;
    QRadioButton* OpDesertPalette = nullptr;
    QRadioButton* OpGrayPalette = nullptr;
    QGroupBox* frmMission = nullptr;
    QRadioButton* OpSinglePlayer = nullptr;
    QRadioButton* OpMultiplayer = nullptr;
    QGroupBox* frmGenerateTerran = nullptr;
    QRadioButton* OpNoDither = nullptr;
    QRadioButton* OpDoDither = nullptr;
    QRadioButton* OpDiffusion = nullptr;
    QPushButton* cmdResetPos = nullptr;
    QLabel* lblSize = nullptr;
    QLineEdit* txtWidth = nullptr;
    QLabel* lblX = nullptr;
    QLineEdit* txtHeight = nullptr;
    WrapButton* CmdApplySize = nullptr;
    QPushButton* cmdPrimitiveSize = nullptr;
    WrapButton* cmdGoDefault = nullptr;
    QPushButton* cmdKMOut = nullptr;
    QPushButton* cmdResult = nullptr;
    QLabel* lblSizeRules = nullptr;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    // The grips resize the preview through these.
    QSize outerSize() const override;
    void setOuterSize(QSize size) override;
    QSize minimumOuter() const override;
    QSize maximumOuter() const override;

    void createControls();
    void createPreview();
    void createPaletteFrame();
    void createMissionAndGeneration();
    void createSizeControls();
    // Brings the controls up to date after a change of the model.
    void showChange(MapModel::Change change);
    void showMission();
    void placeMarkers();
    QRadioButton* paletteOption(PaletteChoice choice) const;
    QRadioButton* generationOption(Generation generation) const;

    Services services_;
    PreviewFrame frame_;
    std::unique_ptr<MapModel> model_;
    MapModel::Subscription shown_; // the window's own view of the model
    bool exporting_ = false;       // Exporting: an export runs and the window is disabled
    QImage previewImage_;          // the picture stretched to the map size, kept between repaints
    int previewStretches_ = 0;
    std::array<float, 2> mPosGrab_{};     // MPosGrab, 1/15 pixel
    std::array<float, 2> bPosGrab_{};     // BPosGrab
    bool abandonExport_ = false;          // a close was confirmed during the export
    QPointer<ResultWindow> resultWindow_; // open, or null (it deletes itself on close)
    BackgroundWork loader_;               // decodes dropped pictures; goes first
};

// The fourteen lines of the size rules label.
QString sizeRulesText();

} // namespace tw::ui
