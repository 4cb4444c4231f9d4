/*
 * Shows a converted map in a scroll area where the scroll bars hold the pan position in zoomed
 * view pixels and paintEvent redraws everything from them. At zoom 1 and above it draws map pixels
 * rendered on the spot and enlarged by the painter. Below 1 it draws an averaged picture made on
 * renderer_, and the scaled overview stands in until that picture arrives. setResult,
 * markOutOfDate and clear switch between a live result, a screen kept without tiles, and a
 * message.
 */
#include "ResultView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tw::ui {
namespace {

// The upper bound of every zoom clamp; fitZoomNow is the lower one.
constexpr double kLargestZoom = 8;
// A reduced view is rendered for the visible area and this much around it, so that
// small pans need no new rendering.
constexpr int kMarginFraction = 4;

} // namespace

// Built on the first call. The ascending order is what stepFrom's forward and reverse searches
// rely on.
const std::vector<double>& ResultView::zoomSteps() {
    static const std::vector<double> steps = {
        1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1, 2, 3, 4, 6, 8};
    return steps;
}

ResultView::ResultView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::OpenHandCursor);
    QPalette dark = viewport()->palette();
    dark.setColor(QPalette::Window, QColor(64, 64, 64));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    viewport()->setPalette(dark);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

ResultView::~ResultView() = default;

QSize ResultView::contentSize() const {
    return zoomedSize(mapPixels_, zoom_);
}

QRect ResultView::visibleArea() const {
    const QRect view(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()),
                     viewport()->size());
    return view & QRect(QPoint(0, 0), contentSize());
}

double ResultView::fitZoomNow() const {
    return fitZoom(mapPixels_, viewport()->size());
}

void ResultView::setResult(std::shared_ptr<const ShownResult> result) {
    // Cancelled first. A picture of the old result that still arrives is turned away by the check
    // in requestAveraged's callback.
    renderer_.cancel();
    result_ = std::move(result);
    outOfDate_ = false;
    message_.clear();
    averaged_ = QImage();
    // Zero matches no zoom, so the next reduced paint requests a picture of the new result instead
    // of waiting on one of the old.
    requestedZoom_ = 0;
    pixels_ = QImage();
    if (result_) {
        overview_ = result_->overview;
        overviewZoom_ = result_->overviewZoom;
        mapPixels_ = QSize(result_->tiles.width(), result_->tiles.height());
    }
    if (fit_) zoom_ = fitZoomNow();
    // A kept zoom below the new map's fit is raised to it: at 0.25, with a map that fits at 0.5,
    // the zoom becomes 0.5.
    zoom_ = std::clamp(zoom_, fitZoomNow(), kLargestZoom);
    updateScrollBars();
    viewport()->update();
}

void ResultView::markOutOfDate() {
    if (!result_) return;
    renderer_.cancel();
    // What the screen shows now stays drawable: the reduced view or the pixels last
    // drawn, and the overview for anything else. The full map goes.
    if (zoom_ >= 1) {
        // Rendered now, while result_ still holds the tiles. drawMap uses these pixels while they
        // cover what is wanted and the overview otherwise. averaged_ is kept, so a reduced view
        // stays as it is.
        pixelsArea_ = mapPixelsShown(visibleArea(), zoom_, mapPixels_);
        pixels_ = renderPixels(result_->tiles, pixelsArea_);
    }
    result_.reset();
    outOfDate_ = true;
    viewport()->update();
}

// An empty mapPixels_ makes paintEvent show message_ and leaves the scroll ranges at zero; the
// zoom and overlays stay.
void ResultView::clear(const QString& message) {
    renderer_.cancel();
    result_.reset();
    overview_ = QImage();
    averaged_ = QImage();
    pixels_ = QImage();
    mapPixels_ = QSize();
    outOfDate_ = false;
    message_ = message;
    updateScrollBars();
    viewport()->update();
}

void ResultView::setGridLines(bool on) {
    gridLines_ = on;
    viewport()->update();
}

void ResultView::setMarkers(bool on, MissionKind mission,
                            const std::array<GridPoint, 16>& positions) {
    markers_ = on;
    mission_ = mission;
    positions_ = positions;
    viewport()->update();
}

// The factors 1.0001 and 0.9999 stop a zoom that equals a step up to rounding from counting as
// past it. From 0.5, one step in gives 2/3. From a fit of 0.39, one step out gives 1/3, which the
// final max raises back to 0.39. Past the smallest step the zoom falls to the fit zoom, and at 8 a
// step in stays at 8.
double ResultView::stepFrom(double zoom, int steps) const {
    const auto& all = zoomSteps();
    for (int n = 0; n < std::abs(steps); ++n) {
        if (steps > 0) {
            const auto next =
                std::find_if(all.begin(), all.end(), [&](double s) { return s > zoom * 1.0001; });
            if (next != all.end()) zoom = *next;
        } else {
            const auto next =
                std::find_if(all.rbegin(), all.rend(), [&](double s) { return s < zoom * 0.9999; });
            zoom = next != all.rend() ? *next : fitZoomNow();
        }
    }
    // Never smaller than the whole map in the window.
    return std::max(zoom, fitZoomNow());
}

