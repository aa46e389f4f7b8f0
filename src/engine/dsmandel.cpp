#include "dsmandel.h"

#include "dsmandelthread.h"

#include <algorithm>
#include <chrono>

namespace {
double ZoomFactorMultiplier(int factor) {
    switch (factor) {
    case zf_3:
        return 3;
    case zf_4:
        return 4;
    case zf_8:
        return 8;
    case zf_16:
        return 16;
    case zf_32:
        return 32;
    default:
        return 2;
    }
}

// Large enough for any screen and any movie; beyond it a picture would take
// gigabytes and is refused rather than failing half-way.
constexpr int kMaxSide = 16384;
} // namespace

TDSMandel::TDSMandel(QObject* owner) : QObject(owner) {
    Statistic = std::make_unique<TDSStatistic>(this);
    UpdateHighIterThreshold();
    FZoomFactor = zf_2;
    ZoomFactorValue = 2;
    SetPalette(psDefault);
    RefreshTimer.setInterval(500);
    connect(&RefreshTimer, &QTimer::timeout, this, &TDSMandel::TimerRefresh);
    Thread = std::make_unique<TDSMandelThread>(*this, Gate);
    Thread->Launch();
    SetBounds(0, 0, 320, 240);
}

TDSMandel::~TDSMandel() {
    if (Thread) {
        Thread->TerminateAndWait();
    }
    // An open movie is completed with the frames it has.
    try {
        SetAviActive(false);
    } catch (const std::exception& e) {
        qWarning("The movie could not be completed: %s", e.what());
    }
}

KernelParams TDSMandel::CurrentParams() const {
    KernelParams p;
    p.XMin = XMin;
    p.XMax = XMax;
    p.YMin = YMin;
    p.YMax = YMax;
    p.ImageWidth = ImageWidth;
    p.ImageHeight = ImageHeight;
    p.MaxIter = FMaxIter;
    p.ColorCount = ColorCount.load(std::memory_order_relaxed);
    p.HighIterThreshold = HighIterThreshold;
    return p;
}

void TDSMandel::SetBounds(int left, int top, int width, int height) {
    if (width < 2 || height < 2 || width > kMaxSide || height > kMaxSide) {
        throw EDSException(QStringLiteral("The picture size %1 x %2 is outside 2 x 2 to %3 x %3.")
                               .arg(width)
                               .arg(height)
                               .arg(kMaxSide));
    }
    if (Thread) {
        Gate.Park();
    }
    BoundsLeft = left;
    BoundsTop = top;
    ImageWidth = width;
    ImageHeight = height;

    const Extended w = XMax - XMin;
    const Extended h = YMax - YMin;
    const Extended cx = XMin + w / 2;
    const Extended cy = YMin + h / 2;
    if (4 * width > 5 * height) {
        XMin = cx - (width * h / height) / 2;
        XMax = cx + (width * h / height) / 2;
    } else {
        YMin = cy - (height * w / width) / 2;
        YMax = cy + (height * w / width) / 2;
    }

    PointCount = width * height;
    LineBuffer.assign(std::max(width, height), 0);
    ResizeBuffers();
    // The old pixels stay where they were but no longer show this view: no
    // part of them may be kept by the next picture or by a later zoom out.
    KeptRect = TRect{};
    ImageComplete = false;
    if (Recording) {
        CaptureLine(FormatScriptLine(scScreen, {width, height}));
        CaptureLine(FormatScriptLine(scMandelWidth, {TDSArgument(XMax - XMin)}));
    }
    Reset();
    emit OnResize();
}

