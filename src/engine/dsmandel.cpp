#include "dsmandel.h"

#include "dsmandelthread.h"
#include "dsnumbers.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {
int DefaultThreadCount() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreadCount);
}
} // namespace

TDSMandel::TDSMandel(QObject* owner) : QObject(owner), FData(std::make_shared<TPictureData>()) {
    Statistic = std::make_unique<TDSStatistic>(this);
    UpdateHighIterThreshold();
    FZoomFactor = zf_2;
    ZoomFactorValue = 2;
    SetPalette(psDefault);
    RefreshTimer.setInterval(500);
    connect(&RefreshTimer, &QTimer::timeout, this, &TDSMandel::TimerRefresh);
    LaunchWorkers(DefaultThreadCount());
    SetBounds(0, 0, 320, 240);
}

TDSMandel::~TDSMandel() {
    EndWorkers();
    // An open movie is completed with the frames it has.
    try {
        SetAviActive(false);
    } catch (const std::exception& e) {
        qWarning("The movie could not be completed: %s", e.what());
    }
}

KernelParams TDSMandel::CurrentParams() const {
    // A tile maps its pixels from the whole's bounds: tiles join without a
    // seam, to the last bit.
    KernelParams p = FViewport.Params();
    p.MaxIter = FMaxIter;
    p.ColorCount = ColorCount.load(std::memory_order_relaxed);
    p.HighIterThreshold = HighIterThreshold;
    return p;
}

void TDSMandel::SetBounds(int left, int top, int width, int height) {
    if (width < 2 || height < 2 || width > kMaxViewSide || height > kMaxViewSide) {
        throw EDSException(QStringLiteral("The picture size %1 x %2 is outside 2 x 2 to %3 x %3.")
                               .arg(width)
                               .arg(height)
                               .arg(kMaxViewSide));
    }
    // The view fitted to the new shape; a shape that would make it collapse
    // or leave the range the arithmetic holds is refused before anything
    // changes.
    const TViewport fitted = FViewport.Fitted(width, height);
    fitted.View().Check();
    if (!Workers.empty()) {
        Gate.Park();
    }
    BoundsLeft = left;
    BoundsTop = top;
    ImageWidth = width;
    ImageHeight = height;
    FViewport = fitted;

    PointCount = width * height;
    ResizeBuffers();
    // The old pixels stay where they were but no longer show this view: no
    // part of them may be kept by the next picture or by a later zoom out.
    ForgetPicture();
    if (Recording) {
        CaptureLine(FormatScriptLine(scScreen, {width, height}));
        CaptureLine(FormatScriptLine(scMandelWidth,
                                     {TDSArgument::FromBig(View().Width(), kCaptureDigits)}));
    }
    Reset();
    emit OnResize();
}

void TDSMandel::SetView(const TDSView& view) {
    view.Check();
    const bool computing = FMode == mbRendering && !Workers.empty();
    BeginViewChange();
    FViewport = TViewport(view, ImageWidth, ImageHeight);
    // The old pixels show another part of the plane now.
    ForgetPicture();
    if (computing) {
        ResumeWorkers();
    }
}

void TDSMandel::SetViewport(const TViewport& viewport) {
    if (viewport.Width() != ImageWidth || viewport.Height() != ImageHeight) {
        throw EDSException(QStringLiteral("A viewport of %1 x %2 pixels does not fit a %3 x %4 "
                                          "picture.")
                               .arg(viewport.Width())
                               .arg(viewport.Height())
                               .arg(ImageWidth)
                               .arg(ImageHeight));
    }
    viewport.View().Check();
    const bool computing = FMode == mbRendering && !Workers.empty();
    BeginViewChange();
    FViewport = viewport;
    ForgetPicture();
    const auto held = std::find_if(Held.rbegin(), Held.rend(),
                                   [&](const TPictureSource& p) { return p.Viewport == viewport; });
    if (held != Held.rend()) {
        // The earlier picture at once; the next one takes its pixels.
        PaintData(*held->Data);
        emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
        Offer.Kind = TKeepOffer::Exact;
        Offer.Source = *held;
        Offer.Within = TRect{0, 0, ImageWidth, ImageHeight};
    }
    if (computing) {
        ResumeWorkers();
    }
}

void TDSMandel::SetHeldPictures(int count) {
    HeldCount = std::clamp(count, 0, 1000);
    while (static_cast<int>(Held.size()) > HeldCount) {
        Recycle(std::move(Held.front().Data));
        Held.pop_front();
    }
}

TdsComputeMode TDSMandel::AutoComputeMode() const {
    return AutoComputeModeFor(DecidingView());
}

