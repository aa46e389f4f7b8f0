// Moving through the plane: zoom, pan and the reuse of the old picture.
//
// Notes on picture reuse:
// - Zoom in shows the old picture enlarged as a preview; every pixel is
//   computed again (KeptRect empty).
// - Zoom out and pan keep the inside of the shrunk or shifted old picture
//   (KeptRect, one pixel inside its edge) when that picture was complete;
//   only the ring around it is computed. ImageComplete is consumed, so a
//   second zoom out or pan keeps nothing until a picture has finished.
// - Zoom-out-to-border zooms from a reference view and picture taken every
//   26 frames, so the shrunk picture never degrades by repeated resampling.
#include "bitmapcopy.h"
#include "dsmandel.h"
#include "dsnumbers.h"
#include "dsscript.h"

#include <cmath>
#include <limits>

namespace {
int64_t TruncL(Extended v) {
    return static_cast<int64_t>(v);
}

// The capture line of a centre, with the digits the view it is the centre
// of needs.
QString CaptureCenterLine(const TBigFloat& cx, const TBigFloat& cy, const TDSView& view,
                          int pixelsAcross) {
    const int digits = view.CenterDigits(pixelsAcross, kCaptureDigits);
    return FormatScriptLine(scMandelCenter,
                            {TDSArgument::FromBig(cx, digits), TDSArgument::FromBig(cy, digits)});
}

} // namespace

void TDSMandel::PointAt(const TDSView& base, int x, int y, int w, int h, TBigFloat& px,
                        TBigFloat& py) {
    if (!base.Deep()) {
        const Extended bw = base.XMax() - base.XMin();
        const Extended bh = base.YMax() - base.YMin();
        px = TBigFloat::FromExtended(Extended(x) / w * bw + base.XMin());
        py = TBigFloat::FromExtended(Extended(y) / h * bh + base.YMin());
        return;
    }
    px = base.CenterX().Plus(base.Width().Times(double(x) / w - 0.5));
    py = base.CenterY().Plus(base.Height().Times(double(y) / h - 0.5));
}

TDSView TDSMandel::ZoomedView(const TDSView& base, int x, int y, int w, int h, Extended fp) {
    if (!base.Deep()) {
        const Extended bw = base.XMax() - base.XMin();
        const Extended bh = base.YMax() - base.YMin();
        const Extended nx = Extended(x) / w * bw + base.XMin();
        const Extended ny = Extended(y) / h * bh + base.YMin();
        const Extended hx = bw / (2 * fp);
        const Extended hy = bh / (2 * fp);
        if (BoundsHoldView(nx - hx, nx + hx, ny - hy, ny + hy) ||
            !BoundsHoldView(base.XMin(), base.XMax(), base.YMin(), base.YMax())) {
            return TDSView::FromBounds(nx - hx, nx + hx, ny - hy, ny + hy);
        }
    }
    // Deeper than the 80-bit bounds go: the centre gets the bits the new
    // view needs.
    const TBigFloat width = base.Width().Times(static_cast<double>(1 / fp));
    const TBigFloat height = base.Height().Times(static_cast<double>(1 / fp));
    const long bits =
        TDSView::CenterBits(width, std::max(w, h),
                            std::max(std::fabs(base.XMin()), std::fabs(base.YMin())) +
                                std::max(std::fabs(base.XMax()), std::fabs(base.YMax())));
    TBigFloat cx = base.CenterX();
    TBigFloat cy = base.CenterY();
    cx.SetBits(std::max(cx.Bits(), bits));
    cy.SetBits(std::max(cy.Bits(), bits));
    cx = cx.Plus(base.Width().Times(static_cast<double>(x) / w - 0.5));
    cy = cy.Plus(base.Height().Times(static_cast<double>(y) / h - 0.5));
    return TDSView::FromCenter(cx, cy, width, height);
}

void TDSMandel::BeginSequence(int32_t frameCount) {
    Statistic->FrameCount = frameCount;
    Statistic->FrameIndex = 1;
    Statistic->SequenceStartTick = TickCount();
}

void TDSMandel::BeginViewChange() {
    if (!Workers.empty()) {
        Gate.Park();
    }
    Generation.fetch_add(1);
}