void TDSMandel::ResizeBuffers() {
    auto resized = [this](const QImage& old) {
        QImage img(ImageWidth, ImageHeight, QImage::Format_ARGB32);
        if (img.isNull()) {
            throw EDSException(QStringLiteral("Not enough memory for a %1 x %2 picture.")
                                   .arg(ImageWidth)
                                   .arg(ImageHeight));
        }
        img.fill(0xFF000000);
        // The old pixels stay where they were; nothing is rescaled.
        if (!old.isNull()) {
            const int w = std::min(old.width(), ImageWidth);
            const int h = std::min(old.height(), ImageHeight);
            for (int y = 0; y < h; ++y) {
                std::copy_n(reinterpret_cast<const QRgb*>(old.constScanLine(y)), w,
                            reinterpret_cast<QRgb*>(img.scanLine(y)));
            }
        }
        return img;
    };
    Image = resized(Image);
    ScratchImage = resized(ScratchImage);
    ReferenceImage = resized(ReferenceImage);
}

void TDSMandel::UpdateHighIterThreshold() {
    HighIterThreshold = static_cast<int>(FMaxIter * 0.85);
}

void TDSMandel::SetMaxIter(int value) {
    // The worker reads the limit; park it before it changes.
    if (Thread) {
        Gate.Park();
    }
    FMaxIter = value;
    UpdateHighIterThreshold();
    if (Recording) {
        CaptureLine(FormatScriptLine(scMaxIter, {value}));
    }
    Reset();
    emit OnChangeZoom();
}

void TDSMandel::SetPalette(int value) {
    FPalette = value;
    ColorCount.store(BuildPalette(value, ColorTable, ColorCount.load()));
}

void TDSMandel::SetZoomFactor(int value) {
    FZoomFactor = value;
    ZoomFactorValue = ZoomFactorMultiplier(value);
    if (Recording) {
        CaptureLine(FormatScriptLine(scZoomFactor, {static_cast<int32_t>(ZoomFactorValue)}));
    }
}

void TDSMandel::SetThreadPriority(TThreadPriority value) {
    FThreadPriority = value;
    if (Thread) {
        Thread->ApplyPriority(value);
    }
}

void TDSMandel::SetThreadCount(int value) {
    FThreadCount = std::clamp(value, 1, kMaxThreadCount);
}

void TDSMandel::SetMode(TDSMandelMode value) {
    FMode = value;
    if (value == mbRendering) {
        Start();
        emit OnStart();
    } else {
        Stop();
        emit OnStop();
    }
}

void TDSMandel::Start() {
    if (!Thread) {
        return;
    }
    // Start may come while the worker computes (a resume that is pressed
    // twice); what follows changes what it reads.
    Gate.Park();
    if (RefreshMode == rmTimer) {
        RefreshTimer.start();
    }
    HideZoomFrame();
    if (MaxIterAuto && Statistic->Finished) {
        if (YMax - YMin < 0.06L) {
            const double points = Statistic->PointCount();
            const double r =
                (Statistic->PointCount() - Statistic->OutsideCount + Statistic->HighIterCount) /
                points;
            if (ZoomDirection == zdOut) {
                if (r < 0.1) {
                    FMaxIter = static_cast<int>(FMaxIter * 0.95);
                }
            } else if (r > 0.1) {
                FMaxIter = static_cast<int>(FMaxIter * 1.25);
            }
            if (FMaxIter < 255) {
                FMaxIter = 255;
            }
        } else {
            FMaxIter = 255;
        }
        UpdateHighIterThreshold();
    }
    Statistic->StartTiming();
    if (ComputeMode == cmAuto) {
        ActiveComputeMode = (YMax - YMin < 1e-13L) ? cmExtended : cmDouble;
    } else {
        ActiveComputeMode = ComputeMode;
    }
    Gate.Resume();
    FMode = mbRendering;
    emit OnStart();
}

void TDSMandel::Stop() {
    if (!Thread) {
        return;
    }
    emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
    RefreshTimer.stop();
    Gate.Park();
    FMode = mbIdle;
    emit OnStop();
}

void TDSMandel::Reset() {
    if (Thread) {
        Stop();
        CurrentX = 0;
        CurrentY = 0;
        Generation.fetch_add(1);
    }
    emit OnReset();
}

