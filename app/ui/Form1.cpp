/*
 * Builds and runs the program's main window. Every control is created at a fixed position, and
 * StartUp builds the MapModel and subscribes showChange, so each model notification updates the
 * preview, markers, palette box and option buttons. Control handlers pass commands to the model
 * instead of changing controls themselves, and the notification that follows redraws what changed.
 * A dropped picture is decoded and its palette computed on loader_ while an InputBlocker holds off
 * input, then handed to the model in one step. Export runs inside cmdKMOut_Click, reporting in the
 * title, and a close confirmed during it sets abandonExport_. Methods that touch model_ need a
 * successful StartUp.
 */
#include "Form1.h"

#include "AboutLabels.h"
#include "AdaptivePalette.h"
#include "AttributePicker.h"
#include "Contact.h"
#include "Error.h"
#include "KmExport.h"
#include "MapJob.h"
#include "MarkerLabel.h"
#include "Numbers.h"
#include "PaletteBox.h"
#include "PixelView.h"
#include "PreviewBox.h"
#include "ResultWindow.h"
#include "SavePathDialog.h"
#include "Shape.h"
#include "Stretch.h"
#include "WindowTexts.h"
#include "WorkerTeam.h"
#include "WrapButton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <chrono>
#include <exception>
#include <new>

namespace tw::ui {
namespace {

// The preview's top-left corner in the window; the outer warning shapes use the same corner so
// they line up with the preview's frame.
constexpr int kPreviewLeft = 8;
constexpr int kPreviewTop = 24;
// The Generation frame's third option makes it this much taller; what lies below it on
// the right moves down as much.
constexpr int kThirdOptionRise = 18;

// A control's caption and tip, from the window's texts.
QString captionOf(const char* id) {
    // Looks up the window text whose id is the control's name; the caption bytes are decoded as
    // UTF-8.
    return QString::fromUtf8(windowText(id).caption);
}
QString tipOf(const char* id) {
    // Tooltips come from the entry's chineseTip text, also decoded as UTF-8.
    return QString::fromUtf8(windowText(id).chineseTip);
}

// One radio button in a group box at a fixed left of 8, 133 by 16 pixels; its object name, caption
// and tip all come from the one id.
QRadioButton* option(QGroupBox* frame, const char* name, int top) {
    auto* b = new QRadioButton(captionOf(name), frame);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(8, top, 133, 16);
    b->setToolTip(tipOf(name));
    return b;
}

// A group box whose object name and caption both come from `name`.
QGroupBox* frame(QWidget* parent, const char* name, QRect geometry) {
    auto* f = new QGroupBox(captionOf(name), parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setGeometry(geometry);
    return f;
}

// A label with fixed geometry; the caller supplies the text, which may be empty when a pixmap is
// set later.
QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, h);
    return l;
}

// The picture at one pixel per grid, by the same plain stretch the export uses.
QImage stretchedPreview(const bitmap::PixelView32& picture, int width, int height) {
    // Qt returns a null image when it cannot allocate; throwing bad_alloc turns that into an
    // exception instead of handing a null bits pointer to the stretcher.
    QImage scaled(width, height, QImage::Format_RGB32);
    if (scaled.isNull()) throw std::bad_alloc();
    // Rows 0 to height are written straight into the image's buffer, using the image's own stride.
    bitmap::Stretcher(picture, width, height).rows(0, height, scaled.bits(), scaled.bytesPerLine());
    return scaled;
}

} // namespace

// The size rules label's text, decoded from UTF-8.
QString sizeRulesText() {
    return QString::fromUtf8(sizeRulesLines());
}

// The size is fixed at 497 by 714. Mouse tracking delivers moves with no button held, which
// mouseMoveEvent needs to clear the author hover. The model is not built here, only in StartUp.
Form1::Form1(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("Tilewright!"));
    setFixedSize(497, 714);
    setMouseTracking(true);
    createControls();
}

// Child widgets go with their Qt parent. loader_ is declared last among the members, so it is
// destroyed before all the others.
Form1::~Form1() = default;

