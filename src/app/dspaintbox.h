#pragma once

#include <QWidget>

class TDSMandel;

// The paint box of a view: shows the view's picture, draws the zoom frame as
// an inverting dotted outline, forwards the mouse to the view and gives the
// view its size. Nothing more: all behaviour is the view's. A failure of the
// view's operations goes to the error handler (vkShowError).
class TDSPaintBox : public QWidget {
    Q_OBJECT

public:
    explicit TDSPaintBox(TDSMandel& view, QWidget* parent = nullptr);
    TDSMandel& View() const { return Mandel; }

signals:
    // The box gave the view its new size (the view has reset).
    void ViewResized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TDSMandel& Mandel;
};