void TDSMandel::Cancel() {
    if (ZoomMode == zmProgressive) {
        ZoomProgress = ZoomFactorValue + 1;
    }
    if (ZoomMode == zmToBorder) {
        BorderFrame = -1;
    }
    Playing = false;
    EndMovieAfterPicture = false;
    try {
        SetAviActive(false);
    } catch (...) {
        Stop();
        throw;
    }
    Stop();
}

void TDSMandel::Recompute() {
    emit OnChangeZoom();
    Reset();
    Start();
}

int TDSMandel::ProgressiveFrameCount() const {
    int n = 1;
    double v = ZoomProgressiveRatio;
    // A ratio of 1 or less never reaches the factor; one frame is all there is.
    if (!(ZoomProgressiveRatio > 1)) {
        return 1;
    }
    while (v <= ZoomFactorValue) {
        v *= ZoomProgressiveRatio;
        ++n;
    }
    return n;
}

bool TDSMandel::BorderReached() const {
    return BorderFrame < 0 || XMax - XMin > 8;
}

void TDSMandel::ImageFinished() {
    try {
        FinishPicture();
    } catch (const std::exception& e) {
        AbandonSequence(QString::fromStdString(e.what()));
    }
}

void TDSMandel::AbandonSequence(const QString& message) {
    // Runs for the worker, which waits: nothing may escape into the event
    // loop. Playback, sequences and the movie end; the view stays usable.
    Playing = false;
    EndMovieAfterPicture = false;
    if (ZoomMode == zmToBorder) {
        BorderFrame = -1;
    }
    ZoomProgress = -1;
    try {
        SetAviActive(false);
    } catch (const std::exception&) {
        // The first failure is the one the user needs to read.
    }
    Reset();
    emit OnError(message);
}

void TDSMandel::FinishPicture() {
    const int hw = ImageWidth / 2;
    const int hh = ImageHeight / 2;
    ImageComplete = true;
    Statistic->Finished = true;
    Statistic->StopTiming();
    if (AviActive) {
        WriteAviFrame();
    }

    if (ZoomMode == zmToBorder && BorderReached()) {
        Statistic->SequenceDuration = TickCount() - Statistic->SequenceStartTick;
        emit OnFinish();
        if (AviActive) {
            SetAviActive(false);
        }
        Reset();
        return;
    }
    if (ZoomMode == zmToBorder) {
        Statistic->SequenceDuration = TickCount() - Statistic->SequenceStartTick;
        if (BorderFrame >= BorderFramePeriod) {
            // End of a reference cycle: the next frame is computed in full
            // and becomes the new reference.
            BorderFrame = -1;
            ImageComplete = false;
            ZoomProgress = ZoomProgress * BorderZoomRatio;
        } else if (BorderFrame >= 1) {
            ZoomProgress = ZoomProgress * BorderZoomRatio;
        } else {
            ReferenceXMin = XMin;
            ReferenceXMax = XMax;
            ReferenceYMin = YMin;
            ReferenceYMax = YMax;
            ReferenceImage = Image.copy();
            ZoomProgress = BorderZoomRatio;
        }
        BorderFrame += 1;
        Statistic->FrameIndex += 1;
        ZoomAt(hw, hh, ZoomProgress);
        emit OnFinish();
        Recompute();
        return;
    }
    if (ZoomProgress >= 0 && ZoomMode == zmProgressive) {
        if (ZoomProgress == 0) {
            Statistic->FrameCount = ProgressiveFrameCount();
            Statistic->FrameIndex = 1;
            ZoomProgress = ZoomProgressiveRatio;
            ZoomAt(hw, hh, ZoomProgressiveRatio);
            emit OnFinish();
            Recompute();
            return;
        }
        Statistic->FrameIndex += 1;
        ZoomProgress = ZoomProgress * ZoomProgressiveRatio;
        if (ZoomProgress <= ZoomFactorValue) {
            ZoomAt(hw, hh, ZoomProgressiveRatio);
            emit OnFinish();
            Recompute();
            return;
        }
        emit OnFinish();
    } else {
        ZoomProgress = -1;
        Statistic->FrameIndex = 0;
        Statistic->FrameCount = 1;
        emit OnFinish();
    }
    Reset();
    if (Playing) {
        ScriptStep();
    } else if (EndMovieAfterPicture) {
        EndMovieAfterPicture = false;
        SetAviActive(false);
    }
}

