#include "WindowFixture.h"

#include "PaletteBox.h"
#include "Shape.h"
#include "Stretch.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <set>

using tw::toolkit::Icon;

struct InitialSizeCase {
    int w, h;
    QSize grids;
};

TEST_F(WindowTest, DropGivesThePictureItsInitialSize) {
    start();
    const std::vector<InitialSizeCase> cases = {
        {640, 480, {21, 16}}, {1024, 768, {33, 25}}, {10000, 100, {254, 4}}, {31, 32, {1, 2}}};
    for (const auto& c : cases) {
        const auto path = plainPicture(QStringLiteral("p%1x%2.png").arg(c.w).arg(c.h), c.w, c.h);
        drop(form->picPreview, {path});
        ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
        EXPECT_EQ(mapSize(), c.grids) << c.w << "x" << c.h;
        EXPECT_EQ(form->txtWidth->text().toInt(), c.grids.width());
        EXPECT_EQ(picBuf().size(), QSize(c.w, c.h));
        EXPECT_EQ(form->model().pictureFile(), path);
        EXPECT_TRUE(form->model().pictureLoaded());
    }
}

TEST_F(WindowTest, DropOnTheLabelLoadsOnlyTheFirstFile) {
    start();
    const auto first = plainPicture("first.png", 100, 64);
    const auto second = plainPicture("second.png", 640, 480);
    drop(form->lblDragIn, {first, second});
    EXPECT_EQ(form->model().pictureFile(), first);
    EXPECT_EQ(mapSize(), QSize(4, 3));
}

TEST_F(WindowTest, OneColourPictureGivesItsAdaptivePalette) {
    start();
    drop(form->picPreview, {plainPicture("one.png", 70, 40, QColor(30, 20, 10))});
    const auto& pal = form->model().adaptivePalette();
    tw::Palette expected{};
    expected[2] = 88;                                      // entry 0: red 88
    expected[8] = 10, expected[9] = 20, expected[10] = 30; // entry 2: the colour
    EXPECT_EQ(pal, expected);
    EXPECT_EQ(form->model().currentPalette(), expected); // adaptive is selected
    ASSERT_TRUE(form->picPal->shown().has_value());
    EXPECT_EQ(*form->picPal->shown(), expected);
}

TEST_F(WindowTest, HundredColourPictureFillsEntries2To101) {
    start();
    QImage img(100, 10, QImage::Format_RGB32);
    std::set<std::array<int, 3>> colours;
    for (int x = 0; x < 100; ++x) {
        const QColor c(x * 2, 255 - x, (x * 37) % 256);
        colours.insert({c.blue(), c.green(), c.red()});
        for (int y = 0; y < 10; ++y)
            img.setPixelColor(x, y, c);
    }
    drop(form->picPreview, {picture("hundred.png", img)});
    const auto& pal = form->model().adaptivePalette();
    std::set<std::array<int, 3>> got;
    for (int i = 2; i < 102; ++i)
        got.insert({pal[4 * i], pal[4 * i + 1], pal[4 * i + 2]});
    EXPECT_EQ(got, colours);
    for (int i = 102; i < 256; ++i)
        EXPECT_EQ(pal[4 * i] | pal[4 * i + 1] | pal[4 * i + 2], 0) << "entry " << i;
}

