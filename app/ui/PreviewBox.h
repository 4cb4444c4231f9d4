// The map preview: a sunken box whose client area shows the map at one pixel per grid.
// It accepts dropped files and hands painting and drops to the window.
#pragma once

#include <QFrame>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QMimeData;

namespace tw::ui {

// The paths of the files a drag carries: the file system's own bytes, whatever their
// encoding, so that a name that is not UTF-8 still opens its file.
using DroppedFiles = std::vector<std::string>;

// True when a drag carries at least one local file; drags of other data are refused.
bool carriesFiles(const QMimeData* data);
DroppedFiles droppedFiles(const QMimeData* data);

class PreviewBox : public QFrame {
  public:
    explicit PreviewBox(QWidget* parent);
    // Paints the client area, in its own coordinates (0, 0 is the map's top-left grid).
    std::function<void(QPainter&)> onPaint;
    std::function<void(const DroppedFiles&)> onDrop;
    std::function<void()> onDoubleClick;

    // The client area inside the sunken frame: the parent of everything drawn over the
    // map (the legal-minimum box, the markers), which it clips, so nothing covers the frame.
    QWidget* client() const { return client_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    QWidget* client_;
};

// A label that hands its drops to the same handler as the preview.
class DropLabel : public QFrame {
  public:
    DropLabel(const QString& text, QWidget* parent);
    std::function<void(const DroppedFiles&)> onDrop;
    QString text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    QString text_;
};

} // namespace tw::ui
