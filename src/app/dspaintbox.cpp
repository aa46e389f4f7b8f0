#include "dspaintbox.h"

#include "dsmandel.h"
#include "vk_error.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// An outline that shows on any picture: the inverting dotted one of the
// zoom frame, and inside it a line of alternating black and white dashes,
// which keeps its contrast where inverting a mid-tone gives a mid-tone.
void DrawFrame(QPainter& p, const QRect& r) {
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRect inner = r.adjusted(1, 1, -2, -2);
    if (inner.width() > 0 && inner.height() > 0) {
        p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        p.drawRect(inner);
        QPen dashes(Qt::white, 1, Qt::CustomDashLine);
        dashes.setDashPattern({3, 3});
        p.setPen(dashes);
        p.drawRect(inner);
    }
    p.restore();
}

} // namespace

TDSPaintBox::TDSPaintBox(TDSMandel& view, QWidget* parent) : QWidget(parent), Mandel(view) {
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(80, 80);
    connect(&Mandel, &TDSMandel::ScreenUpdate, this, [this](const QRect& area) {
        // While the picture is dragged it shows shifted: all of it moves.
        if (FDragging && !FBandMode) {
            update();
        } else {
            update(area);
        }
    });
    connect(&Mandel, &TDSMandel::ZoomFrameChanged, this, [this] { update(); });
}

QRect TDSPaintBox::Band() const {
    if (!FDragging || !FBandMode) {
        return QRect();
    }
    return QRect(FPressAt, FPointer).normalized().intersected(rect());
}

void TDSPaintBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QPoint shift = FDragging && !FBandMode ? FPointer - FPressAt : QPoint();
    if (shift.isNull()) {
        p.drawImage(event->rect(), Mandel.Image, event->rect());
    } else {
        p.fillRect(event->rect(), palette().window());
        p.drawImage(shift, Mandel.Image);
    }
    if (event->rect().right() >= Mandel.ImageWidth ||
        event->rect().bottom() >= Mandel.ImageHeight) {
        // Outside the picture (while a resize is pending): plain background.
        const QRegion outside =
            QRegion(event->rect()) - QRegion(0, 0, Mandel.ImageWidth, Mandel.ImageHeight);
        for (const QRect& r : outside) {
            p.fillRect(r, palette().window());
        }
    }
    if (Mandel.FocusVisible && !FDragging) {
        const TRect& f = Mandel.FocusRect;
        DrawFrame(p, QRect(QPoint(f.Left, f.Top), QPoint(f.Right - 1, f.Bottom - 1)));
    }
    if (const QRect band = Band(); !band.isEmpty()) {
        DrawFrame(p, band);
    }
}

void TDSPaintBox::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton) {
        emit HistoryStep(event->button() == Qt::BackButton ? -1 : 1);
    }
    if (event->button() == Qt::LeftButton) {
        FPressed = true;
        FDragging = false;
        FPressAt = pos;
        FPointer = pos;
    }
    vkGuard([&] { Mandel.BoxMouseDown(event->button(), event->modifiers(), pos.x(), pos.y()); });
}

void TDSPaintBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    FPointer = pos;
    emit PointerMoved(pos);
    if (FPressed && (event->buttons() & Qt::LeftButton)) {
        const QPoint moved = pos - FPressAt;
        if (!FDragging && std::max(std::abs(moved.x()), std::abs(moved.y())) > kDragThreshold) {
            FDragging = true;
            FBandMode = event->modifiers().testFlag(Qt::ShiftModifier);
            Mandel.HideZoomFrame();
            setCursor(FBandMode ? Qt::CrossCursor : Qt::ClosedHandCursor);
        }
        if (FDragging) {
            update();
            return;
        }
    }
    vkGuard([&] { Mandel.BoxMouseMove(event->modifiers(), pos.x(), pos.y()); });
}

void TDSPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && FPressed) {
        FPressed = false;
        if (FDragging) {
            FPointer = pos;
            const QRect band = Band();
            const QPoint moved = pos - FPressAt;
            const bool bandMode = FBandMode;
            FDragging = false;
            FBandMode = false;
            setCursor(Qt::CrossCursor);
            update();
            vkGuard([&] {
                if (bandMode) {
                    if (!band.isEmpty()) {
                        ZoomToRect(band);
                    }
                } else {
                    PanBy(moved.x(), moved.y());
                }
            });
            return;
        }
    }
    const bool zooms = event->button() == Qt::LeftButton || event->button() == Qt::RightButton;
    bool done = false;
    vkGuard([&] {
        Mandel.BoxMouseUp(event->button(), event->modifiers(), pos.x(), pos.y());
        done = true;
    });
    if (zooms && done) {
        emit Navigated();
    }
}

void TDSPaintBox::wheelEvent(QWheelEvent* event) {
    event->accept();
    FWheelRest += event->angleDelta().y();
    const int notches = FWheelRest / QWheelEvent::DefaultDeltasPerStep;
    if (notches == 0) {
        return;
    }
    FWheelRest -= notches * QWheelEvent::DefaultDeltasPerStep;
    const QPoint pos = event->position().toPoint();
    vkGuard([&] { ZoomAbout(pos.x(), pos.y(), notches); });
}

void TDSPaintBox::ZoomAbout(int x, int y, int notches) {
    if (notches == 0) {
        return;
    }
    x = std::clamp(x, 0, Mandel.ImageWidth - 1);
    y = std::clamp(y, 0, Mandel.ImageHeight - 1);
    // Notch by notch on the picture's grid: the point under (x, y) keeps
    // its place exactly, however many notches come.
    TViewport next = Mandel.Viewport();
    for (int i = 0; i < std::abs(notches); ++i) {
        next = notches > 0 ? next.ZoomedAbout(x, y, kWheelNum, kWheelDen)
                           : next.ZoomedAbout(x, y, kWheelDen, kWheelNum);
    }
    Mandel.MoveTo(next);
    Mandel.Recompute();
    emit Navigated();
}

void TDSPaintBox::PanBy(int dx, int dy) {
    if (dx == 0 && dy == 0) {
        return;
    }
    // The view moves the other way by whole pixels: every pixel that stays
    // in sight is kept.
    Mandel.PanBy(-dx, -dy);
    Mandel.Recompute();
    emit Navigated();
}

void TDSPaintBox::ZoomToRect(const QRect& rect) {
    const int w = Mandel.ImageWidth;
    const int h = Mandel.ImageHeight;
    const QRect r = rect.normalized().intersected(QRect(0, 0, w, h));
    if (r.isEmpty()) {
        return;
    }
    // The whole rectangle in sight: the smaller of the two enlargements,
    // about the rectangle's middle (between pixels where its sides are even).
    const double factor = std::min(double(w) / r.width(), double(h) / r.height());
    if (factor > 1) {
        // Centred on the middle of its first and last pixels.
        Mandel.MoveTo(Mandel.Viewport().CentredAt(r.left() + (r.width() - 1) / 2.0,
                                                  r.top() + (r.height() - 1) / 2.0, factor));
    } else {
        Mandel.PanBy(r.left() + r.width() / 2 - w / 2, r.top() + r.height() / 2 - h / 2);
    }
    Mandel.Recompute();
    emit Navigated();
}

void TDSPaintBox::leaveEvent(QEvent*) {
    Mandel.MouseLeave();
    emit PointerLeft();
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
