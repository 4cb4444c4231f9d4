/*
 * Exercises the map export through the window, end to end. ExportWindowTest starts a window with a
 * dropped picture and a processPendingEvents hook that records the window title at each call and
 * can run a one-shot action, such as a close request in the middle of an export. The scripted
 * interface hands out the queued save paths and Yes/No answers in order. Each test then checks the
 * messages, the dialogs, the title and enabled state, and the bytes left on disk.
 */
#include "WindowFixture.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>

using tw::toolkit::Answer;
using tw::toolkit::Icon;

namespace {

// Reads in binary so that the exported bytes and the "old map" marker compare exactly.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream truncates any existing file before writing and closes it at the end of the
// statement.
void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
// A custom mission of w x h grids.
std::size_t tw_km_size_for(int w, int h) {
    // Worked example for 31 x 24 grids: 1388 + 5*35*28 (4900) + 1024*745 (762880) = 769168, the
    // size checked in SuccessReplacesTheFileAndShowsProgress; 4 x 2 grids gives 10844 bytes.
    return 1246 + 142 + 5 * std::size_t(w + 4) * (h + 4) + 1024 * std::size_t(w * h + 1);
}
// Counts only regular files, so a leftover temporary file beside the picture and the map raises
// the count above 2.
std::size_t filesIn(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files).size();
}

} // namespace

class ExportWindowTest : public WindowTest {
  protected:
    std::vector<QString> titles; // window title at each pending-event point
    // Runs at every pending-event point; tests clear it from inside itself so that it acts only
    // once.
    std::function<void()> duringExport;

    // Builds its own Services instead of calling start(), so the hook is in place before StartUp
    // and the drop; clearing the messages afterwards leaves only those from the export.
    void startWithPicture(int w = 100, int h = 50) {
        auto s = services();
        // The title is recorded before the action runs, so the title list also covers the point at
        // which a close arrives.
        s.processPendingEvents = [this] {
            titles.push_back(form->windowTitle());
            if (duringExport) duringExport();
        };
        form = std::make_unique<tw::ui::Form1>(s);
        ASSERT_TRUE(form->StartUp());
        drop(form->picPreview, {plainPicture("pic.png", w, h, QColor(100, 100, 100))});
        ui.messages.clear();
        form->OpNoDither->click(); // the fastest conversion will do for the window's part
    }
    std::string target(const char* name = "map.km") { return dir.filePath(name).toStdString(); }
};

TEST_F(ExportWindowTest, RefusesWithoutAPicture) {
    start();
    // With no picture the export stops at the warning, before any save dialog opens.
    form->cmdKMOut->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              "Please drag a picture file to the big box in the top of the window.");
    EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
    EXPECT_EQ(ui.messages[0].title, "Tilewright");
    EXPECT_TRUE(ui.dialogs.empty());
}

TEST_F(ExportWindowTest, CancelledDialogTouchesNothing) {
    startWithPicture();
    writeAll(target(), "old map");
    // No save path is queued, so the dialog yields none and the export ends with the "Cancelled."
    // message, leaving the old file untouched.
    form->cmdKMOut->click();
    ASSERT_EQ(ui.dialogs.size(), 1u);
    const auto& d = ui.dialogs[0];
    EXPECT_EQ(d.title, "导出KM任务文件");
    ASSERT_EQ(d.filters.size(), 2u);
    EXPECT_EQ(d.filters[0],
              std::make_pair(std::string("KKND2任务文件(Varnok格式,*.km)"), std::string("*.km")));
    EXPECT_EQ(d.filters[1], std::make_pair(std::string("自定后缀(*.*)"), std::string("*.*")));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Cancelled.");
    EXPECT_EQ(ui.messages[0].icon, Icon::Information);
    EXPECT_EQ(form->windowTitle(), "Tilewright!");
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(readAll(target()), "old map");
}

