#include "dspaintbox.h"

#include "dsmandel.h"
#include "vk_error.h"

#include <QMouseEvent>
#include <QPainter>

TDSPaintBox::TDSPaintBox(TDSMandel& view, QWidget* parent) : QWidget(parent), Mandel(view) {
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(80, 80);
    connect(&Mandel, &TDSMandel::ScreenUpdate, this, [this](const QRect& area) { update(area); });
    connect(&Mandel, &TDSMandel::ZoomFrameChanged, this, [this] { update(); });
}

void TDSPaintBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), Mandel.Image, event->rect());
    if (event->rect().right() >= Mandel.ImageWidth ||
        event->rect().bottom() >= Mandel.ImageHeight) {
        // Outside the picture (while a resize is pending): plain background.
        const QRegion outside =
            QRegion(event->rect()) - QRegion(0, 0, Mandel.ImageWidth, Mandel.ImageHeight);
        for (const QRect& r : outside) {
            p.fillRect(r, palette().window());
        }
    }
    if (Mandel.FocusVisible) {
        const TRect& f = Mandel.FocusRect;
        QPen pen(Qt::white, 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.drawRect(f.Left, f.Top, f.Right - f.Left - 1, f.Bottom - f.Top - 1);
    }
}

void TDSPaintBox::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    vkGuard([&] { Mandel.BoxMouseDown(event->button(), event->modifiers(), pos.x(), pos.y()); });
}

void TDSPaintBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    vkGuard([&] { Mandel.BoxMouseMove(event->modifiers(), pos.x(), pos.y()); });
}

void TDSPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    vkGuard([&] { Mandel.BoxMouseUp(event->button(), event->modifiers(), pos.x(), pos.y()); });
}

void TDSPaintBox::leaveEvent(QEvent*) {
    Mandel.MouseLeave();
}

void TDSPaintBox::resizeEvent(QResizeEvent*) {
    // The view needs at least 2 x 2 pixels; a widget being laid out can be
    // smaller for a moment.
    if (width() >= 2 && height() >= 2 &&
        (width() != Mandel.ImageWidth || height() != Mandel.ImageHeight)) {
        bool resized = false;
        vkGuard([&] {
            Mandel.SetBounds(Mandel.Left(), Mandel.Top(), width(), height());
            resized = true;
        });
        if (resized) {
            emit ViewResized();
        }
    }
}
