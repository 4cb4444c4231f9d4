/*
 * Checks the main window right after StartUp: its design size, the option defaults, the preview
 * frame limits, the built-in KM blocks and palettes, and the marker tooltips. Other tests cover a
 * resource that fails to load, the close question during an export, default settings without a
 * picture, the author label's hover underline, and where the resize grips sit and what colour they
 * are.
 */
#include "WindowFixture.h"

#include "AboutLabels.h"
#include "MarkerLabel.h"
#include "PaletteBox.h"
#include "Resources.h"
#include "WrapButton.h"

#include <QMouseEvent>

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using tw::toolkit::Answer;
using tw::toolkit::Icon;

TEST_F(WindowTest, StartsInItsDesignState) {
    start();
    EXPECT_EQ(form->windowTitle(), "Tilewright!");
    EXPECT_EQ(form->size(), QSize(497, 714));
    EXPECT_EQ(form->txtWidth->text(), "254");
    EXPECT_EQ(form->txtHeight->text(), "254");
    EXPECT_EQ(mapSize(), QSize(254, 254));
    EXPECT_FALSE(form->ImgWarning->isVisible());
    EXPECT_FALSE(form->cmdLegalSmallest->isVisible());
    EXPECT_TRUE(form->OpDoDither->isChecked());
    EXPECT_TRUE(form->OpOctreePalette->isChecked());
    EXPECT_TRUE(form->OpSinglePlayer->isChecked());
    EXPECT_FALSE(form->cmdResetPos->isVisible());

    const tw::ui::PreviewFrame& frame = form->previewFrame();
    // Each frame limit is a grid limit plus the 4-pixel border: 35 x 28 holds the 31 x 24 minimum
    // map, and 258 holds the 254 maximum, the same limits the size boxes clamp to.
    EXPECT_EQ(frame.BorderWidth, 4);
    EXPECT_EQ(frame.BorderHeight, 4);
    EXPECT_EQ(frame.MinWidth, 35);
    EXPECT_EQ(frame.MinHeight, 28);
    EXPECT_EQ(frame.MaxWidth, 258);
    EXPECT_EQ(frame.MaxHeight, 258);
    const tw::BuiltIns& doc = form->model().builtIns();
    EXPECT_EQ(doc.KmPartCST0MCR0.size(), 142u);
    EXPECT_EQ(doc.KmPartCSTOMLTI.size(), 798u);
    EXPECT_EQ(doc.KmPartTEXTAUTH.size(), 155u);
    EXPECT_EQ(doc.ReservedColor0, (tw::PaletteEntry{0, 0, 0x58, 0}));
    EXPECT_EQ(doc.ReservedColor1, (tw::PaletteEntry{0, 0, 0, 0}));
    // Grey palette ends; no palette is current yet and the overview is black.
    EXPECT_EQ(std::vector<std::uint8_t>(doc.GreyPalette.begin(), doc.GreyPalette.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(doc.GreyPalette.end() - 4, doc.GreyPalette.end()),
              (std::vector<std::uint8_t>{255, 255, 255, 0}));
    // The adaptive palette is selected by default, but with no picture it stays a
    // default-constructed Palette, so the palette box has nothing to show.
    EXPECT_EQ(form->model().currentPalette(), tw::Palette{});
    EXPECT_FALSE(form->picPal->shown().has_value());
    // Terrain palettes came from the resources: entry 0 is the reserved red.
    EXPECT_EQ(doc.HighlandPalette[2], 0x58);
    // Each entry takes 4 bytes, stored blue, green, red as the PNG export reads them, so index 4 *
    // 255 + 2 is the red byte of the last entry.
    EXPECT_EQ(doc.DesertPalette[4 * 255 + 2], 232);
    EXPECT_FALSE(form->model().pictureLoaded());
    EXPECT_FALSE(form->exporting());
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i + 1);
        EXPECT_EQ(form->lblMPos[static_cast<std::size_t>(i)]->toolTip(),
                  QString::fromUtf8("多人游戏开始位置") + n);
        EXPECT_EQ(form->lblBPos[static_cast<std::size_t>(i)]->toolTip(),
                  QString::fromUtf8("多人游戏地堡位置") + n);
    }
}

TEST_F(WindowTest, MissingResourceEndsStartUpWithItsMessage) {
    auto s = services();
    // Every lookup except TEXTAUTH goes to the real loader; TEXTAUTH asks for a name that does not
    // exist, so the message must carry the block name that was requested.
    s.resources.byName = [](const std::string& type, const std::string& name) -> tw::Bytes {
        if (name == "TEXTAUTH") return tw::toolkit::loadResource(type, "NOSUCHBLOCK");
        return tw::toolkit::loadResource(type, name);
    };
    // The window is built directly from the altered services, so the false result of StartUp and
    // its single message can be observed.
    tw::ui::Form1 window(s);
    EXPECT_FALSE(window.StartUp());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              "Failed to run this program. Unknown error(The resource KMPART \"NOSUCHBLOCK\" is "
              "missing.)");
    EXPECT_EQ(ui.messages[0].title, "Tilewright");
    EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
}

