// The result window: it shows exactly the tiles the export writes, follows the main
// window's changes, ends on the last settings after a burst of changes, and leaves no
// thread behind when it closes in the middle of a computation.
#include "WindowFixture.h"

#include "ResultView.h"
#include "ResultWindow.h"
#include "TileImage.h"
#include "WrapButton.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

namespace {

// Lets the window run until `done` holds. The guard only ends a real hang; a slow or busy
// machine never reaches it.
bool waitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer hangGuard(std::chrono::minutes(10));
    while (!done() && !hangGuard.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

QImage photo(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, ((x ^ y) * 5) & 255));
    return img;
}

} // namespace

class ResultWindowTest : public WindowTest {
  protected:
    void startWithPicture(int w, int h,
                          std::chrono::milliseconds settle = std::chrono::milliseconds(1)) {
        auto s = services();
        s.resultSettleTime = settle;
        form = std::make_unique<tw::ui::Form1>(s);
        ASSERT_TRUE(form->StartUp());
        drop(form->picPreview, {picture("photo.png", photo(w, h))});
        ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    }

    tw::ui::ResultWindow* result() const { return form->resultWindow(); }

    bool settled() {
        return waitUntil(
            [this] { return result() && !result()->computing() && result()->shown(); });
    }

    // The tiles the window's export would write with its settings now.
    tw::TileImage expected() {
        const tw::ExportJob job = tw::buildJob(form->model(), form->libraries());
        struct Quiet : tw::ExportProgress {
            bool rowDone(std::size_t, std::size_t) override { return true; }
        } quiet;
        return tw::computeResult(job, quiet);
    }

    // Whether the window shows exactly `tiles`, in their palette.
    static bool showsExactly(const tw::ui::ShownResult& shown, const tw::TileImage& tiles) {
        if (shown.tiles.width() != tiles.width() || shown.tiles.height() != tiles.height())
            return false;
        if (shown.tiles.palette() != tiles.palette()) return false;
        for (int y = 0; y < tiles.height(); ++y)
            if (std::memcmp(shown.tiles.row(y), tiles.row(y), tiles.stride()) != 0) return false;
        return true;
    }
};

TEST_F(ResultWindowTest, OpensFromTheButtonAndTheDoubleClickAndShowsTheExportsTiles) {
    startWithPicture(300, 200);
    form->cmdResult->click();
    ASSERT_NE(result(), nullptr);
    EXPECT_TRUE(result()->isVisible());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(showsExactly(*result()->shown(), expected()));
    EXPECT_EQ(result()->windowTitle(),
              QString::fromUtf8("Result – 10 x 7 grids – Adaptive palette – dithered"));
    // A double click on the preview brings the same window back.
    auto* window = result();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->picPreview, &click);
    EXPECT_EQ(result(), window);
}

TEST_F(ResultWindowTest, FollowsAPaletteChangeAndASizeChange) {
    startWithPicture(300, 200);
    form->ShowResult();
    ASSERT_TRUE(settled());
    form->OpHighlandPalette->click();
    EXPECT_TRUE(result()->computing());
    ASSERT_TRUE(settled());
    EXPECT_EQ(result()->shown()->settings.palette, tw::PaletteChoice::Highland);
    EXPECT_TRUE(showsExactly(*result()->shown(), expected()));

    form->OpNoDither->click();
    form->setPreviewOuterSize(40 + 4, 30 + 4);
    ASSERT_TRUE(settled());
    EXPECT_EQ(result()->shown()->tiles.width(), 40 * 32);
    EXPECT_EQ(result()->shown()->tiles.height(), 30 * 32);
    EXPECT_TRUE(showsExactly(*result()->shown(), expected()));
    EXPECT_EQ(result()->windowTitle(),
              QString::fromUtf8("Result – 40 x 30 grids – Highland palette – nearest colour"));

    // Markers and the mission change the overlays, never the pixels: nothing is computed.
    form->OpMultiplayer->click();
    EXPECT_FALSE(result()->computing());
    EXPECT_TRUE(result()->markersBox()->isEnabled());
}

// "Smooth(diffusion)": the result view shows the diffused tiles, and the export writes
// exactly those tiles.
TEST_F(ResultWindowTest, TheSmoothOptionDiffusesTheResultAndTheExport) {
    startWithPicture(300, 200);
    EXPECT_EQ(form->OpDiffusion->text(), QStringLiteral("Smooth(diffusion)"));
    EXPECT_FALSE(form->OpDiffusion->toolTip().isEmpty());
    form->ShowResult();
    ASSERT_TRUE(settled());
    const std::shared_ptr<const tw::ui::ShownResult> dithered = result()->shown();
    form->OpDiffusion->click();
    EXPECT_EQ(form->model().generation(), tw::Generation::Diffusion);
    EXPECT_TRUE(result()->computing());
    ASSERT_TRUE(settled());
    EXPECT_EQ(result()->shown()->settings.generation, tw::Generation::Diffusion);
    EXPECT_EQ(result()->windowTitle(),
              QString::fromUtf8("Result – 10 x 7 grids – Adaptive palette – diffused"));
    const tw::TileImage diffused = expected();
    EXPECT_TRUE(showsExactly(*result()->shown(), diffused));
    EXPECT_FALSE(showsExactly(*dithered, diffused));

    const std::string path = dir.filePath("smooth.km").toStdString();
    ui.savePaths = {path};
    form->cmdKMOut->click();
    ASSERT_FALSE(ui.messages.empty());
    ASSERT_EQ(ui.messages.back().title, "Export successful") << ui.messages.back().text;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> km{std::istreambuf_iterator<char>(in), {}};
    // Tiles follow the custom mission's blocks; tile 1 is grid (0, 0).
    const std::size_t tile1 = 15 + 5 * 14 * 11 + 142 + 4 + 40 + 1024 + 8 + 1024;
    ASSERT_EQ(km.size(), tile1 + 70 * 1024 + 155);
    int differing = 0;
    std::vector<std::uint8_t> tile(1024);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 10; ++c) {
            diffused.copyTile(c, r, tile.data());
            differing +=
                std::memcmp(tile.data(), km.data() + tile1 + (r * 10 + c) * 1024, 1024) != 0;
        }
    EXPECT_EQ(differing, 0);

    // "Set to default settings" brings back "Dither(fancy)".
    form->cmdGoDefault->click();
    EXPECT_TRUE(form->OpDoDither->isChecked());
}