// A drop that fails at any step leaves the picture, the size, the palettes and the
// loaded state exactly as they were.
TEST_F(WindowTest, FailedDropsKeepThePreviousState) {
    const QString noLibraries = dir.filePath("empty");
    QDir().mkpath(noLibraries);
    struct Case {
        const char* what;
        bool withoutOctree;
        bool textFile;
        const char* cutShort; // a picture of this type cut at 60 % of its bytes
    };
    for (const Case c : {Case{"undecodable file", false, true, nullptr},
                         Case{"no Octree library", true, false, nullptr},
                         Case{"JPEG cut short", false, false, "jpg"},
                         Case{"PNG cut short", false, false, "png"}}) {
        start(c.withoutOctree ? noLibraries.toStdString() : std::string(TW_BIN_DIR));
        // Without the library no picture can load at all, so that case starts empty;
        // the undecodable file comes after a good picture.
        if (!c.withoutOctree) {
            drop(form->picPreview, {plainPicture("good.png", 640, 480)});
            ASSERT_TRUE(ui.messages.empty());
        }
        const auto before = form->model().currentPalette();
        const auto adaptive = form->model().adaptivePalette();
        const QSize size = mapSize();
        const QImage picture = picBuf();
        const bool loaded = form->model().pictureLoaded();
        const std::string file = form->model().pictureFile();

        std::string path;
        if (c.textFile) {
            path = dir.filePath("notes.txt").toStdString();
            QFile f(QString::fromStdString(path));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a picture at all\n");
        } else if (c.cutShort != nullptr) {
            QImage photo(800, 600, QImage::Format_RGB32);
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 800; ++x)
                    photo.setPixel(x, y, qRgb(x & 255, y & 255, (x * y) & 255));
            path = this->picture(QStringLiteral("cut.") + c.cutShort, photo);
            QFile f(QString::fromStdString(path));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(f.size() * 6 / 10));
        } else {
            path = plainPicture("big.png", 1024, 768);
        }
        drop(form->picPreview, {path});
        ASSERT_EQ(ui.messages.size(), 1u) << c.what;
        EXPECT_EQ(ui.messages[0].title, "Unable to open " + path) << c.what;
        EXPECT_EQ(ui.messages[0].icon, Icon::Information);
        EXPECT_FALSE(ui.messages[0].text.empty());
        if (c.withoutOctree) {
            EXPECT_NE(ui.messages[0].text.find("libOctree.so"), std::string::npos)
                << ui.messages[0].text;
        }
        EXPECT_EQ(mapSize(), size) << c.what;
        EXPECT_EQ(picBuf(), picture) << c.what;
        EXPECT_EQ(form->model().currentPalette(), before) << c.what;
        EXPECT_EQ(form->model().adaptivePalette(), adaptive) << c.what;
        EXPECT_EQ(form->model().pictureLoaded(), loaded) << c.what;
        EXPECT_EQ(form->model().pictureFile(), file) << c.what;
        ui.messages.clear();
    }
}

// A name that is not UTF-8 opens its file: the drop keeps the name's bytes.
TEST_F(WindowTest, DroppedNameThatIsNotUtf8Loads) {
    start();
    const std::string plain = plainPicture("plain.png", 100, 64);
    const std::string odd = dir.path().toStdString() + "/\xff\xfe.png";
    ASSERT_EQ(::rename(plain.c_str(), odd.c_str()), 0);
    drop(form->picPreview, {odd});
    ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    EXPECT_EQ(mapSize(), QSize(4, 3));
    EXPECT_EQ(form->model().pictureFile(), odd);
}

// A photo-sized picture end to end: drop, preview size and palette in the document.
TEST_F(WindowTest, PhotoSizedPictureEndToEnd) {
    start();
    QImage img(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = qRgb((x * 255) / 3000, (y * 255) / 2000, ((x ^ y) * 7) & 255);
    }
    const auto path = picture("photo.jpg", img);
    drop(form->picPreview, {path});
    ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    EXPECT_EQ(mapSize(), QSize(94, 63));
    const auto& pal = form->model().adaptivePalette();
    int filled = 0;
    for (int i = 2; i < 256; ++i)
        filled += (pal[4 * i] | pal[4 * i + 1] | pal[4 * i + 2]) != 0;
    EXPECT_GT(filled, 200); // a many-coloured picture fills most of the 254 entries
    EXPECT_EQ(form->model().currentPalette(), pal);
    EXPECT_FALSE(form->ImgWarning->isVisible());
}

// Decoding and the palette run beside the window: it keeps processing its events,
// disabled, until the picture is in.
namespace {

// A click on a control, as the window system delivers it.
void click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

QImage busyPicture(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = qRgb(x & 255, y & 255, (x * y) & 255);
    }
    return img;
}

} // namespace

// A picture loader that holds every load until the test lets it go on, so that a load is
// in flight for exactly as long as the test needs, however fast or slow the machine.
class HeldLoader {
  public:
    tw::ui::PictureLoader loader() const {
        return [released = released_](const std::string& path) {
            released.wait();
            return tw::toolkit::loadPicture(path);
        };
    }
    void release() {
        if (!done_) release_.set_value();
        done_ = true;
    }