TEST_F(WindowTest, ClosingAsksOnlyDuringAnExport) {
    start();
    QCloseEvent idle;
    QApplication::sendEvent(form.get(), &idle);
    EXPECT_TRUE(idle.isAccepted());
    // An idle close is accepted without a question, and the fixture's ended flag records that the
    // program finished; the flag is reset before the next part.
    EXPECT_TRUE(ended);
    EXPECT_TRUE(ui.messages.empty());
    ended = false;

    // AllEnable(false) is what marks an export as running, and it disables the whole window.
    form->AllEnable(false);
    EXPECT_TRUE(form->exporting());
    EXPECT_FALSE(form->isEnabled());
    // The queued No answers the Yes/No question, so the close event is ignored and the program
    // keeps running.
    ui.answers = {Answer::No};
    QCloseEvent declined;
    QApplication::sendEvent(form.get(), &declined);
    EXPECT_FALSE(declined.isAccepted());
    EXPECT_FALSE(ended);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Exporting KM file. Are you sure to cancel exporting?");
    EXPECT_EQ(ui.messages[0].title, "Tilewright");
    EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
    EXPECT_EQ(ui.messages[0].buttons, tw::toolkit::Buttons::YesNo);

    form->AllEnable(true);
    EXPECT_FALSE(form->exporting());
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(WindowTest, DefaultSettingsWithoutPictureGiveLargestMap) {
    start();
    form->setPreviewOuterSize(40, 60);
    form->OpGrayPalette->click();
    form->OpMultiplayer->click();
    form->OpNoDither->click();
    // The 40 x 60 outer size minus the 4-pixel border gives 36 x 56 grids.
    EXPECT_EQ(mapSize(), QSize(36, 56));
    form->cmdGoDefault->click();
    // With no picture there is no source size to follow, so the defaults give the 254 x 254
    // maximum.
    EXPECT_EQ(mapSize(), QSize(254, 254));
    EXPECT_TRUE(form->OpOctreePalette->isChecked());
    EXPECT_TRUE(form->OpSinglePlayer->isChecked());
    EXPECT_TRUE(form->OpDoDither->isChecked());
    EXPECT_FALSE(form->lblMPos[0]->isVisible());
    EXPECT_EQ(form->model().currentPalette(), tw::Palette{}); // adaptive, no picture yet
}

TEST_F(WindowTest, AuthorUnderlineClearsOverTheBackgroundButNotOverControls) {
    start();
    auto* author = form->about->lblAuthor;
    const auto moveTo = [](QWidget* w, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    };
    moveTo(author, {5, 5});
    ASSERT_TRUE(author->hoverUnderline());
    // Over a control's area the underline stays on; only the window's bare background clears it.
    moveTo(form.get(), form->cmdKMOut->geometry().center()); // passed up by a control
    EXPECT_TRUE(author->hoverUnderline());
    moveTo(form.get(), {290, 700}); // the window's own background
    EXPECT_FALSE(author->hoverUnderline());
}

// The three grips must stand out from the window: white boxes of the text-field colour,
// 17 x 17, at the preview's right edge, bottom edge and bottom-right corner.
TEST_F(WindowTest, GripsAreWhiteBoxesBesideThePreview) {
    start();
    // A 104 x 84 outer size gives 100 x 80 grids, and the right grip's top is centred at
    // preview.top() + (84 - 17) / 2, which is preview.top() + 33.
    form->setPreviewOuterSize(104, 84); // 100 x 80 grids
    const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb base = form->palette().color(QPalette::Base).rgb();
    const QRgb window = form->palette().color(QPalette::Window).rgb();
    // If the two colours were the same, the count below could not tell a grip from the window.
    ASSERT_NE(base, window);
    const QRect preview = form->picPreview->geometry();
    struct Grip {
        const char* name;
        QPoint topLeft;
    };
    for (const Grip& g :
         {Grip{"picSZRight", {preview.right() + 1, preview.top() + (preview.height() - 17) / 2}},
          Grip{"picSZDown", {preview.left() + (preview.width() - 17) / 2, preview.bottom() + 1}},
          Grip{"picSZDownRight", {preview.right() + 1, preview.bottom() + 1}}}) {
        int baseColoured = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x)
                baseColoured += shot.pixel(g.topLeft + QPoint(x, y)) == base;
        EXPECT_EQ(baseColoured, 17 * 17) << g.name;
        // Just outside the box the window's own colour shows again.
        EXPECT_EQ(shot.pixel(g.topLeft + QPoint(17, 17)), window) << g.name;
    }
}
