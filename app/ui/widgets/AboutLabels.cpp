/*
 * Builds three labels on a parent widget: a wrapped usage note, a wrapped notice, and an
 * AuthorLabel with contact lines. The author label underlines itself when the pointer moves over
 * it and opens the forum page on a left click that is pressed and released inside it. The
 * underline goes away when the pointer moves over either of the other two labels, whose events
 * AboutLabels filters. Lines are joined with CR LF, and the author label paints them with plain LF
 * breaks.
 */
#include "AboutLabels.h"

#include "Contact.h"
#include "UserInterface.h"
#include "WindowTexts.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QStyle>

namespace tw::ui {
namespace {

// Every multi-line text here is joined with this CR LF pair, and paintEvent relies on it.
const QString kLineBreak = QStringLiteral("\r\n");

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Plain text keeps the label's contents from ever being read as rich text. The size is fixed, with
// text wrapped from the top-left.
QLabel* makeTextLabel(const char* name, const QString& text, QSize size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->resize(size);
    return label;
}

} // namespace

AuthorLabel::AuthorLabel(toolkit::UserInterface& ui, QWidget* parent) : QLabel(parent), ui_(ui) {
    setObjectName(QStringLiteral("lblAuthor"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
    setToolTip(QStringLiteral("单机以访问作者论坛。"));
    setCursor(Qt::PointingHandCursor);
    // Tracking delivers moves with no button held, and those moves switch the hover look on.
    setMouseTracking(true);
}

void AuthorLabel::SetAuthorHover() {
    setUnderline(true);
}

void AuthorLabel::ClearAuthorHover() {
    setUnderline(false);
}

void AuthorLabel::setUnderline(bool on) {
    // Returning early skips setFont, and the relayout it causes, on every mouse move that changes
    // nothing.
    if (font().underline() == on) return;
    QFont underlined = font();
    underlined.setUnderline(on);
    setFont(underlined);
}

void AuthorLabel::OpenAuthorForum() {
    ui_.openWebAddress(contact::forumPageAddress());
}

void AuthorLabel::mouseMoveEvent(QMouseEvent* event) {
    SetAuthorHover();
    // Taken here: passed on, the window would treat it as a move over its background and
    // switch the underline off again.
    event->accept();
}

void AuthorLabel::paintEvent(QPaintEvent*) {
    // Drawn as they are, the CR of each line break would become a space that the hover
    // underline shows at the end of the line.
    QString shown = text();
    shown.replace(kLineBreak, QStringLiteral("\n"));
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextWordWrap, palette(),
                          isEnabled(), shown, foregroundRole());
}

void AuthorLabel::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms a click. Any other button disarms it.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void AuthorLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a left press and release both on the label.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click) OpenAuthorForum();
    QLabel::mouseReleaseEvent(event);
}

// All three labels are children of `parent`, not of this object, so the parent's layout and
// lifetime govern them.
AboutLabels::AboutLabels(toolkit::UserInterface& ui, QWidget* parent)
    : QObject(parent),
      lblAttention(makeTextLabel("lblAttention", attentionText(), kAttentionSize, parent)),
      lblAuthor(new AuthorLabel(ui, parent)),
      lblNotice(makeTextLabel("lblNotice", noticeText(), kNoticeSize, parent)) {
    lblAuthor->setText(authorText());
    lblAuthor->resize(kAuthorSize);
    // Moving over the usage note or the notice ends the author label's hover look.
    for (QLabel* label : {lblAttention, lblNotice}) {
        // Without tracking, the filter would see moves only while a button is held.
        label->setMouseTracking(true);
        label->installEventFilter(this);
    }
}

QString AboutLabels::attentionText() {
    return QString::fromUtf8(usageNoteLines());
}

QString AboutLabels::authorText() {
    return QStringList{
        QStringLiteral("Author:") + fromView(contact::kAuthor),
        QStringLiteral("Website:") + fromView(contact::kWebAddress),
        QStringLiteral("E-mail:") + fromView(contact::kEmailAddress),
        QStringLiteral("Welcome to contact me!"),
    }
        .join(kLineBreak);
}

QString AboutLabels::noticeText() {
    return QStringList{
        QStringLiteral("Tilewright is free software for KKND 2 modders."),
        QStringLiteral("It is not made or backed by the game's makers."),
        QStringLiteral("KKND is a trademark of its owners."),
    }
        .join(kLineBreak);
}

void AboutLabels::ClearAuthorHover() {
    lblAuthor->ClearAuthorHover();
}

bool AboutLabels::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove && (watched == lblAttention || watched == lblNotice))
        ClearAuthorHover();
    // The filter never consumes the event, so both labels still receive it.
    return QObject::eventFilter(watched, event);
}

} // namespace tw::ui