TdsComputeMode TDSMandel::AutoComputeModeFor(const TDSView& view) {
    // Where the 80-bit bounds no longer hold the view, its arithmetic cannot
    // tell neighbouring pixels apart either.
    if (view.Deep()) {
        return cmPerturbation;
    }
    return view.Height80() < 1e-13L ? cmExtended : cmDouble;
}

void TDSMandel::SetTile(const TDSView& whole, int gridWidth, int gridHeight, int x0, int y0) {
    const int w = ImageWidth;
    const int h = ImageHeight;
    if (gridWidth < 2 || gridHeight < 2 || x0 < 0 || y0 < 0 || x0 + w > gridWidth ||
        y0 + h > gridHeight) {
        throw EDSException(QStringLiteral("A %1 x %2 tile at %3, %4 does not lie within a %5 x %6 "
                                          "picture.")
                               .arg(w)
                               .arg(h)
                               .arg(x0)
                               .arg(y0)
                               .arg(gridWidth)
                               .arg(gridHeight));
    }
    whole.Check();
    const TViewport tile = TViewport::Tile(whole, gridWidth, gridHeight, x0, y0, w, h);
    BeginViewChange();
    FViewport = tile;
    ForgetPicture();
    Reset();
}

void TDSMandel::SetSmoothColouring(const TSmoothColouring& smooth) {
    if (smooth == Smooth) {
        return;
    }
    // The workers take the flag with the picture's parameters.
    if (!Workers.empty()) {
        Gate.Park();
    }
    Smooth = smooth;
    // Pixels painted so far have the old colours.
    PaletteEpoch += 1;
    ForgetPicture();
    Reset();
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
    // The pixels' counts take their memory with the pictures', not when a
    // picture starts. Held pictures and sources keep the old one.
    if (FData.use_count() > 1) {
        FData = std::make_shared<TPictureData>();
    }
    FData->Reset(ImageWidth, ImageHeight, Smooth.On);
    SpareData.reset();
}

void TDSMandel::UpdateHighIterThreshold() {
    HighIterThreshold = static_cast<int>(FMaxIter * 0.85);
}

void TDSMandel::SetMaxIter(int value) {
    // The workers read the limit; park them before it changes.
    if (!Workers.empty()) {
        Gate.Park();
    }
    FMaxIter = value;
    UpdateHighIterThreshold();
    ForgetPicture();
    if (Recording) {
        CaptureLine(FormatScriptLine(scMaxIter, {value}));
    }
    Reset();
    emit OnChangeZoom();
}

void TDSMandel::SetPalette(int value) {
    FPalette = value;
    const TColorTable before = ColorTable;
    const int count = ColorCount.load();
    ColorCount.store(BuildPalette(value, ColorTable, count));
    if (ColorTable != before || ColorCount.load() != count) {
        // Pixels painted so far keep the old colours.
        PaletteEpoch += 1;
        ForgetPicture();
    }
}

void TDSMandel::OfferKept(const TRect& rect) {
    // The old picture's pixels come without their escape counts.
    KeptRect = KeepIterations ? TRect{} : rect;
    Offer = TKeepOffer{};
    Offer.Kind = TKeepOffer::Raw;
}

void TDSMandel::SetKeepIterations(bool on) {
    if (on == KeepIterations) {
        return;
    }
    // The workers take the flag with the picture's parameters: a picture
    // begun without the counts cannot go on with them.
    if (!Workers.empty()) {
        Gate.Park();
    }
    KeepIterations = on;
    if (on && Offer.Kind == TKeepOffer::Raw) {
        KeptRect = TRect{};
        Offer = TKeepOffer{};
    }
    Reset();
}

void TDSMandel::ForgetPicture() {
    KeptRect = TRect{};
    Offer = TKeepOffer{};
    ImageComplete = false;
    ReferenceValid = false;
}

bool TDSMandel::ReferenceKeepable() const {
    return ReferenceValid && ReferencePaletteEpoch == PaletteEpoch &&
           ReferenceMaxIter == FMaxIter && ReferenceComputeMode == ComputeMode &&
           ReferenceImage.size() == Image.size();
}

bool TDSMandel::SameInputs(const TLoadedPicture& picture) const {
    const KernelParams now = CurrentParams();
    const KernelParams& then = picture.Params;
    return picture.Viewport == FViewport && then.ImageWidth == now.ImageWidth &&
           then.ImageHeight == now.ImageHeight && then.MaxIter == now.MaxIter &&
           picture.Mode == ActiveComputeMode && picture.PaletteEpoch == PaletteEpoch;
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
    for (auto& worker : Workers) {
        worker->ApplyPriority(value);
    }
}