TEST_F(ResultWindowTest, ABurstOfChangesEndsWithTheResultOfTheLastSettings) {
    startWithPicture(900, 700);
    form->ShowResult();
    ASSERT_TRUE(settled());
    QRadioButton* palettes[] = {form->OpUrbanPalette, form->OpGrayPalette, form->OpDesertPalette,
                                form->OpHighlandPalette};
    for (int i = 0; i < 12; ++i) {
        palettes[i % 4]->click();
        (i % 2 ? form->OpNoDither : form->OpDoDither)->click();
        form->setPreviewOuterSize(20 + i + 4, 16 + i + 4);
        // Some computations get going, and are cancelled by the next change.
        for (int turns = 0; turns < i % 3; ++turns)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(settled());
    const tw::ui::ShownResult& shown = *result()->shown();
    EXPECT_EQ(shown.settings.palette, tw::PaletteChoice::Highland);
    EXPECT_EQ(shown.settings.width, 31);
    EXPECT_EQ(shown.settings.height, 27);
    EXPECT_TRUE(showsExactly(shown, expected()));
    // Nothing else arrives later.
    for (int turns = 0; turns < 20; ++turns)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(result()->shown().get(), &shown);
}

TEST_F(ResultWindowTest, ClosingEitherWindowDuringAComputationLeavesNoThread) {
    startWithPicture(2400, 1800);
    // A first complete result loads whatever the libraries keep for the whole process.
    form->ShowResult();
    ASSERT_TRUE(settled());
    result()->close();
    ASSERT_TRUE(waitUntil([this] { return result() == nullptr; }));
    const int before = threadCount();

    form->ShowResult();
    ASSERT_TRUE(waitUntil([this] { return result() && result()->computing(); }));
    QApplication::processEvents(QEventLoop::AllEvents, 30); // well into the computation
    result()->close();
    ASSERT_TRUE(waitUntil([this] { return result() == nullptr; }));
    EXPECT_EQ(threadCount(), before);

    form->ShowResult();
    ASSERT_TRUE(waitUntil([this] { return result() && result()->computing(); }));
    QApplication::processEvents(QEventLoop::AllEvents, 30);
    form.reset(); // the main window goes, and the result window with it
    EXPECT_EQ(threadCount(), before);
}

TEST_F(ResultWindowTest, ZoomRunsFromFitTo800PercentAndHomeGoesToTheTopLeft) {
    startWithPicture(1600, 1200);
    form->ShowResult();
    ASSERT_TRUE(settled());
    tw::ui::ResultView* view = result()->view();
    EXPECT_TRUE(view->fitting());
    const double fit = view->zoom();
    EXPECT_LT(fit, 1.0);
    view->zoomOut();
    EXPECT_DOUBLE_EQ(view->zoom(), fit) << "never smaller than the whole map";
    view->zoomTo(1);
    for (int i = 0; i < 20; ++i)
        view->zoomIn();
    EXPECT_DOUBLE_EQ(view->zoom(), 8.0);
    view->horizontalScrollBar()->setValue(500);
    view->goHome();
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    view->zoomToFit();
    EXPECT_DOUBLE_EQ(view->zoom(), fit);
}

// "Save as PNG…" writes the result shown: an indexed picture with the palette's colours
// and the tiles' indexes; the name gains ".png".
TEST_F(ResultWindowTest, SaveAsPngWritesTheResultShown) {
    startWithPicture(200, 130);
    form->OpDesertPalette->click();
    form->ShowResult();
    ASSERT_TRUE(settled());
    const std::string typed = dir.filePath("look").toStdString();
    ui.savePaths = {typed};
    result()->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return result()->saveButton()->isEnabled(); }));
    ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    QImage saved(QString::fromStdString(typed + ".png"));
    ASSERT_EQ(saved.format(), QImage::Format_Indexed8);
    const tw::ui::ShownResult& shown = *result()->shown();
    ASSERT_EQ(saved.size(), QSize(shown.tiles.width(), shown.tiles.height()));
    ASSERT_EQ(saved.colorCount(), 256);
    const tw::Palette& palette = shown.tiles.palette();
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(saved.color(static_cast<int>(i)),
                  qRgb(palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]))
            << "entry " << i;
    int differing = 0;
    for (int y = 0; y < saved.height(); ++y)
        differing +=
            std::memcmp(saved.constScanLine(y), shown.tiles.row(y), shown.tiles.stride()) != 0;
    EXPECT_EQ(differing, 0);
}