void TDSMandel::CaptureLine(const QString& line) {
    // Capture pauses while a recording plays: the played lines would be
    // appended to the very list being played, which would never end.
    if (Recording && !Playing) {
        EvalStrings.append(line);
    }
}

void TDSMandel::CaptureView() {
    if (!Recording) {
        return;
    }
    CaptureLine(
        FormatScriptLine(scMandelWidth, {TDSArgument::FromBig(FView.Width(), kCaptureDigits)}));
    CaptureLine(CaptureCenterLine(FView.CenterX(), FView.CenterY(), FView, ImageWidth));
}

void TDSMandel::SetZoomDirection(TdsZoomDirection direction) {
    if (direction != ZoomDirection) {
        ZoomDirection = direction;
        CaptureLine(FormatScriptLine(direction == zdOut ? scZoomOut : scZoomIn));
    }
}

void TDSMandel::ZoomAt(int x, int y, double f) {
    ZoomTransform(x, y, f, ZoomDirection, ZoomMode == zmToBorder);
}

void TDSMandel::ZoomBy(int x, int y, double f, TdsZoomDirection direction) {
    ZoomTransform(x, y, f, direction, false);
}

void TDSMandel::ZoomTransform(int x, int y, double f, TdsZoomDirection direction, bool border) {
    const int w = ImageWidth;
    const int h = ImageHeight;
    const Extended factor = f;
    const Extended fp = direction == zdIn ? factor : Extended(1) / factor;
    const TDSView next = ZoomedView(border ? ReferenceView : FView, x, y, w, h, fp);
    // Refused before anything changes: the picture being computed goes on.
    next.Check();
    BeginViewChange();

    if (direction == zdOut) {
        ScratchImage = border ? ReferenceImage : Image;
        ScratchImage.detach();
        const int o = static_cast<int>(TruncL(Extended(w) / factor));
        const int t = static_cast<int>(TruncL(Extended(o) * h / w));
        const int left = (w - o) / 2 - static_cast<int>(TruncL(Extended(x - w / 2) / factor));
        const int top = (h - t) / 2 - static_cast<int>(TruncL(Extended(y - h / 2) / factor));
        const TRect d{left, top, left + o, top + t};
        const bool keep = border ? ImageComplete && ReferenceKeepable() : ImageKeepable();
        OfferKept(keep ? TRect{d.Left + 1, d.Top + 1, d.Right - 1, d.Bottom - 1} : TRect{});
        ImageComplete = false;
        StretchCopy(ScratchImage, TRect{0, 0, w, h}, Image, d);
    } else {
        TRect s{static_cast<int>(TruncL(x - Extended(w) / (2 * factor))),
                static_cast<int>(TruncL(y - Extended(h) / (2 * factor))),
                static_cast<int>(TruncL(x + Extended(w) / (2 * factor))) + 1,
                static_cast<int>(TruncL(y + Extended(h) / (2 * factor))) + 1};
        // The enlarged preview is no picture of the new view: nothing of it
        // may be kept by a zoom out or pan made before the new one is done.
        OfferKept(TRect{});
        ImageComplete = false;
        ScratchImage = Image;
        ScratchImage.detach();
        TRect t{0, 0, w, h};
        if (s.Left < 0) {
            t.Left -= static_cast<int>(TruncL(s.Left * factor));
            s.Left = 0;
        }
        if (s.Right > w) {
            t.Right -= static_cast<int>(TruncL((s.Right - w) * factor));
            s.Right = w;
        }
        if (s.Top < 0) {
            t.Top -= static_cast<int>(TruncL(s.Top * factor));
            s.Top = 0;
        }
        if (s.Bottom > h) {
            t.Bottom -= static_cast<int>(TruncL((s.Bottom - h) * factor));
            s.Bottom = h;
        }
        StretchCopy(ScratchImage, s, Image, t);
    }
    FView = next;
}