TEST_F(ExportWindowTest, SuccessReplacesTheFileAndShowsProgress) {
    startWithPicture();                // 100 x 50 pixels: 4 x 2 grids
    form->setPreviewOuterSize(35, 28); // 31 x 24 grids
    writeAll(target(), "old map");
    ui.savePaths = {target()};
    ui.answers = {Answer::Yes}; // replace it
    form->cmdKMOut->click();
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].buttons, tw::toolkit::Buttons::YesNo);
    EXPECT_EQ(ui.messages[1].text, "KM file was exported. Please use KKND++'s Kme 2.0 to edit it.");
    EXPECT_EQ(ui.messages[1].title, "Export successful");
    EXPECT_EQ(form->windowTitle(), "Tilewright!");
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(form->exporting());
    const std::string km = readAll(target());
    // This is tw_km_size_for(31, 24).
    ASSERT_EQ(km.size(), 769168u);
    EXPECT_EQ(km.substr(0, 4), "KLF5");
    EXPECT_EQ(filesIn(dir), 2u); // the picture and the map: no temporary file left
    // The title counted the rows: 31 tiles after the first, 744 of 745 after the last.
    ASSERT_FALSE(titles.empty());
    // 745 is 31*24 + 1; the title shows rows written so far against that total.
    EXPECT_NE(std::find(titles.begin(), titles.end(), "31:745"), titles.end());
    EXPECT_EQ(titles.back(), "744:745");
}

TEST_F(ExportWindowTest, TooWideMapFailsAndKeepsTheOldFile) {
    startWithPicture();
    // An outer size of 256 gives 252 grids across, by the same minus-four seen above (35 gives
    // 31).
    form->setPreviewOuterSize(252 + 4, 30);
    writeAll(target(), "old map");
    ui.savePaths = {target()};
    ui.answers = {Answer::Yes}; // replace it
    form->cmdKMOut->click();
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].title, "Exporting KM failed.");
    EXPECT_EQ(ui.messages[1].icon, Icon::Critical);
    // rfind with position 0 returns 0 only when the text begins with that prefix.
    EXPECT_EQ(ui.messages[1].text.rfind("Sorry, an error was caused. Please contact E-mail:", 0),
              0u);
    EXPECT_EQ(form->windowTitle(), "Tilewright");
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(readAll(target()), "old map");
    EXPECT_EQ(filesIn(dir), 2u);
}

TEST_F(ExportWindowTest, TrimmedNameOfAnExistingFileIsAskedAboutAgain) {
    startWithPicture();
    writeAll(target(), "old map");
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        ui.messages.clear();
        // The trailing spaces are trimmed, so the question names the existing file and the answer
        // decides whether it is replaced.
        ui.savePaths = {target() + "  "};
        ui.answers = {answer};
        form->cmdKMOut->click();
        ASSERT_GE(ui.messages.size(), 2u);
        EXPECT_EQ(ui.messages[0].buttons, tw::toolkit::Buttons::YesNo);
        EXPECT_NE(ui.messages[0].text.find(target()), std::string::npos);
        if (answer == Answer::No) {
            EXPECT_EQ(ui.messages[1].text, "Cancelled.");
            EXPECT_EQ(readAll(target()), "old map");
        } else {
            EXPECT_EQ(ui.messages[1].title, "Export successful");
            EXPECT_EQ(readAll(target()).substr(0, 4), "KLF5");
        }
    }
}