void ResultView::zoomIn() {
    zoomTo(stepFrom(zoom_, 1));
}

void ResultView::zoomOut() {
    zoomTo(stepFrom(zoom_, -1));
}

void ResultView::zoomToFit() {
    fit_ = true;
    setZoomAround(fitZoomNow(), QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void ResultView::zoomTo(double zoom) {
    // fit_ records that the view is at the fit zoom, so later resizes refit it.
    fit_ = zoom <= fitZoomNow();
    setZoomAround(zoom, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void ResultView::goHome() {
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void ResultView::setZoomAround(double zoom, QPointF at) {
    zoom = std::clamp(zoom, fitZoomNow(), kLargestZoom);
    // The map point under `at` stays under it.
    const double mapX = (horizontalScrollBar()->value() + at.x()) / zoom_;
    const double mapY = (verticalScrollBar()->value() + at.y()) / zoom_;
    zoom_ = zoom;
    // The ranges must grow for the new zoom first, or setValue would clamp the new position to the
    // old range.
    updateScrollBars();
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(mapX * zoom_ - at.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(mapY * zoom_ - at.y())));
    viewport()->update();
}

void ResultView::updateScrollBars() {
    const QSize content = contentSize();
    const QSize room = viewport()->size();
    // The range is zero when the map fits; a single step moves one 32-pixel grid at the zoom, at
    // least 1 pixel.
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - room.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - room.height()));
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setPageStep(room.height());
    horizontalScrollBar()->setSingleStep(std::max(1, static_cast<int>(zoom_ * 32)));
    verticalScrollBar()->setSingleStep(std::max(1, static_cast<int>(zoom_ * 32)));
}

void ResultView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (fit_) zoom_ = fitZoomNow();
    updateScrollBars();
}

void ResultView::scrollContentsBy(int, int) {
    // The viewport is repainted rather than shifted, because paintEvent draws everything from the
    // scroll values.
    viewport()->update();
}

void ResultView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // mapPixels_ is empty before any result and after clear, and it is kept while out of date, so
    // an out-of-date view still draws.
    if (mapPixels_.isEmpty()) {
        painter.setPen(viewport()->palette().color(QPalette::WindowText));
        painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    const QRect visible = visibleArea();
    // The map's top-left corner in the viewport: centred when it is smaller.
    const QSize content = contentSize();
    const QPoint origin(
        content.width() < viewport()->width() ? (viewport()->width() - content.width()) / 2
                                              : -horizontalScrollBar()->value(),
        content.height() < viewport()->height() ? (viewport()->height() - content.height()) / 2
                                                : -verticalScrollBar()->value());
    painter.translate(origin);
    drawMap(painter, visible);
    drawOverlays(painter, visible);
}

void ResultView::drawOverview(QPainter& painter, QRect visible) {
    if (overview_.isNull()) return;
    // Overview pixels per view pixel: at overviewZoom_ 0.25 and zoom 2 the scale is 0.125, and an
    // 800-pixel-wide visible area reads 100 overview pixels.
    const double scale = overviewZoom_ / zoom_;
    const QRectF source(visible.left() * scale, visible.top() * scale, visible.width() * scale,
                        visible.height() * scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(visible), overview_, source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void ResultView::drawMap(QPainter& painter, QRect visible) {
    if (zoom_ >= 1) {
        // Map pixels enlarged into sharp squares of zoom x zoom screen pixels.
        const QRect wanted = mapPixelsShown(visible, zoom_, mapPixels_);
        // With the tiles at hand the wanted pixels are rendered on every paint. While out of date,
        // the pixels last rendered serve only when they cover the wanted area.
        if (result_) {
            pixels_ = renderPixels(result_->tiles, wanted);
            pixelsArea_ = wanted;
        } else if (pixels_.isNull() || !pixelsArea_.contains(wanted)) {
            drawOverview(painter, visible);
            return;
        }
        painter.save();
        // Under the scale each map pixel becomes a zoom x zoom square, so the corner is given in
        // map pixels.
        painter.scale(zoom_, zoom_);
        painter.drawImage(pixelsArea_.topLeft(), pixels_);
        painter.restore();
        return;
    }
    // The averaged picture serves only at its own zoom and when it covers the view; the source
    // rect moves the visible area into the picture's coordinates.
    if (!averaged_.isNull() && averagedZoom_ == zoom_ && averagedArea_.contains(visible)) {
        painter.drawImage(visible.topLeft(), averaged_,
                          visible.translated(-averagedArea_.topLeft()));
        return;
    }
    // Until the averaged picture of this view is ready: the overview, scaled.
    drawOverview(painter, visible);
    if (result_) requestAveraged(visible);
}

void ResultView::requestAveraged(QRect visible) {
    const int mx = viewport()->width() / kMarginFraction,
              my = viewport()->height() / kMarginFraction;
    // The margin is a quarter of the viewport on each side, for example 200 x 150 for an 800 x 600
    // viewport.
    const QRect area = visible.adjusted(-mx, -my, mx, my) & QRect(QPoint(0, 0), contentSize());
    // The test uses visible rather than the larger area, so a pan inside the last request's margin
    // asks for nothing new.
    if (requestedZoom_ == zoom_ && requestedArea_.contains(visible)) return; // on its way
    requestedZoom_ = zoom_;
    requestedArea_ = area;
    const std::shared_ptr<const ShownResult> result = result_;
    const double zoom = zoom_;
    renderer_.start<QImage>(
        [result, zoom, area](const BackgroundWork::Task& task) {
            QImage picture =
                renderAveraged(result->tiles, zoom, area, [&task] { return task.cancelled(); });
            // A null picture means the render was cancelled; it is thrown as ExportAbandoned
            // instead of being delivered.
            if (picture.isNull()) throw ExportAbandoned();
            return picture;
        },
        [this, result, zoom, area](QImage picture) {
            // Dropped when another result has been set since. While out of date with no result,
            // the picture is still taken.
            if (result != result_ && !(outOfDate_ && !result_)) return;
            averaged_ = std::move(picture);
            averagedZoom_ = zoom;
            averagedArea_ = area;
            viewport()->update();
        });
}

void ResultView::drawOverlays(QPainter& painter, QRect visible) {
    // Lines fall every 32 map pixels and are drawn only when at least 6 view pixels apart, that is
    // from zoom 0.1875. A pen width of 0 draws one device pixel at any scale.
    if (gridLines_ && zoom_ * 32 >= 6) {
        painter.setPen(QPen(QColor(255, 255, 255, 110), 0));
        const int step = 32;
        // Starts at the grid line at or left of the visible area and stops past its right edge or
        // the map width, so the map's right edge gets a line when the width is a multiple of 32.
        for (int x = (static_cast<int>(visible.left() / zoom_) / step) * step;
             x * zoom_ <= visible.right() + 1 && x <= mapPixels_.width(); x += step) {
            const int vx = static_cast<int>(std::lround(x * zoom_));
            painter.drawLine(vx, visible.top(), vx, visible.bottom());
        }
        for (int y = (static_cast<int>(visible.top() / zoom_) / step) * step;
             y * zoom_ <= visible.bottom() + 1 && y <= mapPixels_.height(); y += step) {
            const int vy = static_cast<int>(std::lround(y * zoom_));
            painter.drawLine(visible.left(), vy, visible.right(), vy);
        }
    }
    if (markers_ && mission_ == MissionKind::Multiplayer) {
        QFont font = painter.font();
        font.setPixelSize(14);
        painter.setFont(font);
        for (std::size_t i = 0; i < 16; ++i) {
            // A marker stands at the centre of its grid: grid x 32 + 16.
            const QPointF at((positions_[i].x * 32 + 16) * zoom_,
                             (positions_[i].y * 32 + 16) * zoom_);
            // A 3-pixel black stroke under a 1-pixel white one gives each marker a two-tone
            // outline.
            painter.setPen(QPen(Qt::black, 3));
            const QRectF box(at.x() - 6, at.y() - 6, 12, 12);
            // The first 8 positions are squares captioned from kStartMarkerCaptions; the other 8
            // are circles.
            if (i < 8) {
                painter.drawRect(box);
                painter.setPen(QPen(Qt::white, 1));
                painter.drawRect(box);
                // The player's number above the square, dark-edged to read on any colour.
                const QRectF label(at.x() - 10, at.y() - 26, 20, 18);
                const QString digit = QString::fromUtf8(kStartMarkerCaptions[i]);
                painter.setPen(Qt::black);
                for (const QPointF shift :
                     {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
                    painter.drawText(label.translated(shift), Qt::AlignCenter, digit);
                painter.setPen(Qt::white);
                painter.drawText(label, Qt::AlignCenter, digit);
            } else {
                painter.drawEllipse(box);
                painter.setPen(QPen(Qt::white, 1));
                painter.drawEllipse(box);
            }
        }
    }
}

void ResultView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) return QAbstractScrollArea::wheelEvent(event);
    // angleDelta gives 120 per wheel notch. The smaller deltas of a touchpad give zero notches and
    // are ignored.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) return;
    const double zoom = stepFrom(zoom_, notches);
    fit_ = zoom <= fitZoomNow();
    // fit_ is set as in zoomTo, but the zoom keeps the map point under the cursor in place.
    setZoomAround(zoom, event->position());
    event->accept();
}

void ResultView::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag; mouseMoveEvent ignores moves without dragFrom_.
    if (event->button() == Qt::LeftButton) {
        dragFrom_ = event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
}

void ResultView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragFrom_) return;
    const QPoint now = event->position().toPoint();
    const QPoint moved = now - *dragFrom_;
    // dragFrom_ is updated on each move, so every delta is measured from the last event. The
    // scroll bars move against the mouse, so the map follows it, and setValue stops at the range
    // ends.
    dragFrom_ = now;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
}

void ResultView::mouseReleaseEvent(QMouseEvent*) {
    dragFrom_.reset();
    viewport()->setCursor(Qt::OpenHandCursor);
}

} // namespace tw::ui
