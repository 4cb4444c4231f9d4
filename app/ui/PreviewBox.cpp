/*
 * Turns drag data into raw file paths and provides two drop targets: a framed preview whose child
 * client area paints through onPaint, and a text label. Both accept a drag only when it carries a
 * local file and pass the dropped paths to onDrop. The preview also forwards double clicks to
 * onDoubleClick.
 */
#include "PreviewBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace tw::ui {

// Null data, or a drag with no local-file URLs, gives an empty list; other URLs are skipped and
// the order is kept.
DroppedFiles droppedFiles(const QMimeData* data) {
    DroppedFiles files;
    if (data == nullptr) return files;
    for (const QUrl& url : data->urls()) {
        // The URL's path, percent-decoded: the name's bytes exactly as the file system
        // holds them (toLocalFile would turn bytes that are not UTF-8 into U+FFFD).
        if (url.isLocalFile())
            files.push_back(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
                                .toStdString());
    }
    return files;
}

// Builds the whole list only to test it, so one local file among other URLs is enough.
bool carriesFiles(const QMimeData* data) {
    return !droppedFiles(data).empty();
}

namespace {

// The preview's client area: paints through the preview's handler; drops and double
// clicks go on to the preview.
class ClientArea : public QWidget {
  public:
    explicit ClientArea(PreviewBox* box) : QWidget(box), box_(box) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        // Without a handler nothing is drawn here, and the preview's own filled background shows
        // through.
        if (!box_->onPaint) return;
        QPainter p(this);
        box_->onPaint(p);
    }

  private:
    PreviewBox* box_;
};

} // namespace

PreviewBox::PreviewBox(QWidget* parent) : QFrame(parent), client_(new ClientArea(this)) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    // contentsRect leaves out the 2-pixel sunken frame, so the client area never covers it;
    // resizeEvent repeats this for every new size.
    client_->setGeometry(contentsRect());
}

void PreviewBox::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    client_->setGeometry(contentsRect());
}

void PreviewBox::mouseDoubleClickEvent(QMouseEvent* e) {
    if (onDoubleClick) onDoubleClick();
    QFrame::mouseDoubleClickEvent(e);
}

void PreviewBox::dragEnterEvent(QDragEnterEvent* e) {
    // A drag left unaccepted here is refused, and Qt then delivers no drop for it.
    if (carriesFiles(e->mimeData())) e->acceptProposedAction();
}

void PreviewBox::dropEvent(QDropEvent* e) {
    const DroppedFiles files = droppedFiles(e->mimeData());
    e->acceptProposedAction();
    if (onDrop) onDrop(files);
}

DropLabel::DropLabel(const QString& text, QWidget* parent) : QFrame(parent), text_(text) {
    setAcceptDrops(true);
}

void DropLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

void DropLabel::dragEnterEvent(QDragEnterEvent* e) {
    // The same test as the preview, so both targets refuse the same drags.
    if (carriesFiles(e->mimeData())) e->acceptProposedAction();
}

void DropLabel::dropEvent(QDropEvent* e) {
    const DroppedFiles files = droppedFiles(e->mimeData());
    e->acceptProposedAction();
    if (onDrop) onDrop(files);
}

} // namespace tw::ui