void TDSMandel::CenterOn(int x, int y) {
    const int w = ImageWidth;
    const int h = ImageHeight;
    const TDSView before = FView;
    const TDSView next = ZoomedView(FView, x, y, w, h, 1);
    next.Check();
    BeginViewChange();
    TRect s{x - w / 2, y - h / 2, x + w / 2, y + h / 2};
    TRect t{0, 0, w, h};
    ScratchImage = Image;
    ScratchImage.detach();
    if (s.Left < 0) {
        t.Left = -s.Left;
        s.Left = 0;
    }
    if (s.Right > w) {
        t.Right = 2 * w - s.Right;
        s.Right = w;
    }
    if (s.Top < 0) {
        t.Top = -s.Top;
        s.Top = 0;
    }
    if (s.Bottom > h) {
        t.Bottom = 2 * h - s.Bottom;
        s.Bottom = h;
    }
    StretchCopy(ScratchImage, s, Image, t);
    emit ScreenUpdate(QRect(0, 0, w, h));
    OfferKept(ImageKeepable() ? TRect{t.Left + 1, t.Top + 1, t.Right - 1, t.Bottom - 1} : TRect{});
    ImageComplete = false;
    FView = next;
    if (Recording) {
        TBigFloat cx, cy;
        PointAt(before, x, y, w, h, cx, cy);
        CaptureLine(CaptureCenterLine(cx, cy, FView, w));
    }
}

void TDSMandel::ZoomAtPoint(int x, int y) {
    switch (ZoomMode) {
    case zmNormal:
        if (Recording) {
            TBigFloat cx, cy;
            PointAt(FView, x, y, ImageWidth, ImageHeight, cx, cy);
            CaptureLine(CaptureCenterLine(
                cx, cy, ZoomedView(FView, x, y, ImageWidth, ImageHeight, ZoomFactorValue),
                ImageWidth));
        }
        ZoomAt(x, y, ZoomFactorValue);
        break;
    case zmProgressive:
        BeginViewChange();
        BeginSequence(ProgressiveFrameCount());
        ZoomProgress = 0;
        if (x != ImageWidth / 2 || y != ImageHeight / 2) {
            CenterOn(x, y);
        }
        break;
    case zmToBorder:
        BeginViewChange();
        BeginSequence(Statistic->FrameCountToBorder());
        BorderFrame = 0;
        ZoomProgress = 1;
        break;
    }
    CaptureLine(FormatScriptLine(scZoom));
    Recompute();
}

void TDSMandel::ZoomAtCenter() {
    ZoomAtPoint(ImageWidth / 2, ImageHeight / 2);
}

int TDSMandel::BorderZone(int x, int y) const {
    const int w = ImageWidth;
    const int h = ImageHeight;
    if (w / 8 < x && x < w - w / 8 && h / 8 < y && y < h - h / 8) {
        return 0;
    }
    if (y > x && x < h - y) {
        return 1;
    }
    if (y < x && y < w - x) {
        return 2;
    }
    if (y < x && y > w - x) {
        return 3;
    }
    if (y > x && x > h - y) {
        return 4;
    }
    return 5; // on a diagonal between two sides
}

void TDSMandel::ShowZoomFrame(int x, int y) {
    HideZoomFrame();
    const int w = ImageWidth;
    const int h = ImageHeight;
    if (BorderZone(x, y) == 0) {
        const int f = ZoomFactorMultiplier(FZoomFactor);
        const int fw = w / f;
        const int fh = h / f;
        FocusRect = {x - fw / 2, y - fh / 2, x - fw / 2 + fw, y - fh / 2 + fh};
    } else {
        FocusRect = {std::max(x - w / 2, 0), std::max(y - h / 2, 0), std::min(x + w / 2, w),
                     std::min(y + h / 2, h)};
    }
    FocusVisible = true;
    emit ZoomFrameChanged();
}

void TDSMandel::HideZoomFrame() {
    if (FocusVisible) {
        FocusVisible = false;
        emit ZoomFrameChanged();
    }
}

void TDSMandel::BoxMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    emit OnMouseDown(button, shift, x, y);
}

void TDSMandel::BoxMouseMove(Qt::KeyboardModifiers shift, int x, int y) {
    emit OnMouseMove(shift, x, y);
    if (FMode == mbIdle) {
        ShowZoomFrame(x, y);
    }
}

void TDSMandel::BoxMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    if (button == Qt::LeftButton) {
        SetZoomDirection(zdIn);
        if (BorderZone(x, y) != 0) {
            CenterOn(x, y);
            Recompute();
        } else {
            ZoomAtPoint(x, y);
        }
    } else if (button == Qt::RightButton) {
        SetZoomDirection(zdOut);
        ZoomAtPoint(x, y);
    }
    emit OnMouseUp(button, shift, x, y);
}