void Form1::createControls() {
    // The outer legal-minimum box lies beneath the preview, so it is made first; it is
    // placed once the preview's frame is known.
    ShOutWarn = new Shape(Shape::Style::BlackSolid, this);
    ShOutWarn->setObjectName(QStringLiteral("ShOutWarn"));
    ShOutWarn2 = new Shape(Shape::Style::WhiteDotted, this);
    ShOutWarn2->setObjectName(QStringLiteral("ShOutWarn2"));

    // The warning icon and the legal-smallest button are created before picPreview and lie inside
    // its area, so wherever they overlap, the preview (a later sibling, stacked above) covers
    // them. LayoutPreview shows them only when the map is below the legal minimum.
    ImgWarning = label(this, "ImgWarning", QString(), 112, 120, 32, 32);
    ImgWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    ImgWarning->setToolTip(tipOf("ImgWarning"));
    cmdLegalSmallest = new WrapButton(captionOf("cmdLegalSmallest"), this);
    cmdLegalSmallest->setObjectName(QStringLiteral("cmdLegalSmallest"));
    cmdLegalSmallest->setGeometry(80, 152, 97, 41);
    connect(cmdLegalSmallest, &QPushButton::clicked, this, [this] { cmdLegalSmallest_Click(); });

    // Text dropped on this label goes to the same loader as a drop on the preview.
    lblDragIn = new DropLabel(captionOf("lblDragIn"), this);
    lblDragIn->setObjectName(QStringLiteral("lblDragIn"));
    lblDragIn->setGeometry(8, 6, 162, 16);
    lblDragIn->onDrop = [this](const DroppedFiles& files) { LoadDroppedPicture(files); };

    createPreview();
    // The dashed box outside the preview is the legal minimum with the preview's frame.
    const int frameSides = 2 * picPreview->frameWidth();
    for (Shape* s : {ShOutWarn, ShOutWarn2})
        s->setGeometry(kPreviewLeft, kPreviewTop, kLegalGrids + frameSides,
                       kLegalGrids + frameSides);

    lblPal = label(this, "lblPal", captionOf("lblPal"), 276, 6, 102, 16);
    picPal = new PaletteBox(this);
    picPal->setObjectName(QStringLiteral("picPal"));
    picPal->setGeometry(296, 24, 84, 84);
    lblDefTerran = label(this, "lblDefTerran", captionOf("lblDefTerran"), 384, 6, 108, 16);
    picDefaultAttr = new AttributePicker(this);
    picDefaultAttr->setGeometry(384, 24, 85, 62);
    // The picker can report before StartUp has built the model, so a null model_ is skipped.
    // showChange ignores the Attribute change this causes.
    connect(picDefaultAttr, &AttributePicker::attrIconShown, this, [this](int value) {
        if (model_) model_->setAttribute(value);
    });

    createPaletteFrame();
    createMissionAndGeneration();
    createSizeControls();

    cmdGoDefault = new WrapButton(captionOf("cmdGoDefault"), this);
    cmdGoDefault->setObjectName(QStringLiteral("cmdGoDefault"));
    // The Generation frame ends at 296 + 57 + 18 = 371, so these buttons at 378 sit just below it.
    cmdGoDefault->setGeometry(296, 360 + kThirdOptionRise, 97, 33);
    cmdGoDefault->setToolTip(tipOf("cmdGoDefault"));
    connect(cmdGoDefault, &QPushButton::clicked, this, [this] { cmdGoDefault_Click(); });

    cmdKMOut = new QPushButton(captionOf("cmdKMOut"), this);
    cmdKMOut->setObjectName(QStringLiteral("cmdKMOut"));
    cmdKMOut->setGeometry(400, 360 + kThirdOptionRise, 89, 25);
    connect(cmdKMOut, &QPushButton::clicked, this, [this] { cmdKMOut_Click(); });

    // In the free corner under the size rules: nothing of the window moves for it.
    cmdResult = new QPushButton(captionOf("cmdResult"), this);
    cmdResult->setObjectName(QStringLiteral("cmdResult"));
    // At 616 + 18 = 634, under the size rules label, which ends at 418 + 200 = 618.
    cmdResult->setGeometry(304, 616 + kThirdOptionRise, 185, 25);
    cmdResult->setToolTip(tipOf("cmdResult"));
    connect(cmdResult, &QPushButton::clicked, this, [this] { ShowResult(); });

    lblSizeRules =
        label(this, "lblSizeRules", sizeRulesText(), 304, 400 + kThirdOptionRise, 186, 200);
    lblSizeRules->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The about labels are built together and then placed one by one in the left column.
    about = new AboutLabels(*services_.userInterface, this);
    about->lblAttention->move(8, 384);
    about->lblAuthor->move(8, 616);
    about->lblNotice->move(8, 672);

    // The grips were created Right, Down, DownRight; this sets the tab order to Down, Right,
    // DownRight.
    QWidget::setTabOrder(picSZDown, picSZRight);
    QWidget::setTabOrder(picSZRight, picSZDownRight);
}

