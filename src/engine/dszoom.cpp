// Moving through the plane: zoom, pan and the reuse of the old picture.
//
// Notes on picture reuse:
// - Zoom in shows the old picture enlarged as a preview; every pixel is
//   computed again (KeptRect empty).
// - Zoom out and pan mark the inside of the shrunk or shifted old picture
//   (KeptRect, one pixel inside its edge) when that picture was complete. Of
//   those pixels the next picture keeps the ones whose points it computes
//   to the very bits (a kept pixel is always the count its point gets in the
//   new view), and computes the others as a fresh picture would; the
//   clicks' zooms and pans move by fractions of a pixel, so few are kept.
//   ImageComplete is consumed, so a second zoom out or pan keeps nothing
//   until a picture has finished.
// - Our own gestures (PanBy, ZoomAbout, MoveTo) move on the old picture's
//   pixel grid (viewport.h): a pan by whole pixels keeps every pixel that
//   stays in sight, a zoom out keeps those that land on old ones.
// - Zoom-out-to-border zooms from a reference view and picture taken every
//   26 frames, so the shrunk picture never degrades by repeated resampling;
//   its frames keep the shrunk reference as it is (an approximation, for
//   speed), with the counts it had.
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
    const TDSView& view = View();
    CaptureLine(
        FormatScriptLine(scMandelWidth, {TDSArgument::FromBig(view.Width(), kCaptureDigits)}));
    CaptureLine(CaptureCenterLine(view.CenterX(), view.CenterY(), view, ImageWidth));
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

void TDSMandel::ZoomTransform(int x, int y, double f, TdsZoomDirection direction, bool border) {
    const int w = ImageWidth;
    const int h = ImageHeight;
    const Extended factor = f;
    const Extended fp = direction == zdIn ? factor : Extended(1) / factor;
    const TViewport next = (border ? FReferenceViewport : FViewport).ZoomedAt(x, y, fp);
    // Refused before anything changes: the picture being computed goes on.
    next.View().Check();
    // Taken before the view changes: what the old pixels were computed from.
    const TPictureSource source = CurrentSource();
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
        KeptRect = keep ? TRect{d.Left + 1, d.Top + 1, d.Right - 1, d.Bottom - 1} : TRect{};
        Offer = TKeepOffer{};
        if (border) {
            // The frames of the zoom out to the border keep the shrunk
            // reference as it is.
            Offer.Kind = TKeepOffer::Stretched;
            Offer.From = ReferenceData;
            Offer.S = TRect{0, 0, w, h};
            Offer.D = d;
        } else {
            Offer.Kind = TKeepOffer::Exact;
            Offer.Source = source;
            Offer.Within = KeptRect;
        }
        ImageComplete = false;
        StretchCopy(ScratchImage, TRect{0, 0, w, h}, Image, d);
    } else {
        TRect s{static_cast<int>(TruncL(x - Extended(w) / (2 * factor))),
                static_cast<int>(TruncL(y - Extended(h) / (2 * factor))),
                static_cast<int>(TruncL(x + Extended(w) / (2 * factor))) + 1,
                static_cast<int>(TruncL(y + Extended(h) / (2 * factor))) + 1};
        // The enlarged preview is no picture of the new view: nothing of it
        // may be kept by a zoom out or pan made before the new one is done.
        KeptRect = TRect{};
        Offer = TKeepOffer{};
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
    FViewport = next;
}

void TDSMandel::CenterOn(int x, int y) {
    const int w = ImageWidth;
    const int h = ImageHeight;
    const TViewport before = FViewport;
    const TViewport next = FViewport.CenteredOn(x, y);
    next.View().Check();
    const TPictureSource source = CurrentSource();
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
    KeptRect = ImageKeepable() ? TRect{t.Left + 1, t.Top + 1, t.Right - 1, t.Bottom - 1} : TRect{};
    Offer = TKeepOffer{};
    Offer.Kind = TKeepOffer::Exact;
    Offer.Source = source;
    Offer.Within = KeptRect;
    ImageComplete = false;
    FViewport = next;
    if (Recording) {
        TBigFloat cx, cy;
        before.PointAt(x, y, cx, cy);
        CaptureLine(CaptureCenterLine(cx, cy, View(), w));
    }
}

