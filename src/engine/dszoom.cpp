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

QString CaptureCenterLine(Extended cx, Extended cy) {
    return FormatScriptLine(scMandelCenter, {TDSArgument(cx), TDSArgument(cy)}, kCaptureDigits);
}

} // namespace

// A view the arithmetic can hold: finite bounds, each side wider than zero.
// Beyond it a zoom would make a one-colour picture, or a sequence that
// never reaches its end. Bounds and sides also stay within the double
// range, which is what a recording's numbers hold: a view beyond it would
// be saved as lines that cannot be read back.
void TDSMandel::CheckViewLimits(Extended xmin, Extended xmax, Extended ymin, Extended ymax) {
    const auto holds = [](Extended v) {
        return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<double>::max();
    };
    if (!(holds(xmin) && holds(xmax) && holds(ymin) && holds(ymax) && xmax > xmin && ymax > ymin &&
          holds(xmax - xmin) && holds(ymax - ymin))) {
        throw EDSException(
            QStringLiteral("The view cannot move there: a view %1 wide around (%2, %3) is beyond "
                           "what the arithmetic can represent.")
                .arg(FormatGeneral(xmax - xmin, 6), FormatGeneral(xmin / 2 + xmax / 2, 15),
                     FormatGeneral(ymin / 2 + ymax / 2, 15)));
    }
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

void TDSMandel::SetZoomDirection(TdsZoomDirection direction) {
    if (direction != ZoomDirection) {
        ZoomDirection = direction;
        CaptureLine(FormatScriptLine(direction == zdOut ? scZoomOut : scZoomIn));
    }
}

void TDSMandel::ZoomAt(int x, int y, double f) {
    const int w = ImageWidth;
    const int h = ImageHeight;
    const Extended factor = f;
    const Extended fp = ZoomDirection == zdIn ? factor : Extended(1) / factor;
    const bool border = ZoomMode == zmToBorder;
    const Extended bxMin = border ? ReferenceXMin : XMin;
    const Extended bxMax = border ? ReferenceXMax : XMax;
    const Extended byMin = border ? ReferenceYMin : YMin;
    const Extended byMax = border ? ReferenceYMax : YMax;
    const Extended bw = bxMax - bxMin;
    const Extended bh = byMax - byMin;
    const Extended nx = Extended(x) / w * bw + bxMin;
    const Extended ny = Extended(y) / h * bh + byMin;
    const Extended hx = bw / (2 * fp);
    const Extended hy = bh / (2 * fp);
    // Refused before anything changes: the picture being computed goes on.
    CheckViewLimits(nx - hx, nx + hx, ny - hy, ny + hy);
    BeginViewChange();

    if (ZoomDirection == zdOut) {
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
    XMin = nx - hx;
    XMax = nx + hx;
    YMin = ny - hy;
    YMax = ny + hy;
}

void TDSMandel::CenterOn(int x, int y) {
    const int w = ImageWidth;
    const int h = ImageHeight;
    const Extended vw = XMax - XMin;
    const Extended vh = YMax - YMin;
    const Extended cx = Extended(x) / w * vw + XMin;
    const Extended cy = Extended(y) / h * vh + YMin;
    CheckViewLimits(cx - vw / 2, cx + vw / 2, cy - vh / 2, cy + vh / 2);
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
    XMin = cx - vw / 2;
    XMax = cx + vw / 2;
    YMin = cy - vh / 2;
    YMax = cy + vh / 2;
    if (Recording) {
        CaptureLine(CaptureCenterLine(cx, cy));
    }
}

void TDSMandel::ZoomAtPoint(int x, int y) {
    switch (ZoomMode) {
    case zmNormal:
        if (Recording) {
            CaptureLine(CaptureCenterLine(Extended(x) / ImageWidth * (XMax - XMin) + XMin,
                                          Extended(y) / ImageHeight * (YMax - YMin) + YMin));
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