void Form1::createPreview() {
    // The preview is square (260 by 260) until LayoutPreview sizes it from the model.
    picPreview = new PreviewBox(this);
    picPreview->setObjectName(QStringLiteral("picPreview"));
    picPreview->setGeometry(kPreviewLeft, kPreviewTop, 260, 260);
    picPreview->setToolTip(tipOf("picPreview"));
    // PreviewBox hands painting, drops and double clicks back to the window.
    picPreview->onPaint = [this](QPainter& p) { PaintPreview(p); };
    picPreview->onDrop = [this](const DroppedFiles& files) { LoadDroppedPicture(files); };
    picPreview->onDoubleClick = [this] { ShowResult(); };

    // What lies over the map belongs to the preview's client area, never its frame.
    QWidget* const client = picPreview->client();
    ShpLimit = new Shape(Shape::Style::BlackSolid, client);
    ShpLimit->setObjectName(QStringLiteral("ShpLimit"));
    // Placed at the client's origin, this box marks how much of the map the legal minimum covers.
    ShpLimit->setGeometry(0, 0, kLegalGrids, kLegalGrids);
    ShpLimit2 = new Shape(Shape::Style::WhiteDotted, client);
    ShpLimit2->setObjectName(QStringLiteral("ShpLimit2"));
    ShpLimit2->setGeometry(0, 0, kLegalGrids, kLegalGrids);

    // Eight start markers and eight bunker markers, hidden until showMission finds a multiplayer
    // mission. Each callback captures its own index i by value, so MarkerMove knows which marker
    // moved.
    for (int i = 0; i < 8; ++i) {
        auto* m = new MarkerLabel(QString::fromUtf8(kStartMarkerCaptions[i]), client);
        m->setObjectName(QStringLiteral("lblMPos%1").arg(i));
        m->setToolTip(tipOf("lblMPos"));
        m->onPointerMove = [this, i](float x, float y, bool held) {
            MarkerMove(MarkerKind::Start, i, x, y, held);
        };
        lblMPos[static_cast<std::size_t>(i)] = m;
        auto* b = new MarkerLabel(QString::fromUtf8(kBunkerMarkerCaption), client);
        b->setObjectName(QStringLiteral("lblBPos%1").arg(i));
        b->setToolTip(tipOf("lblBPos"));
        b->onPointerMove = [this, i](float x, float y, bool held) {
            MarkerMove(MarkerKind::Bunker, i, x, y, held);
        };
        lblBPos[static_cast<std::size_t>(i)] = b;
        m->hide();
        b->hide();
    }

    // Each grip is given the window as its GripTarget, so dragging calls outerSize, setOuterSize
    // and the limits below.
    picSZRight = new SizeGrip(SizeGrip::Axis::Width, this, this);
    picSZDown = new SizeGrip(SizeGrip::Axis::Height, this, this);
    picSZDownRight = new SizeGrip(SizeGrip::Axis::Both, this, this);
}

void Form1::createPaletteFrame() {
    frmPalette = frame(this, "frmPalette", {296, 112, 145, 105});
    OpOctreePalette = option(frmPalette, "OpOctreePalette", 16);
    OpHighlandPalette = option(frmPalette, "OpHighlandPalette", 32);
    OpUrbanPalette = option(frmPalette, "OpUrbanPalette", 48);
    OpDesertPalette = option(frmPalette, "OpDesertPalette", 64);
    OpGrayPalette = option(frmPalette, "OpGrayPalette", 80);
    // The adaptive (octree) palette is the option checked at first.
    OpOctreePalette->setChecked(true);
    for (QRadioButton* b :
         {OpOctreePalette, OpHighlandPalette, OpUrbanPalette, OpDesertPalette, OpGrayPalette})
        connect(b, &QRadioButton::clicked, this, [this] { RefreshPalette(); });
}

void Form1::createMissionAndGeneration() {
    frmMission = frame(this, "frmMission", {296, 224, 145, 65});
    OpSinglePlayer = option(frmMission, "OpSinglePlayer", 20);
    OpMultiplayer = option(frmMission, "OpMultiplayer", 40);
    OpSinglePlayer->setChecked(true);
    // clicked, not toggled, for the same reason: showMission sets these buttons without starting a
    // new command.
    for (QRadioButton* b : {OpSinglePlayer, OpMultiplayer})
        connect(b, &QRadioButton::clicked, this, [this] { MissionOption_Click(); });

    // 57 + 18 = 75 tall, which leaves room for the third option at 54.
    frmGenerateTerran = frame(this, "frmGenerateTerran", {296, 296, 145, 57 + kThirdOptionRise});
    OpNoDither = option(frmGenerateTerran, "OpNoDither", 18);
    OpDoDither = option(frmGenerateTerran, "OpDoDither", 36);
    OpDiffusion = option(frmGenerateTerran, "OpDiffusion", 54);
    OpDoDither->setChecked(true);
    // Ordered dithering is the default.
    for (const auto& [button, generation] :
         {std::pair{OpNoDither, Generation::Nearest}, std::pair{OpDoDither, Generation::Ordered},
          std::pair{OpDiffusion, Generation::Diffusion}})
        connect(button, &QRadioButton::toggled, this, [this, generation = generation](bool on) {
            // A switch emits toggled(false) for the old button and toggled(true) for the new one,
            // so only the new one reaches the model. The structured binding is copied into an
            // init-capture because every C++ standard accepts that.
            if (on && model_) model_->setGeneration(generation);
        });
}