void TDSMandel::PanBy(int dx, int dy) {
    if (dx == 0 && dy == 0) {
        return;
    }
    MoveFrom(FViewport.Shifted(dx, dy));
    if (Recording) {
        CaptureLine(CaptureCenterLine(View().CenterX(), View().CenterY(), View(), ImageWidth));
    }
}

void TDSMandel::ZoomAbout(int x, int y, int64_t num, int64_t den) {
    MoveFrom(FViewport.ZoomedAbout(x, y, num, den));
    CaptureView();
}

void TDSMandel::MoveTo(const TViewport& next) {
    MoveFrom(next);
    CaptureView();
}

void TDSMandel::MoveFrom(const TViewport& next) {
    if (next.Width() != ImageWidth || next.Height() != ImageHeight) {
        throw EDSException(QStringLiteral("A viewport of %1 x %2 pixels does not fit a %3 x %4 "
                                          "picture.")
                               .arg(next.Width())
                               .arg(next.Height())
                               .arg(ImageWidth)
                               .arg(ImageHeight));
    }
    next.View().Check();
    const TPictureSource source = CurrentSource();
    BeginViewChange();
    // The preview: each new pixel shows the old pixel nearest its point;
    // pixels beyond the old picture keep what they showed.
    double x0 = 0, sx = 0, y0 = 0, sy = 0;
    next.PixelsIn(FViewport, x0, sx, y0, sy);
    ScratchImage = Image;
    ScratchImage.detach();
    TRect inside{ImageWidth, ImageHeight, 0, 0};
    for (int y = 0; y < ImageHeight; ++y) {
        const long v = std::lround(y0 + y * sy);
        if (v < 0 || v >= ImageHeight) {
            continue;
        }
        const QRgb* from = reinterpret_cast<const QRgb*>(ScratchImage.constScanLine(int(v)));
        QRgb* to = reinterpret_cast<QRgb*>(Image.scanLine(y));
        for (int x = 0; x < ImageWidth; ++x) {
            const long u = std::lround(x0 + x * sx);
            if (u >= 0 && u < ImageWidth) {
                to[x] = from[u];
                inside = {std::min(inside.Left, x), std::min(inside.Top, y),
                          std::max(inside.Right, x + 1), std::max(inside.Bottom, y + 1)};
            }
        }
    }
    emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
    // The old picture's part in sight; of it, the pixels on the old grid
    // are kept.
    KeptRect = inside.Right > inside.Left ? inside : TRect{};
    Offer = TKeepOffer{};
    Offer.Kind = TKeepOffer::Exact;
    Offer.Source = source;
    Offer.Within = TRect{0, 0, ImageWidth, ImageHeight};
    ImageComplete = false;
    FViewport = next;
}

void TDSMandel::ZoomAtPoint(int x, int y) {
    switch (ZoomMode) {
    case zmNormal:
        if (Recording) {
            TBigFloat cx, cy;
            FViewport.PointAt(x, y, cx, cy);
            CaptureLine(CaptureCenterLine(cx, cy, FViewport.ZoomedAt(x, y, ZoomFactorValue).View(),
                                          ImageWidth));
        }
        ZoomAt(x, y, ZoomFactorValue);
        break;
    case zmProgressive:
        BeginViewChange();
        BeginSequence(ProgressiveFrameCount());
        Sequence.Phase = TSequencePhase::ProgressiveArmed;
        if (x != ImageWidth / 2 || y != ImageHeight / 2) {
            CenterOn(x, y);
        }
        break;
    case zmToBorder:
        BeginViewChange();
        BeginSequence(Statistic->FrameCountToBorder());
        Sequence.Phase = TSequencePhase::ToBorder;
        Sequence.BorderFrame = 0;
        Sequence.BorderStopping = false;
        Sequence.Progress = 1;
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
