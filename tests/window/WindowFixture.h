// A started main window with scripted dialogs, real resources and the libraries of the build.
#pragma once

#include "DesktopResources.h"
#include "Form1.h"
#include "LoadedLibraries.h"
#include "PictureLoader.h"
#include "PreviewBox.h"
#include "ScriptedUi.h"
#include <QLabel>
#include <QLineEdit>

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

class WindowTest : public ::testing::Test {
  protected:
    ScriptedUi ui;
    bool ended = false;
    QTemporaryDir dir;
    std::unique_ptr<tw::ui::Form1> form;

    tw::ui::Services services(const std::string& libraryFolder = TW_BIN_DIR) {
        tw::ui::Services s;
        s.userInterface = &ui;
        s.resources = tw::desktopResources();
        s.libraries = &tw::LoadedLibraries::inFolder(libraryFolder);
        s.loadPicture = tw::toolkit::loadPicture;
        s.endProgram = [this] { ended = true; };
        return s;
    }

    void start(const std::string& libraryFolder = TW_BIN_DIR) {
        form = std::make_unique<tw::ui::Form1>(services(libraryFolder));
        ASSERT_TRUE(form->StartUp());
        ui.messages.clear();
    }

    // Writes a picture file into the test's folder.
    std::string picture(const QString& name, const QImage& image) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path.toStdString();
    }
    std::string plainPicture(const QString& name, int w, int h,
                             QColor colour = QColor(30, 20, 10)) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        return picture(name, img);
    }

    // Drops files on a widget as a file manager does: file URLs with the names' bytes
    // percent-encoded, whatever their encoding.
    void drop(QWidget* target, const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& p : paths)
            urls << QUrl::fromEncoded("file://" +
                                      QByteArray::fromStdString(p).toPercentEncoding("/"));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    QSize mapSize() const { return {form->mapWidth(), form->mapHeight()}; }

    // A copy of the map's picture (a null image before any), to compare with.
    QImage picBuf() const {
        const tw::bitmap::PixelView32& p = form->model().picture().pixels;
        if (p.top == nullptr) return {};
        QImage copy(p.width, p.height, QImage::Format_RGB32);
        for (int y = 0; y < p.height; ++y)
            std::memcpy(copy.scanLine(y), p.row(y), static_cast<std::size_t>(p.width) * 4);
        return copy;
    }

    // Makes the window the active one, so that its controls can take the focus.
    void activate() {
        form->activateWindow();
        for (int i = 0; i < 100 && !form->isActiveWindow(); ++i)
            QApplication::processEvents();
    }
};