void Form1::createSizeControls() {
    cmdResetPos = new QPushButton(captionOf("cmdResetPos"), this);
    cmdResetPos->setObjectName(QStringLiteral("cmdResetPos"));
    cmdResetPos->setGeometry(8, 304, 233, 25);
    // Shown only while the mission is multiplayer, by showMission.
    cmdResetPos->hide();
    connect(cmdResetPos, &QPushButton::clicked, this, [this] { ResetMPos(); });

    lblSize = label(this, "lblSize", captionOf("lblSize"), 8, 336, 62, 16);
    // This text is only a placeholder; LayoutPreview rewrites both boxes with the map's real size.
    txtWidth = new QLineEdit(QString::number(kMaxGrids), this);
    txtWidth->setObjectName(QStringLiteral("txtWidth"));
    txtWidth->setGeometry(72, 335, 29, 16);
    lblX = label(this, "lblX", QStringLiteral("x"), 104, 336, 8, 16);
    txtHeight = new QLineEdit(QString::number(kMaxGrids), this);
    txtHeight->setObjectName(QStringLiteral("txtHeight"));
    txtHeight->setGeometry(112, 335, 29, 16);
    // With the margins at zero, the number fits in a box only 29 pixels wide.
    for (QLineEdit* e : {txtWidth, txtHeight})
        e->setTextMargins(0, 0, 0, 0);

    CmdApplySize = new WrapButton(captionOf("CmdApplySize"), this);
    CmdApplySize->setObjectName(QStringLiteral("CmdApplySize"));
    CmdApplySize->setGeometry(192, 336, 89, 41);
    connect(CmdApplySize, &QPushButton::clicked, this, [this] { CmdApplySize_Click(); });

    cmdPrimitiveSize = new QPushButton(captionOf("cmdPrimitiveSize"), this);
    cmdPrimitiveSize->setObjectName(QStringLiteral("cmdPrimitiveSize"));
    cmdPrimitiveSize->setGeometry(8, 354, 145, 25);
    connect(cmdPrimitiveSize, &QPushButton::clicked, this, [this] { cmdPrimitiveSize_Click(); });
}

bool Form1::StartUp() {
    // The window is shown before the frame is measured, so the preview's contentsRect below
    // reflects its real frame.
    show();
    try {
        model_ = std::make_unique<MapModel>(loadBuiltIns(services_.resources));
        // The subscription lives in shown_; the model keeps notifying showChange only while shown_
        // holds it.
        shown_ = model_->subscribe([this](MapModel::Change change) { showChange(change); });
        // The border is the outer size minus the client size. For example, a 260-wide preview with
        // 256-wide contents gives BorderWidth 4 and MaxWidth 4 + kMaxGrids.
        const int borderWidth = picPreview->width() - picPreview->contentsRect().width();
        const int borderHeight = picPreview->height() - picPreview->contentsRect().height();
        frame_ = {borderWidth,
                  borderHeight,
                  borderWidth + kMinGridsWide,
                  borderHeight + kMinGridsHigh,
                  borderWidth + kMaxGrids,
                  borderHeight + kMaxGrids};
        // Each marker's tip gets its 1-based number; marker index 2 ends with "3".
        for (int i = 0; i < 8; ++i) {
            const QString n = QString::number(i + 1);
            lblMPos[static_cast<std::size_t>(i)]->setToolTip(
                lblMPos[static_cast<std::size_t>(i)]->toolTip() + n);
            lblBPos[static_cast<std::size_t>(i)]->setToolTip(
                lblBPos[static_cast<std::size_t>(i)]->toolTip() + n);
        }
        // Sizes the preview to the model's map and places the grips and markers.
        LayoutPreview();
    } catch (const std::exception& e) {
        // The subscription is dropped before the model it belongs to, so no notification can reach
        // a window without a model.
        shown_ = {};
        model_.reset();
        // The failure text is the message caption followed by the exception's text and a closing
        // parenthesis.
        services_.userInterface->message(
            this, std::string(windowText("msgStartUpFailed").caption) + e.what() + ")",
            toolkit::Icon::Warning, toolkit::Buttons::Ok);
        return false;
    }
    return true;
}

void Form1::AllEnable(bool enabled) {
    // Disabling the window is how an export runs; exporting_ is true exactly while it is disabled
    // by AllEnable(false).
    setEnabled(enabled);
    exporting_ = !enabled;
}

bool Form1::ConfirmClose() {
    // Outside an export the window always closes without asking.
    if (!exporting_) return true;
    return services_.userInterface->message(this, windowText("msgCancelExport").caption,
                                            toolkit::Icon::Warning,
                                            toolkit::Buttons::YesNo) == toolkit::Answer::Yes;
}

void Form1::EndProgram() {
    if (services_.endProgram) services_.endProgram();
}

void Form1::closeEvent(QCloseEvent* e) {
    if (!ConfirmClose()) {
        e->ignore();
        return;
    }
    // Reached only after the user answered Yes during an export.
    if (exporting_) {
        // The export removes its unfinished file first, then ends the program.
        abandonExport_ = true;
        e->ignore();
        return;
    }
    // A close with no export running ends the program at once.
    e->accept();
    EndProgram();
}

