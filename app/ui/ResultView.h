// The converted map at any zoom from fit-to-window to 800 %: enlarged pixels are sharp
// squares, reduced views average every pixel they cover. Pans by dragging and with the
// scroll bars; grid lines and the multiplayer markers can be laid over it.
#pragma once

#include "BackgroundWork.h"
#include "ResultRender.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <memory>
#include <optional>

namespace tw::ui {

class ResultView : public QAbstractScrollArea {
  public:
    explicit ResultView(QWidget* parent = nullptr);
    ~ResultView() override;

    // Shows a new result; the zoom stays (a fitted view fits the new one).
    void setResult(std::shared_ptr<const ShownResult> result);
    // The result shown no longer matches the settings: its full pixels are let go (a new
    // one is being computed), and what is on the screen stays until the new one comes.
    void markOutOfDate();
    // Nothing to show, with a line of text instead.
    void clear(const QString& message);
    const std::shared_ptr<const ShownResult>& result() const { return result_; }

    // Overlays, off at first.
    void setGridLines(bool on);
    void setMarkers(bool on, MissionKind mission, const std::array<GridPoint, 16>& positions);

    double zoom() const { return zoom_; }
    bool fitting() const { return fit_; }
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomTo(double zoom); // clamped to fit-to-window .. 8
    void goHome();            // to the top-left corner

    // The zoom steps of zoomIn and zoomOut, from the smallest to 8.
    static const std::vector<double>& zoomSteps();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QSize contentSize() const; // the map's size in view pixels at the zoom
    QRect visibleArea() const; // the part of the zoomed map in the viewport, view pixels
    double fitZoomNow() const; // the zoom at which the whole map fits the viewport now
    double stepFrom(double zoom, int steps) const; // `steps` zoom steps in (+) or out (-)
    void setZoomAround(double zoom, QPointF viewportPoint);
    void updateScrollBars();
    void drawMap(QPainter& painter, QRect visible);
    void drawOverview(QPainter& painter, QRect visible);
    void drawOverlays(QPainter& painter, QRect visible);
    void requestAveraged(QRect visible);

    std::shared_ptr<const ShownResult> result_;
    QImage overview_; // kept while out of date
    double overviewZoom_ = 1;
    QSize mapPixels_; // of the result shown, kept while out of date
    bool outOfDate_ = false;
    QString message_;

    double zoom_ = 1;
    bool fit_ = true;

    // Reduced views: the averaged picture of an area (view pixels) at a zoom.
    QImage averaged_;
    double averagedZoom_ = 0;
    QRect averagedArea_;
    QRect requestedArea_;
    double requestedZoom_ = 0;
    // Zooms of 100 % and more: the map pixels last drawn, kept while out of date.
    QImage pixels_;
    QRect pixelsArea_; // map pixels

    bool gridLines_ = false;
    bool markers_ = false;
    MissionKind mission_ = MissionKind::Custom;
    std::array<GridPoint, 16> positions_{};

    std::optional<QPoint> dragFrom_;
    BackgroundWork renderer_; // last member: ends before the rest goes
};

} // namespace tw::ui