void TDSMandel::SetThreadCount(int value) {
    value = std::clamp(value, 1, kMaxThreadCount);
    if (value == FThreadCount) {
        return;
    }
    // The work of the picture stays in the gate; the new workers go on
    // with it where the old ones stopped.
    EndWorkers();
    LaunchWorkers(value);
    if (FMode == mbRendering) {
        ResumeWorkers();
    }
}

void TDSMandel::LaunchWorkers(int count) {
    Gate.Reopen();
    FThreadCount = count;
    for (int i = 0; i < count; ++i) {
        Workers.push_back(std::make_unique<TDSMandelThread>(*this, Gate));
        Workers.back()->ApplyPriority(FThreadPriority);
        Workers.back()->Launch();
    }
}

void TDSMandel::EndWorkers() {
    if (Workers.empty()) {
        return;
    }
    Gate.Park();
    Gate.Terminate();
    for (auto& worker : Workers) {
        worker->Join();
    }
    Workers.clear();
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
    if (Workers.empty()) {
        return;
    }
    // Start may come while the workers compute (a resume that is pressed
    // twice); what follows changes what it reads.
    Gate.Park();
    if (RefreshMode == rmTimer) {
        RefreshTimer.start();
    }
    HideZoomFrame();
    if (MaxIterAuto && Statistic->Finished) {
        if (View().Height80() < 0.06L) {
            const double points = Statistic->PointCount();
            const double r =
                (Statistic->PointCount() - Statistic->OutsideCount + Statistic->HighIterCount) /
                points;
            if (ZoomDirection == zdOut) {
                if (r < 0.1) {
                    FMaxIter = static_cast<int>(FMaxIter * 0.95);
                }
            } else if (r > 0.1) {
                // Saturates at the largest limit there is.
                FMaxIter = static_cast<int>(std::min(FMaxIter * 1.25, double(INT32_MAX)));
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
    ActiveComputeMode = ComputeMode == cmAuto ? AutoComputeMode() : ComputeMode;
    ResumeWorkers();
    FMode = mbRendering;
    emit OnStart();
}

void TDSMandel::Stop() {
    if (Workers.empty()) {
        return;
    }
    emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
    RefreshTimer.stop();
    Gate.Park();
    FMode = mbIdle;
    emit OnStop();
}

void TDSMandel::Reset() {
    if (!Workers.empty()) {
        Stop();
        CurrentX = 0;
        CurrentY = 0;
        Generation.fetch_add(1);
    }
    emit OnReset();
}

void TDSMandel::Cancel() {
    Sequence = CancelledSequence(Sequence, ZoomMode, ZoomFactorValue);
    Playing = false;
    ScriptYielded = false;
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

int64_t ProgressiveFrameCountFor(double ratio, double factor) {
    if (!(ratio > 1) || !std::isfinite(ratio) || !(ratio <= factor)) {
        return 1;
    }
    if (!std::isfinite(factor)) {
        return INT64_MAX;
    }
    // log1p keeps the digits of ratios barely above 1.
    const double estimate = std::floor(std::log(factor) / std::log1p(ratio - 1)) + 1;
    if (!(estimate < 1e15)) {
        return INT64_MAX;
    }
    // The logarithms may be off by one either way: settle on the rule itself.
    auto n = static_cast<int64_t>(estimate);
    while (n > 1 && std::pow(ratio, static_cast<double>(n - 1)) > factor) {
        --n;
    }
    while (!(std::pow(ratio, static_cast<double>(n)) > factor)) {
        ++n;
    }
    return n;
}

bool ProgressiveRatioAcceptable(double ratio, double factor) {
    return ratio > 1 && std::isfinite(ratio) &&
           ProgressiveFrameCountFor(ratio, factor) <= kMaxProgressiveFrames;
}

int TDSMandel::ProgressiveFrameCount() const {
    return static_cast<int>(std::min<int64_t>(
        ProgressiveFrameCountFor(ZoomProgressiveRatio, ZoomFactorValue), INT32_MAX));
}

bool TDSMandel::BorderReached() const {
    return Sequence.BorderStopping || View().Width80() > 8;
}

double TDSMandel::ZoomProgress() const {
    switch (Sequence.Phase) {
    case TSequencePhase::Idle:
        return -1;
    case TSequencePhase::ProgressiveArmed:
        return 0;
    default:
        return Sequence.Progress;
    }
}

int TDSMandel::BorderFrame() const {
    return Sequence.BorderStopping ? -1 : Sequence.BorderFrame;
}

void TDSMandel::EndSequence() {
    Sequence = TSequenceState{};
}

void TDSMandel::ImageFinished() {
    try {
        FinishPicture();
    } catch (const std::exception& e) {
        AbandonSequence(QString::fromStdString(e.what()));
    }
}

void TDSMandel::AbandonSequence(const QString& message) {
    // Runs from the end of a picture, inside the painting of the workers'
    // batches: nothing may escape into the event loop. Playback, sequences and the movie end; the
    // view stays usable.
    Playing = false;
    ScriptYielded = false;
    EndMovieAfterPicture = false;
    Sequence.Phase = TSequencePhase::Idle;
    if (ZoomMode == zmToBorder) {
        Sequence.BorderStopping = true;
    }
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
    // A palette changed while the picture was painted left it in two palettes.
    ImageComplete = Loaded.PaletteEpoch == PaletteEpoch;
    CompleteComputeMode = Loaded.Setting;
    if (HeldCount > 0) {
        Hold(CurrentSource());
    }
    Statistic->Finished = true;
    Statistic->StopTiming();
    if (AviActive) {
        WriteAviFrame();
    }
    const TSequenceRules rules{ZoomProgressiveRatio, ZoomFactorValue, BorderZoomRatio,
                               BorderFramePeriod};
    const TSequenceStep step = NextSequenceStep(Sequence, ZoomMode, rules, View().Width80() > 8,
                                                ReferenceKeepable(), Playing, EndMovieAfterPicture);
    if (ZoomMode == zmToBorder) {
        Statistic->SequenceDuration = TickCount() - Statistic->SequenceStartTick;
    }
    CountFrames(step.Frames);
    switch (step.Action) {
    case TSequenceAction::Zoom:
    case TSequenceAction::ZoomReference:
        if (step.TakeReference) {
            TakeReference();
        }
        if (step.KeepNothing) {
            // The cycle's last frame: the next is computed in full.
            ImageComplete = false;
        }
        Sequence = step.Next;
        SequenceZoom(hw, hh, step.Factor);
        emit OnFinish();
        Recompute();
        return;
    case TSequenceAction::AtBorder:
        Sequence = step.Next;
        emit OnFinish();
        if (AviActive) {
            SetAviActive(false);
        }
        Reset();
        return;
    case TSequenceAction::None:
    case TSequenceAction::Finished:
        Sequence = step.Next;
        emit OnFinish();
        Reset();
        break;
    }
    if (step.After == TAfterPicture::ContinuePlayback) {
        ScriptStep();
    } else if (step.After == TAfterPicture::EndMovie) {
        EndMovieAfterPicture = false;
        SetAviActive(false);
    }
}

void TDSMandel::CountFrames(TSequenceStep::TFrames frames) {
    switch (frames) {
    case TSequenceStep::TFrames::Start:
        if (!ProgressiveRatioAcceptable(ZoomProgressiveRatio, ZoomFactorValue)) {
            throw EDSException(
                QStringLiteral("The zoom rate %1 cannot make a progressive zoom by %2: it "
                               "must be above 1 and reach the zoom factor in at most %3 "
                               "pictures.")
                    .arg(ZoomProgressiveRatio, 0, 'g', 17)
                    .arg(ZoomFactorValue)
                    .arg(kMaxProgressiveFrames));
        }
        Statistic->FrameCount = ProgressiveFrameCount();
        Statistic->FrameIndex = 1;
        break;
    case TSequenceStep::TFrames::Advance:
        Statistic->FrameIndex += 1;
        break;
    case TSequenceStep::TFrames::Reset:
        Statistic->FrameIndex = 0;
        Statistic->FrameCount = 1;
        break;
    case TSequenceStep::TFrames::Keep:
        break;
    }
}

void TDSMandel::TakeReference() {
    FReferenceViewport = FViewport;
    ReferenceImage = Image.copy();
    Recycle(std::move(ReferenceData));
    ReferenceData = FData;
    ReferenceValid = ImageComplete;
    ReferencePaletteEpoch = PaletteEpoch;
    ReferenceMaxIter = FMaxIter;
    ReferenceComputeMode = ComputeMode;
}

void TDSMandel::SequenceZoom(int x, int y, double factor) {
    const TBigFloat before = View().Width();
    ZoomAt(x, y, factor);
    // Should the width stop moving, the sequence would compute the same
    // picture for ever.
    const int order = View().Width().Compare(before);
    if (ZoomDirection == zdOut ? !(order > 0) : !(order < 0)) {
        throw EDSException(
            QStringLiteral("The zoom cannot go on: at a width of %1 the view no longer changes "
                           "in the precision of the arithmetic.")
                .arg(FormatBig(before, 6, UserDecimalSeparator())));
    }
}