void Form1::mouseMoveEvent(QMouseEvent* e) {
    // Moves that controls pass up to the window are not over its background.
    if (childAt(e->position().toPoint()) == nullptr) ClearAuthorHover();
    QWidget::mouseMoveEvent(e);
}

void Form1::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    // The etched separator: a shadow line 2 pixels wide and a highlight line beside it.
    QPainter p(this);
    // The separator runs from y 304 for 408 pixels, down to 712 in a window 714 tall, at x 287 to
    // 289.
    p.fillRect(287, 304, 2, 408, palette().color(QPalette::Dark));
    p.fillRect(289, 304, 1, 408, palette().color(QPalette::Light));
}

void Form1::ClearAuthorHover() {
    about->ClearAuthorHover();
}

QSize Form1::outerSize() const {
    // The outer size includes the preview's frame; the grips work in outer sizes.
    return picPreview->size();
}
void Form1::setOuterSize(QSize size) {
    setPreviewOuterSize(size.width(), size.height());
}
QSize Form1::minimumOuter() const {
    // The limits were fixed in StartUp from the measured frame and are zero before it.
    return {frame_.MinWidth, frame_.MinHeight};
}
QSize Form1::maximumOuter() const {
    return {frame_.MaxWidth, frame_.MaxHeight};
}

int Form1::mapWidth() const {
    // One pixel of client area is one grid of map.
    return picPreview->contentsRect().width();
}
int Form1::mapHeight() const {
    return picPreview->contentsRect().height();
}

void Form1::setPreviewOuterSize(int outerWidth, int outerHeight) {
    // The frame is removed before the size reaches the model: an outer width of 132 with
    // BorderWidth 4 asks for 128 grids. The model's Size notification then resizes the preview.
    model_->setSize({outerWidth - frame_.BorderWidth, outerHeight - frame_.BorderHeight});
}

void Form1::showChange(MapModel::Change change) {
    switch (change) {
    case MapModel::Change::Picture:
        LayoutPreview();
        // A new picture can change both the map size and the adaptive palette, so both are shown
        // again.
        ShowPalette();
        break;
    case MapModel::Change::Size:
        LayoutPreview();
        break;
    case MapModel::Change::Palette:
        // The option is only set when it differs; setChecked does not emit clicked, so
        // RefreshPalette is not re-entered.
        if (QRadioButton* option = paletteOption(model_->paletteChoice()); !option->isChecked())
            option->setChecked(true);
        ShowPalette();
        break;
    case MapModel::Change::Generation:
        // This setChecked emits toggled, which tells the model again the generation it has just
        // reported.
        generationOption(model_->generation())->setChecked(true);
        break;
    case MapModel::Change::Mission:
        showMission();
        break;
    case MapModel::Change::Markers:
        placeMarkers();
        break;
    case MapModel::Change::Attribute:
        break; // the picker itself changed it
    }
}

void Form1::LayoutPreview() {
    // The preview's client area is the map, one pixel per grid.
    const GridSize size = model_->size();
    // Outer size is grids plus frame: for example, 128 grids with a border of 4 gives 132.
    const int ow = size.width + frame_.BorderWidth;
    const int oh = size.height + frame_.BorderHeight;
    picPreview->setGeometry(picPreview->x(), picPreview->y(), ow, oh);
    const int l = picPreview->x();
    const int t = picPreview->y();
    // The bottom grip is centred under the preview: left 8, outer width 132 and a grip 8 wide give
    // x = 8 + 62 = 70.
    picSZDown->move(l + (ow - picSZDown->width()) / 2, t + oh);
    picSZRight->move(l + ow, t + (oh - picSZRight->height()) / 2);
    // The corner grip takes the right grip's x and the bottom grip's y.
    picSZDownRight->move(picSZRight->x(), picSZDown->y());
    const bool warn = model_->belowLegalMinimum();
    ImgWarning->setVisible(warn);
    cmdLegalSmallest->setVisible(warn);
    // The boxes are read back from the client area just resized, so they show the size in effect,
    // whatever was typed.
    txtWidth->setText(QString::number(mapWidth()));
    txtHeight->setText(QString::number(mapHeight()));
    for (QWidget* w : {static_cast<QWidget*>(ShpLimit), static_cast<QWidget*>(ShpLimit2),
                       static_cast<QWidget*>(ShOutWarn), static_cast<QWidget*>(ShOutWarn2),
                       static_cast<QWidget*>(ImgWarning)})
        w->update();
    // Markers are placed again so they follow the new map size.
    placeMarkers();
}