// The dialog returns the name as typed; the window adds the extension and asks once about
// the final name, whichever dialog the desktop gave.
TEST_F(ExportWindowTest, ANameThatGainsTheExtensionAndExistsIsAskedAboutOnce) {
    startWithPicture();
    const std::string typed = (dir.path() + "/map").toStdString();
    writeAll(typed + ".KM", "old map");
    // No comes first, so the file still holds "old map" when the Yes round runs.
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        ui.messages.clear();
        ui.savePaths = {typed};
        ui.answers = {answer};
        form->cmdKMOut->click();
        ASSERT_EQ(ui.messages.size(), 2u);
        EXPECT_EQ(ui.messages[0].buttons, tw::toolkit::Buttons::YesNo);
        // The question text uses the CR LF line break, checked exactly.
        EXPECT_EQ(ui.messages[0].text, typed + ".KM already exists.\r\nDo you want to replace it?");
        if (answer == Answer::No) {
            EXPECT_EQ(ui.messages[1].text, "Cancelled.");
            EXPECT_EQ(readAll(typed + ".KM"), "old map");
        } else {
            EXPECT_EQ(ui.messages[1].title, "Export successful");
            EXPECT_EQ(readAll(typed + ".KM").substr(0, 4), "KLF5");
        }
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(typed)))
            << "no file without the extension";
    }
    // A new name gains the extension and is written without a question.
    ui.messages.clear();
    // Nothing is queued in answers here, so any question would fail the single-message check.
    ui.savePaths = {(dir.path() + "/fresh").toStdString()};
    form->cmdKMOut->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Export successful");
    EXPECT_EQ(readAll((dir.path() + "/fresh.KM").toStdString()).substr(0, 4), "KLF5");
}

TEST_F(ExportWindowTest, CloseDuringExportAnsweredNoLetsItFinish) {
    startWithPicture();
    ui.savePaths = {target()};
    ui.answers = {Answer::No};
    // The close arrives at the first pending-event point; the No answer rejects the close, so the
    // export finishes and endProgram is never called.
    duringExport = [this] {
        duringExport = nullptr;
        QCloseEvent close;
        QApplication::sendEvent(form.get(), &close);
        EXPECT_FALSE(close.isAccepted());
    };
    form->cmdKMOut->click();
    EXPECT_EQ(ui.messages.front().text, "Exporting KM file. Are you sure to cancel exporting?");
    EXPECT_EQ(ui.messages.back().title, "Export successful");
    EXPECT_FALSE(ended);
    EXPECT_EQ(readAll(target()).size(), tw_km_size_for(4, 2));
}

TEST_F(ExportWindowTest, CloseDuringExportAnsweredYesEndsWithoutLeavingFiles) {
    // 640 x 480 gives 21 x 16 grids, enough rows that the close lands while the export is still
    // running.
    startWithPicture(640, 480);
    writeAll(target(), "old map");
    ui.savePaths = {target()};
    // The answers are used in order: the first Yes approves the replace question and the second
    // approves cancelling the export.
    ui.answers = {Answer::Yes, Answer::Yes}; // replace it; then cancel the export
    duringExport = [this] {
        duringExport = nullptr;
        QCloseEvent close;
        QApplication::sendEvent(form.get(), &close);
    };
    form->cmdKMOut->click();
    EXPECT_TRUE(ended);
    ASSERT_EQ(ui.messages.size(), 2u); // only the two questions: no success, no failure
    EXPECT_EQ(readAll(target()), "old map");
    EXPECT_EQ(filesIn(dir), 2u);
}

TEST_F(ExportWindowTest, EveryConversionExportsThroughTheWindow) {
    // The four combinations of dithering and palette reuse one window. The target is removed
    // before each export, so no replace question comes up and exactly one message is expected.
    startWithPicture(200, 120); // 7 x 4 grids
    for (QRadioButton* option : {form->OpDoDither, form->OpNoDither}) {
        for (const bool grey : {false, true}) {
            option->click();
            (grey ? form->OpGrayPalette : form->OpHighlandPalette)->click();
            ui.messages.clear();
            QFile::remove(QString::fromStdString(target()));
            ui.savePaths = {target()};
            form->cmdKMOut->click();
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].title, "Export successful") << ui.messages[0].text;
            const std::string km = readAll(target());
            ASSERT_EQ(km.size(), tw_km_size_for(7, 4));
            // The first tile's first index: grey level 100, or some Highland entry.
            const std::size_t tile1 = km.size() - 155 - 7 * 4 * 1024;
            if (grey) {
                // The picture is plain grey 100, so on the grey palette the first index is
                // expected to be 100.
                EXPECT_EQ(static_cast<unsigned char>(km[tile1]), 100);
            }
        }
    }
}
