/*
 * Checks that the palette radio buttons set the model's current palette and the palette box, using
 * the fixture's start() and its recorded message boxes.
 */
#include "WindowFixture.h"

#include "PaletteBox.h"

#include <QRadioButton>

TEST_F(WindowTest, PaletteOptionsCopyTheirPaletteInOrderOfPrecedence) {
    start();
    const tw::BuiltIns& builtIns = form->model().builtIns();
    struct Case {
        QRadioButton* option;
        const tw::Palette* source;
    };
    // Desert is clicked again after Urban, so returning to an earlier option must replace the
    // palette again; the octree option is compared with the model's adaptive palette.
    for (const auto& c : {Case{form->OpDesertPalette, &builtIns.DesertPalette},
                          Case{form->OpUrbanPalette, &builtIns.UrbanPalette},
                          Case{form->OpDesertPalette, &builtIns.DesertPalette},
                          Case{form->OpHighlandPalette, &builtIns.HighlandPalette},
                          Case{form->OpGrayPalette, &builtIns.GreyPalette},
                          Case{form->OpOctreePalette, &form->model().adaptivePalette()}}) {
        c.option->click();
        EXPECT_EQ(form->model().currentPalette(), *c.source) << c.option->text().toStdString();
        EXPECT_EQ(*form->picPal->shown(), form->model().currentPalette());
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(WindowTest, NoSelectedPaletteWarnsAndKeepsTheCurrentOne) {
    start();
    form->OpUrbanPalette->click();
    const auto before = form->model().currentPalette();
    // Qt ignores setChecked(false) on a checked auto-exclusive radio button, so exclusivity is
    // turned off first to leave no option checked.
    form->OpUrbanPalette->setAutoExclusive(false);
    form->OpUrbanPalette->setChecked(false);
    form->RefreshPalette();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Please select a palette!");
    EXPECT_EQ(ui.messages[0].title, "You have not selected a palette");
    EXPECT_EQ(ui.messages[0].icon, tw::toolkit::Icon::Warning);
    EXPECT_EQ(form->model().currentPalette(), before);
}

TEST_F(WindowTest, SwatchesSitAtAFivePixelPitch) {
    start();
    form->OpGrayPalette->click();
    const QImage shot = form->picPal->grab().toImage();
    // Entry 17: second row, second column, corners (5, 5) and (9, 9); the gaps stay black.
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(17, 17, 17));
    EXPECT_EQ(shot.pixelColor(8, 8), QColor(17, 17, 17));
    EXPECT_EQ(shot.pixelColor(9, 9), QColor(0, 0, 0));
    // Entry 255 is at row 15, column 15 and covers 75 to 78, so (79, 79) falls in a gap and (82,
    // 82) lies past the grid.
    EXPECT_EQ(shot.pixelColor(79, 79), QColor(0, 0, 0));
    EXPECT_EQ(shot.pixelColor(78, 78), QColor(255, 255, 255));
    EXPECT_EQ(shot.pixelColor(82, 82), QColor(0, 0, 0));
}