void Form1::PaintPreview(QPainter& p) {
    const int cw = mapWidth();
    const int ch = mapHeight();
    // Before StartUp there is no model, and an empty picture paints nothing.
    const SharedPicture& picture = model_ ? model_->picture() : SharedPicture{};
    if (!picture.empty() && cw > 0 && ch > 0) {
        // Stretching reads the whole picture: done once per picture and map size.
        if (previewImage_.size() != QSize(cw, ch)) {
            previewImage_ = stretchedPreview(picture.pixels, cw, ch);
            ++previewStretches_;
        }
        p.drawImage(0, 0, previewImage_);
    }
    // The markers' squares and circles are painted in client coordinates; the marker labels, as
    // children, are drawn over them.
    if (!OpMultiplayer->isChecked()) return;
    p.setPen(QColor(255, 255, 255));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 8; ++i) {
        const QPoint m = lblMPos[static_cast<std::size_t>(i)]->pos();
        // A 4 by 4 square offset 3 pixels into each start marker, and below it a circle of radius
        // 3 centred 5 pixels into each bunker marker.
        p.drawRect(m.x() + 3, m.y() + 3, 4, 4);
        const QPoint b = lblBPos[static_cast<std::size_t>(i)]->pos();
        p.drawEllipse(QPointF(b.x() + 5, b.y() + 5), 3, 3);
    }
}

void Form1::placeMarkers() {
    const MarkerSet& markers = model_->markers();
    for (std::size_t i = 0; i < 8; ++i) {
        // The model keeps marker positions as floats; they are rounded to whole pixels only for
        // placing the labels.
        lblMPos[i]->move(static_cast<int>(roundHalfEven(markers.start[i].left)),
                         static_cast<int>(roundHalfEven(markers.start[i].top)));
        lblBPos[i]->move(static_cast<int>(roundHalfEven(markers.bunker[i].left)),
                         static_cast<int>(roundHalfEven(markers.bunker[i].top)));
    }
    // The client is repainted so the painted squares and circles move with the labels.
    picPreview->client()->update();
}

void Form1::ResetMPos() {
    model_->resetMarkers();
}

void Form1::MarkerMove(MarkerKind kind, int index, float x, float y, bool buttonHeld) {
    // Start and bunker markers keep separate grab points.
    auto& grab = kind == MarkerKind::Start ? mPosGrab_ : bPosGrab_;
    if (!buttonHeld) {
        // With no button held, each move records where the pointer is; a drag then moves the
        // marker relative to that point.
        grab = {x, y};
        return;
    }
    model_->dragMarker(kind, index, x, y, grab[0], grab[1]);
}

void Form1::MissionOption_Click() {
    // The single-player option maps to the Custom mission.
    model_->setMission(OpMultiplayer->isChecked() ? MissionKind::Multiplayer : MissionKind::Custom);
    showMission();
}

void Form1::showMission() {
    const bool v = model_->mission() == MissionKind::Multiplayer;
    (v ? OpMultiplayer : OpSinglePlayer)->setChecked(true);
    for (std::size_t i = 0; i < 8; ++i) {
        lblMPos[i]->setVisible(v);
        lblBPos[i]->setVisible(v);
    }
    cmdResetPos->setVisible(v);
    // Repainting the client draws or removes the marker squares, which PaintPreview draws only in
    // multiplayer.
    picPreview->client()->update();
}

QRadioButton* Form1::generationOption(Generation generation) const {
    switch (generation) {
    case Generation::Nearest:
        return OpNoDither;
    case Generation::Diffusion:
        return OpDiffusion;
    case Generation::Ordered:
        break;
    }
    // Ordered, and any value not listed above, map to OpDoDither.
    return OpDoDither;
}

QRadioButton* Form1::paletteOption(PaletteChoice choice) const {
    switch (choice) {
    case PaletteChoice::Highland:
        return OpHighlandPalette;
    case PaletteChoice::Urban:
        return OpUrbanPalette;
    case PaletteChoice::Desert:
        return OpDesertPalette;
    case PaletteChoice::Grey:
        return OpGrayPalette;
    case PaletteChoice::Adaptive:
        break;
    }
    // Adaptive, and any value not listed above, map to the octree option.
    return OpOctreePalette;
}

void Form1::RefreshPalette() {
    // The first selected option in this order decides.
    for (const PaletteChoice choice :
         {PaletteChoice::Highland, PaletteChoice::Urban, PaletteChoice::Desert,
          PaletteChoice::Adaptive, PaletteChoice::Grey})
        if (paletteOption(choice)->isChecked()) return model_->choosePalette(choice);
    // Reached only when no option is checked; the palette then shown is still the model's current
    // one.
    services_.userInterface->message(this, windowText("msgNoPalette").caption,
                                     toolkit::Icon::Warning, toolkit::Buttons::Ok,
                                     windowText("msgNoPaletteTitle").caption);
    ShowPalette();
}

void Form1::ShowPalette() {
    // Always shows the model's palette, never one read from the option buttons.
    picPal->showPalette(model_->currentPalette());
}

