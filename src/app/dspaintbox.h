#pragma once

#include <QPoint>
#include <QWidget>

class TDSMandel;

// The paint box of a view: shows the view's picture, draws the zoom frame,
// forwards the mouse to the view and gives the view its size. On top of the
// view's clicks it takes the gestures people expect of an explorer: the
// wheel zooms about the pointer, a left drag pans (the picture follows the
// hand), a drag with Shift draws a rectangle to zoom into, and the mouse's
// back and forward buttons ask for the views seen before. A press and
// release within kDragThreshold pixels stays the view's click. A failure of
// the view's operations goes to the error handler (vkShowError).
class TDSPaintBox : public QWidget {
    Q_OBJECT

public:
    explicit TDSPaintBox(TDSMandel& view, QWidget* parent = nullptr);
    TDSMandel& View() const { return Mandel; }

    // A drag begins once the pointer is more than this many pixels away
    // from where the button went down.
    static constexpr int kDragThreshold = 4;
    // The zoom of one notch of the wheel: 5 / 4. A notch out then puts one
    // new pixel in 16 exactly on an old one, which keeps its count.
    static constexpr int kWheelNum = 5;
    static constexpr int kWheelDen = 4;

    // The gestures themselves, for the keyboard too: each parks the
    // workers, changes the view, records it while recording and starts the
    // new picture. Zooms by `notches` of the wheel (> 0 in, < 0 out) so that
    // the point under pixel (x, y) stays there.
    void ZoomAbout(int x, int y, int notches);
    // Moves the picture by (dx, dy) pixels, keeping what stays in sight.
    void PanBy(int dx, int dy);
    // Shows the part of the plane under the rectangle, as large as it fits.
    void ZoomToRect(const QRect& rect);

    bool Dragging() const { return FDragging; }
    // The rubber band being drawn (empty when none).
    QRect Band() const;

signals:
    // The box gave the view its new size (the view has reset).
    void ViewResized();
    // The user moved to another part of the plane (click, wheel, drag,
    // rectangle).
    void Navigated();
    // The mouse's back (-1) or forward (+1) button.
    void HistoryStep(int step);
    // The pointer is over pixel `at` of the picture, or has left it.
    void PointerMoved(const QPoint& at);
    void PointerLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TDSMandel& Mandel;
    bool FPressed = false;
    bool FDragging = false;
    bool FBandMode = false;
    QPoint FPressAt;
    QPoint FPointer;
    // Wheel turns below a notch (fine-grained wheels and touch pads) add up.
    int FWheelRest = 0;
};