void TDSMandel::ProcessHandoff() {
    // Runs the pending hand-off, then the ones that follow close behind it,
    // for a few milliseconds at most so that the window stays responsive.
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(8);
    do {
        int kind = 0;
        uint64_t generation = 0;
        if (!Gate.TakeHandoff(&kind, &generation)) {
            return;
        }
        RunHandoff(kind, generation);
    } while (steady_clock::now() < until && Gate.WaitForNextHandoff(microseconds(300)));
}

void TDSMandel::RunHandoff(int kind, uint64_t generation) {
    // The worker waits until this is done, also when a handler throws.
    struct Done {
        WorkerGate& gate;
        ~Done() { gate.FinishHandoff(); }
    } done{Gate};
    if (generation != Generation.load()) {
        return;
    }
    switch (kind) {
    case TDSMandelThread::hoReset:
        Reset();
        break;
    case TDSMandelThread::hoRefreshLine:
        RefreshLine();
        break;
    case TDSMandelThread::hoPaintRowSegment:
        PaintRowSegment();
        break;
    case TDSMandelThread::hoPaintColumnSegment:
        PaintColumnSegment();
        break;
    case TDSMandelThread::hoFillPaintRect:
        FillPaintRect();
        break;
    case TDSMandelThread::hoImageFinished:
        ImageFinished();
        break;
    }
}

void TDSMandel::RefreshLine() {
    const int y = CurrentY;
    if (y < ImageHeight) {
        QRgb* row = reinterpret_cast<QRgb*>(Image.scanLine(y));
        for (int x = 0; x < ImageWidth; ++x) {
            if (!PointInRect(x, y, KeptRect)) {
                row[x] = ColorTable[LineBuffer[x]];
            }
        }
        if (RefreshMode == rmIncremental) {
            emit ScreenUpdate(IncrementMode == imLine ? QRect(0, y, ImageWidth, 1)
                                                      : QRect(0, 0, ImageWidth, ImageHeight));
        }
    }
    // The worker's scan moves on to the next row here, while it waits, so
    // that a picture reset in the meantime is never overwritten.
    CurrentY = y + 1;
    CurrentX = 0;
}

// The painters trust the worker's rectangles only within the picture.
static bool InsidePicture(const TGuessRect& r, const QImage& image) {
    return r.Left >= 0 && r.Top >= 0 && r.Right < image.width() && r.Bottom < image.height() &&
           r.Left <= r.Right && r.Top <= r.Bottom;
}

void TDSMandel::PaintRowSegment() {
    if (!InsidePicture(PaintRect, Image)) {
        return;
    }
    QRgb* row = reinterpret_cast<QRgb*>(Image.scanLine(PaintRect.Top));
    for (int x = PaintRect.Left; x <= PaintRect.Right; ++x) {
        row[x] = ColorTable[LineBuffer[x]];
    }
}

void TDSMandel::PaintColumnSegment() {
    if (!InsidePicture(PaintRect, Image)) {
        return;
    }
    for (int y = PaintRect.Top; y <= PaintRect.Bottom; ++y) {
        reinterpret_cast<QRgb*>(Image.scanLine(y))[PaintRect.Left] = ColorTable[LineBuffer[y]];
    }
}

void TDSMandel::FillPaintRect() {
    if (!InsidePicture(PaintRect, Image)) {
        return;
    }
    const QRgb colour = ColorTable[LastIndex];
    for (int y = PaintRect.Top; y <= PaintRect.Bottom; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(Image.scanLine(y));
        std::fill(row + PaintRect.Left, row + PaintRect.Right + 1, colour);
    }
}

void TDSMandel::TimerRefresh() {
    emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
    if (RefreshMode == rmIncremental) {
        RefreshTimer.stop();
    }
}