namespace {

// Swallows the user's input to one window and its children while it lives: the window
// keeps painting and looking as it was, but nothing in it can be clicked, typed or
// dropped on.
class InputBlocker : public QObject {
  public:
    // Installed on the application object, the filter sees events for every object in the program,
    // not only this window.
    explicit InputBlocker(QWidget* window) : window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Removing the filter on destruction is what gives input back when the scope that made the
    // blocker ends.
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            auto* widget = qobject_cast<QWidget*>(watched);
            // Input is swallowed only for this window and its descendants; other windows, and
            // every paint event, pass through.
            return widget != nullptr && (widget == window_ || window_->isAncestorOf(widget));
        }
        default:
            return false;
        }
    }

  private:
    QWidget* window_;
};

// A dropped picture, decoded, with what the window shows of it at once.
struct LoadedPicture {
    // Shared so that the SharedPicture given to the model can keep the pixels alive.
    std::shared_ptr<const QImage> picture;
    Palette adaptive{};
    // Built on a worker next to the palette; PaintPreview reuses it when the map has this size.
    QImage preview; // stretched to the picture's initial size
};

} // namespace

void Form1::LoadDroppedPicture(const QStringList& files) {
    std::vector<std::string> paths;
    for (const QString& file : files)
        paths.push_back(QFile::encodeName(file).toStdString());
    LoadDroppedPicture(paths);
}

void Form1::LoadDroppedPicture(const std::vector<std::string>& files) {
    // All or nothing: decode and compute the palette first, then change the map.
    // The names as the user reads them; the bytes open the files.
    const auto shown = [](const std::string& bytes) {
        return QFile::decodeName(QByteArray::fromStdString(bytes)).toStdString();
    };
    // Until a file is chosen, the message title names the picture already loaded.
    std::string shownName = shown(model_->pictureFile());
    if (files.empty()) {
        services_.userInterface->message(this, "The dropped data holds no file.",
                                         toolkit::Icon::Information, toolkit::Buttons::Ok,
                                         windowText("msgUnableToOpen").caption + shownName);
        return;
    }
    // Only the first dropped file is loaded; the others are ignored.
    const std::string path = files.front();
    shownName = shown(path);
    std::optional<LoadedPicture> loaded;
    std::string failure;

    // Decoding a large picture and computing its palette take a while: on the loader's
    // thread, while the window keeps painting but takes no input, and greys out only when
    // the load runs long. The first preview is stretched beside the palette.
    loader_.start<LoadedPicture>(
        [path, load = services_.loadPicture, builtIns = model_->sharedBuiltIns(),
         libraries = services_.libraries](const BackgroundWork::Task&) {
            LoadedPicture result;
            auto picture = std::make_shared<const QImage>(load(path));
            const bitmap::PixelView32 pixels = toolkit::pixelView(*picture);
            // Two parts run at once over the same pixels: part 0 computes the adaptive palette,
            // the other stretches the first preview, at most kMaxGrids each way.
            WorkerTeam team(2);
            team.run([&](unsigned part) {
                if (part == 0)
                    result.adaptive = calculateBestPalette(pixels, *builtIns, libraries->octree());
                else
                    result.preview =
                        stretchedPreview(pixels, std::min(initialGrids(pixels.width), kMaxGrids),
                                         std::min(initialGrids(pixels.height), kMaxGrids));
            });
            // `pixels` points into *picture; the image is moved into the result only after both
            // parts are done.
            result.picture = std::move(picture);
            return result;
        },
        [&loaded](LoadedPicture result) { loaded = std::move(result); },
        [&failure](const std::string& why) { failure = why; });
    {
        // A QPointer, so a control deleted meanwhile leaves it null instead of dangling.
        const QPointer<QWidget> focused = QApplication::focusWidget();
        const InputBlocker blocker(this);
        QTimer greyOut;
        greyOut.setSingleShot(true);
        connect(&greyOut, &QTimer::timeout, this, [this] { setEnabled(false); });
        greyOut.start(services_.greyOutAfter);
        loader_.wait();
        // Stopping the timer once the wait ends keeps a load that finishes before greyOutAfter
        // from ever disabling the window.
        greyOut.stop();
        setEnabled(true);
        // Disabling took the focus away; the control that had it gets it back.
        if (focused && focused->window() == this && !focused->hasFocus()) focused->setFocus();
    }
    if (!loaded) {
        services_.userInterface->message(this, failure, toolkit::Icon::Information,
                                         toolkit::Buttons::Ok,
                                         windowText("msgUnableToOpen").caption + shownName);
        return;
    }
    // The preview image is replaced before setPicture, so the repaint that the model's Picture
    // notification causes finds it already stretched.
    previewImage_ = std::move(loaded->preview);
    // The view and its owning pointer travel together, so the model keeps the decoded image alive.
    const SharedPicture picture{toolkit::pixelView(*loaded->picture), loaded->picture};
    model_->setPicture(path, picture, loaded->adaptive);
}

