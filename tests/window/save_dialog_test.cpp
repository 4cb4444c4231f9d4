// The save dialog as the window shows it: the filter labels alone, a second filter that
// lists every file, and neither a suffix nor an overwrite question of its own.
#include "UserInterface.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>

#include <gtest/gtest.h>

TEST(SaveDialog, ShowsTheLabelsAloneAndTheSecondFilterListsEveryFile) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog); // the widgets can be looked at
    tw::toolkit::configureSaveDialog(
        dialog,
        {"导出KM任务文件", {{"KKND2任务文件(Varnok格式,*.km)", "*.km"}, {"自定后缀(*.*)", "*.*"}}});
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("导出KM任务文件"));
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_TRUE(dialog.defaultSuffix().isEmpty());
    // What the user reads in the file-type list.
    const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0), QString::fromUtf8("KKND2任务文件(Varnok格式,*.km)"));
    EXPECT_EQ(types->itemText(1), QString::fromUtf8("自定后缀(*.*)"));

    // The files each filter lists: the second one every file, names without a dot too.
    const auto* files = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->nameFilters(), QStringList{QStringLiteral("*.km")});
    dialog.selectNameFilter(QString::fromUtf8("自定后缀(*.*) (*)"));
    ASSERT_EQ(types->currentIndex(), 1);
    ASSERT_EQ(files->nameFilters().size(), 1);
    const QString every = files->nameFilters().front();
    EXPECT_TRUE(QDir::match(every, QStringLiteral("mymap")));
    EXPECT_TRUE(QDir::match(every, QStringLiteral("map.KM")));
}