  private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    bool done_ = false;
};

// While a picture loads the window keeps processing its events but takes no input, and a
// quick load leaves it looking exactly as it was: never greyed, the focus where it was.
TEST_F(WindowTest, QuickLoadKeepsTheWindowAsItWasAndTakesNoInput) {
    HeldLoader held;
    auto s = services();
    s.greyOutAfter = std::chrono::hours(1); // this load counts as quick, however slow the machine
    s.loadPicture = held.loader();
    form = std::make_unique<tw::ui::Form1>(s);
    ASSERT_TRUE(form->StartUp());
    activate();
    form->picSZRight->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(form->picSZRight->hasFocus());

    bool ranDuringLoad = false, enabledDuringLoad = false;
    QTimer::singleShot(0, form.get(), [&] {
        ranDuringLoad = true;
        enabledDuringLoad = form->isEnabled();
        click(form->OpGrayPalette); // a click meanwhile must not land
        held.release();
    });
    drop(form->picPreview, {picture("large.bmp", busyPicture(1200, 900))});
    held.release();
    ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    EXPECT_TRUE(ranDuringLoad) << "the window processed no events while it loaded";
    EXPECT_TRUE(enabledDuringLoad);
    EXPECT_FALSE(form->OpGrayPalette->isChecked()) << "input reached the window while it loaded";
    EXPECT_TRUE(form->picSZRight->hasFocus());
    EXPECT_EQ(mapSize(), QSize(38, 29));
    click(form->OpGrayPalette);
    EXPECT_TRUE(form->OpGrayPalette->isChecked()) << "input must reach the window again";
}

// A load that runs long greys the window out, and afterwards the control that had the
// focus has it back.
TEST_F(WindowTest, LongLoadGreysOutAndGivesTheFocusBack) {
    HeldLoader held;
    auto s = services();
    s.greyOutAfter = std::chrono::milliseconds(0);
    s.loadPicture = held.loader();
    form = std::make_unique<tw::ui::Form1>(s);
    ASSERT_TRUE(form->StartUp());
    activate();
    form->picSZDownRight->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(form->picSZDownRight->hasFocus());

    // The load goes on once the window has greyed out (or, should it never, after many
    // rounds of the event loop, so that the test fails rather than hangs).
    bool greyedMeanwhile = false;
    int rounds = 0;
    std::function<void()> watch = [&] {
        if (!form->isEnabled() || ++rounds > 100000) {
            greyedMeanwhile = !form->isEnabled();
            held.release();
        } else {
            QTimer::singleShot(1, form.get(), watch);
        }
    };
    QTimer::singleShot(0, form.get(), watch);
    drop(form->picPreview, {picture("large.bmp", busyPicture(4000, 3000))});
    held.release();
    ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    EXPECT_TRUE(greyedMeanwhile);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(form->picSZDownRight->hasFocus());
    EXPECT_EQ(mapSize(), QSize(126, 94));
}

// Repaints draw the stretched preview that was kept; only a new map size stretches the
// picture again (the drop's own preview serves the first paint).
TEST_F(WindowTest, RepaintsDoNotStretchThePictureAgain) {
    start();
    drop(form->picPreview, {picture("p.bmp", busyPicture(1500, 1100))});
    ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    for (int i = 0; i < 3; ++i)
        form->picPreview->grab();
    EXPECT_EQ(form->previewStretchCount(), 0);
    form->setPreviewOuterSize(64, 50);
    form->picPreview->grab();
    form->picPreview->grab();
    EXPECT_EQ(form->previewStretchCount(), 1);
    // The kept preview is the picture stretched to the map, as the export stretches it.
    form->ShpLimit->hide(); // the legal-minimum box lies over the picture
    form->ShpLimit2->hide();
    const QImage shown =
        form->picPreview->client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage source = busyPicture(1500, 1100);
    QImage expected(60, 46, QImage::Format_RGB32);
    tw::bitmap::Stretcher({source.constBits(), 1500, 1100, source.bytesPerLine()}, 60, 46)
        .rows(0, 46, expected.bits(), expected.bytesPerLine());
    ASSERT_EQ(shown.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < 46; ++y)
        for (int x = 0; x < 60; ++x)
            differing += (shown.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
}