void Form1::CmdApplySize_Click() {
    // The typed text is read leniently; the model decides what size follows, and its notification
    // rewrites both boxes.
    model_->applyTypedSize(readNumberLenient(txtWidth->text().toStdString()),
                           readNumberLenient(txtHeight->text().toStdString()));
}

void Form1::cmdPrimitiveSize_Click() {
    model_->resetToInitialSize();
}

void Form1::cmdLegalSmallest_Click() {
    model_->setLegalMinimum();
}

void Form1::ShowResult() {
    // resultWindow_ is a QPointer and becomes null when the window deletes itself on close, so a
    // later call builds a fresh one.
    if (!resultWindow_) {
        resultWindow_ =
            new ResultWindow(*services_.userInterface, *model_, *services_.libraries, this);
        resultWindow_->settleTime = services_.resultSettleTime;
        // Beside the main window, so both can be seen at once.
        const QRect frame = frameGeometry();
        // Placed 8 pixels right of the main window's frame, level with its top.
        resultWindow_->move(frame.right() + 8, frame.top());
    }
    resultWindow_->show();
    resultWindow_->raise();
    resultWindow_->activateWindow();
}

ResultWindow* Form1::resultWindow() const {
    return resultWindow_;
}

void Form1::cmdGoDefault_Click() {
    model_->restoreDefaults();
}

namespace {

// Reports export progress in the window's title and keeps the window alive.
class WindowProgress final : public ExportProgress {
  public:
    // Holds references to the window's pending-events function and abandonExport_, so it must live
    // no longer than the export call that creates it.
    WindowProgress(QWidget& window, const std::function<void()>& pending, const bool& abandon)
        : window_(window), pending_(pending), abandon_(abandon) {}
    bool rowDone(std::size_t tilesDone, std::size_t tileCount) override {
        window_.setWindowTitle(QString::fromStdString(progressTitle(tilesDone, tileCount)));
        // Each finished row updates the title and then runs the same check as keepAlive.
        return keepAlive();
    }
    bool keepAlive() override {
        // Running pending events is what lets a close reach closeEvent during the export and set
        // abandon_.
        if (pending_) pending_();
        return !abandon_;
    }

  private:
    QWidget& window_;
    const std::function<void()>& pending_;
    const bool& abandon_;
};

} // namespace

std::optional<std::string> Form1::ShowSaveKMDialog() {
    toolkit::SaveDialogSettings settings;
    // The dialog's title and filter names come from the entries' chineseTip texts.
    settings.title = windowText("msgSaveTitle").chineseTip;
    settings.filters = {{windowText("msgSaveFilterKm").chineseTip, "*.km"},
                        {windowText("msgSaveFilterAll").chineseTip, "*.*"}};
    return askSavePath(*services_.userInterface, this, settings, "KM");
}

void Form1::cmdKMOut_Click() {
    // Nothing is exported without a loaded picture.
    if (!model_->pictureLoaded()) {
        services_.userInterface->message(this, windowText("msgNoPicture").caption,
                                         toolkit::Icon::Warning, toolkit::Buttons::Ok);
        return;
    }
    const auto path = ShowSaveKMDialog();
    // A cancelled dialog ends here: the title is reset and the window enabled, though it was not
    // yet disabled.
    if (!path) {
        services_.userInterface->message(this, windowText("msgCancelled").caption,
                                         toolkit::Icon::Information, toolkit::Buttons::Ok);
        setWindowTitle(QStringLiteral("Tilewright!"));
        AllEnable(true);
        return;
    }
    AllEnable(false);
    // Cleared before each export, so a flag left from an earlier close cannot stop this one.
    abandonExport_ = false;

    WindowProgress progress(*this, services_.processPendingEvents, abandonExport_);
    try {
        // The job is built from the model's state at this moment, and the export runs here, on the
        // window's thread.
        exportFiles(buildJob(*model_, *services_.libraries), {*path, {}}, progress);
    } catch (const ExportAbandoned&) {
        // An abandoned export comes only from a confirmed close, so the program ends instead of
        // re-enabling the window.
        EndProgram();
        return;
    } catch (const std::exception& e) {
        // On failure the title is reset and the window enabled before the error text is shown.
        setWindowTitle(QStringLiteral("Tilewright"));
        AllEnable(true);
        services_.userInterface->message(this, contact::exportFailureText(e.what()),
                                         toolkit::Icon::Critical, toolkit::Buttons::Ok,
                                         windowText("msgExportFailedTitle").caption);
        return;
    }
    // The file is complete and in place before success is reported.
    setWindowTitle(QStringLiteral("Tilewright!"));
    AllEnable(true);
    services_.userInterface->message(this, windowText("msgExported").caption,
                                     toolkit::Icon::Information, toolkit::Buttons::Ok,
                                     windowText("msgExportedTitle").caption);
}

} // namespace tw::ui
