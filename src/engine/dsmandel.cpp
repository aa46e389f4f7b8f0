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

void TDSMandel::Recycle(std::shared_ptr<const TPictureData>&& data) {
    // The last owner gives it up: the next picture that needs a buffer of
    // its own takes it (new memory costs a page fault every 4 KiB).
    if (data && data.use_count() == 1) {
        SpareData = std::const_pointer_cast<TPictureData>(std::move(data));
    }
    data.reset();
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

TPerturbationMap TDSMandel::PreparePerturbation() {
    const TDSView& view = FViewport.View();
    const FloatExp width = view.Width().ToFloatExp();
    const FloatExp height = view.Height().ToFloatExp();
    const long needed = ReferencePrecisionBits(width.Abs(), std::max(ImageWidth, ImageHeight));
    if (!FReference ||
        !FReference->Serves(view.CenterX(), view.CenterY(), width, height, needed, FMaxIter)) {
        // Some bits to spare, so that zooming in at the centre keeps the
        // reference for a good while. A nucleus found for it lies within
        // the view's reach and within a small part of a pixel of the true
        // one.
        FReference.reset();
        const FloatExp stepX = (width * FloatExp(1.0 / (ImageWidth - 1))).Abs();
        const FloatExp stepY = (height * FloatExp(1.0 / (ImageHeight - 1))).Abs();
        const FloatExp spacing = LessNonNegative(stepX, stepY) ? stepX : stepY;
        const FloatExp halfDiagonal = Sqrt(width * width + height * height).Scaled(-1);
        FReference = std::make_shared<TReferenceJob>(
            view.CenterX(), view.CenterY(), needed + kReferenceSpareBits, FMaxIter,
            FastPerturbation ? halfDiagonal : FloatExp(), spacing.Scaled(-48));
    }
    TPerturbationMap map;
    map.Fast = FastPerturbation;
    FViewport.Place(map, FReference->CenterX(), FReference->CenterY());
    return map;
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

std::vector<int32_t> TDSMandel::IterationMap() const {
    if (!KeepIterations) {
        return {};
    }
    const TPictureData& d = *FData;
    if (d.Width != ImageWidth || d.Height != ImageHeight) {
        return std::vector<int32_t>(size_t(ImageWidth) * size_t(ImageHeight), -1);
    }
    std::vector<int32_t> map(d.Count.size());
    for (size_t i = 0; i < map.size(); ++i) {
        map[i] = d.Source[i] != TPictureData::Unset && d.Count[i] > 0 ? d.Count[i] : -1;
    }
    return map;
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

void TDSMandel::ResumeWorkers() {
    uint64_t generation = Generation.load();
    TPerturbationMap map;
    if (ActiveComputeMode == cmPerturbation) {
        map = PreparePerturbation();
    }
    // A paused picture goes on only over the view, palette, MaxIter,
    // arithmetic and reference it was begun with; anything else starts a
    // fresh one.
    if (Gate.HasPicture(generation) &&
        (!SameInputs(Loaded) ||
         (ActiveComputeMode == cmPerturbation && Loaded.Reference != FReference))) {
        CurrentX = 0;
        CurrentY = 0;
        generation = Generation.fetch_add(1) + 1;
    }
    // A picture whose last units are still on their way finishes when they
    // are painted; one already finished is computed again.
    if (!Gate.HasPicture(generation) || FinishedGeneration == generation) {
        FinishedGeneration = UINT64_MAX;
        LoadPicture(generation, map);
    }
    TWorkParams wp;
    wp.Params = CurrentParams();
    wp.Mode = ActiveComputeMode;
    wp.Generation = generation;
    wp.Kept = Loaded.Kept;
    wp.KeptPixels = Kept;
    if (wp.Mode == cmPerturbation) {
        wp.Map = map;
        wp.Reference = FReference;
    }
    wp.Smooth = Smooth.On;
    Gate.Resume(wp);
}

TPictureSource TDSMandel::CurrentSource() const {
    TPictureSource source;
    source.Viewport = Loaded.Viewport;
    source.Mode = Loaded.Mode;
    source.MaxIter = Loaded.Params.MaxIter;
    source.Reference = Loaded.Reference;
    source.Map = Loaded.Map;
    source.Data = FData;
    return source;
}

void TDSMandel::Hold(const TPictureSource& picture) {
    const auto same = std::find_if(Held.begin(), Held.end(), [&](const TPictureSource& p) {
        return p.Viewport == picture.Viewport;
    });
    if (same != Held.end()) {
        Held.erase(same);
    }
    Held.push_back(picture);
    size_t bytes = 0;
    for (const TPictureSource& p : Held) {
        bytes += p.Data->Bytes();
    }
    while (!Held.empty() && (static_cast<int>(Held.size()) > HeldCount || bytes > kHeldBytes)) {
        bytes -= Held.front().Data->Bytes();
        Recycle(std::move(Held.front().Data));
        Held.pop_front();
    }
}

void TDSMandel::TakeKept(const TPerturbationMap& map) {
    if (Kept) {
        std::shared_ptr<const TPictureData> taken = Kept->SourceData();
        Kept.reset();
        Recycle(std::move(taken));
    }
    Loaded.Kept = TRect{};
    switch (Offer.Kind) {
    case TKeepOffer::None:
        // A later picture without an offer of its own keeps nothing.
        KeptRect = TRect{};
        break;
    case TKeepOffer::Raw:
        Loaded.Kept = KeptRect;
        break;
    case TKeepOffer::Exact:
        // Every other pixel is computed as in a fresh picture.
        Kept = TKeptPixels::Match(Offer.Source, FViewport, ActiveComputeMode, FMaxIter, Smooth.On,
                                  &map, FReference.get(), Offer.Within);
        break;
    case TKeepOffer::Stretched: {
        Loaded.Kept = KeptRect;
        const std::shared_ptr<const TKeptPixels> stretched =
            TKeptPixels::Stretched(Offer.From, ImageWidth, ImageHeight, Offer.S, Offer.D, KeptRect);
        if (stretched) {
            TakeStretched(*stretched);
        }
        break;
    }
    }
    Offer = TKeepOffer{};
}

void TDSMandel::TakeStretched(const TKeptPixels& kept) {
    // The pixels the pass leaves alone: the scan's kept rectangle, or the
    // inside of the guessing's bands. They count in the figures as the old
    // picture counted them.
    const TRect& k = Loaded.Kept;
    const bool scan = DecidingView().Width80() >= 5;
    const TRect inside = scan ? k : TRect{k.Left + 1, k.Top + 1, k.Right, k.Bottom};
    const TPictureData& from = kept.Source();
    TPictureData& data = *FData;
    const bool countsSlow = ActiveComputeMode != cmInteger;
    const bool smooth = !data.Smooth.empty() && !from.Smooth.empty();
    const KernelParams p = CurrentParams();
    KernelCounters figures;
    // Within KeptRect, which is the area the stretch was offered for; every
    // frame of a movie takes it, so the loop stays lean.
    int x0 = std::max(inside.Left, 0), x1 = std::min(inside.Right, ImageWidth);
    while (x0 < x1 && kept.Column(x0) < 0) {
        ++x0;
    }
    while (x1 > x0 && kept.Column(x1 - 1) < 0) {
        --x1;
    }
    std::vector<int> columns(size_t(std::max(x1 - x0, 0)));
    for (int x = x0; x < x1; ++x) {
        columns[size_t(x - x0)] = kept.Column(x);
    }
    for (int y = std::max(inside.Top, 0); y < std::min(inside.Bottom, ImageHeight); ++y) {
        const int row = kept.Row(y);
        if (row < 0) {
            continue;
        }
        const int32_t* counts = from.Count.data() + from.At(0, row);
        const uint8_t* sources = from.Source.data() + from.At(0, row);
        const double* values = smooth ? from.Smooth.data() + from.At(0, row) : nullptr;
        const size_t at = data.At(0, y);
        for (int x = x0; x < x1; ++x) {
            // The stretch's columns rise monotonically: none is -1 between
            // the first and the last taken.
            const int column = columns[size_t(x - x0)];
            if (column < 0 || sources[column] == TPictureData::Unset) {
                continue;
            }
            const int32_t count = counts[column];
            data.Count[at + size_t(x)] = count;
            data.Source[at + size_t(x)] = TPictureData::Copied;
            if (values != nullptr) {
                data.Smooth[at + size_t(x)] = values[column];
            }
            KernelCount::Tally(count, p, figures, countsSlow);
        }
    }
    *Statistic += figures;
}

void TDSMandel::LoadPicture(uint64_t generation, const TPerturbationMap& map) {
    const int w = ImageWidth;
    const int h = ImageHeight;
    RowPainted.assign(static_cast<size_t>(h), 0);
    EscapeMerged = false;
    // Held pictures and sources keep theirs.
    if (FData.use_count() > 1) {
        FData = SpareData && SpareData.use_count() == 1 ? std::move(SpareData)
                                                        : std::make_shared<TPictureData>();
        SpareData.reset();
    }
    FData->Reset(w, h, Smooth.On);
    // The kept part serves this picture only, and the pixels painted from now
    // on no longer make up a complete picture.
    Loaded.Viewport = FViewport;
    Loaded.Params = CurrentParams();
    Loaded.Mode = ActiveComputeMode;
    Loaded.Setting = ComputeMode;
    Loaded.PaletteEpoch = PaletteEpoch;
    Loaded.Reference = ActiveComputeMode == cmPerturbation ? FReference : nullptr;
    Loaded.Map = map;
    TakeKept(map);
    ImageComplete = false;
    std::vector<int> rows;
    std::vector<TGuessTask> tasks;
    int64_t kept = 0;
    if (DecidingView().Width80() >= 5) {
        rows.resize(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            rows[static_cast<size_t>(y)] = y;
        }
    } else {
        TRect k = Loaded.Kept;
        // The bands below take the kept rectangle's right column and bottom
        // row as pixels of the picture.
        if (k.Left < 0 || k.Top < 0 || k.Right > w - 1 || k.Bottom > h - 1 || k.Left > k.Right ||
            k.Top > k.Bottom) {
            k = TRect{};
        }
        // Keys: the first level of the recursion's order (see the workers).
        auto task = [&](int band, TGuessRect r) {
            if (r.Width() > 0 && r.Height() > 0) {
                TGuessTask& t = tasks.emplace_back();
                t.Rect = r;
                t.Key = uint64_t(band) << 61;
            }
        };
        if (k.Left != 0 || k.Right != 0) {
            kept = int64_t(k.Right - k.Left + 1) * (k.Bottom - k.Top + 1);
            Statistic->GuessedCount += static_cast<int32_t>(kept);
            task(1, {0, 0, k.Left, h - 1});
            task(2, {k.Right, 0, w - 1, h - 1});
            task(3, {k.Left, 0, k.Right, k.Top});
            task(4, {k.Left, k.Bottom, k.Right, h - 1});
        } else {
            task(1, {0, 0, w - 1, h - 1});
        }
    }
    if (Gate.LoadPicture(generation, std::move(rows), std::move(tasks), int64_t(w) * h, kept)) {
        // Nothing to compute: the picture finishes as soon as the event
        // loop runs.
        QMetaObject::invokeMethod(
            this, [this] { ProcessHandoff(); }, Qt::QueuedConnection);
    }
}

void TDSMandel::ProcessHandoff() {
    auto batches = Gate.TakeBatches();
    for (const auto& batch : batches) {
        // A batch of a picture that was reset meanwhile paints nothing.
        if (batch->Generation != Generation.load()) {
            continue;
        }
        PaintBatch(*batch);
        if (batch->Last) {
            FinishedGeneration = batch->Generation;
            ImageFinished();
        }
    }
    // Units finished just before a stop arrive after it: show them too.
    if (FMode == mbIdle && !batches.empty()) {
        emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
    }
}

// The painters trust the workers' rectangles only within the picture.
static bool InsidePicture(const TGuessRect& r, const QImage& image) {
    return r.Left >= 0 && r.Top >= 0 && r.Right < image.width() && r.Bottom < image.height() &&
           r.Left <= r.Right && r.Top <= r.Bottom;
}

void TDSMandel::PaintBatch(const TPaintBatch& batch) {
    TDSStatistic& s = *Statistic;
    s += batch.Counters;
    s.GuessedCount += static_cast<int32_t>(batch.Guessed);
    if (batch.HasEscape && (!EscapeMerged || batch.EscapeKey >= EscapeKey)) {
        EscapeMerged = true;
        EscapeKey = batch.EscapeKey;
        s.LastEscapeIter = batch.EscapeIter;
    }
    s.Percent = std::max(s.Percent, batch.Percent);

    const bool incremental = RefreshMode == rmIncremental;
    bool rowsPainted = false;
    // One detach for the whole batch instead of one per scan line; taken
    // again after a signal, whose handler may have shared the image.
    uchar* bits = Image.bits();
    const qsizetype stride = Image.bytesPerLine();
    auto line = [&](int y) { return reinterpret_cast<QRgb*>(bits + y * stride); };
    // The counts go where the colours go (not for a picture of another size).
    TPictureData& data = *FData;
    const bool keepData = data.Width == Image.width() && data.Height == Image.height() &&
                          batch.Counts.size() == batch.Indices.size();
    const bool keepSmooth = keepData && !data.Smooth.empty();
    // Smooth colours where the batch has the values (not for a picture begun
    // without them).
    const double* const smooth =
        Smooth.On && batch.Smooth.size() == batch.Indices.size() ? batch.Smooth.data() : nullptr;
    const int colourCount = ColorCount.load(std::memory_order_relaxed);
    auto colourOf = [&](const uint8_t* indices, const double* values, int k) {
        return values != nullptr ? SmoothColour(ColorTable, colourCount, values[k], Smooth)
                                 : ColorTable[indices[k]];
    };
    // A pixel computed (or taken from a picture that computed its point).
    auto note = [&](int x, int y, const TPaintOp& op, int k) {
        if (keepData) {
            const size_t at = data.At(x, y);
            data.Count[at] = batch.Counts[size_t(op.Offset + k)];
            data.Source[at] = TPictureData::Iterated;
            if (keepSmooth && smooth != nullptr) {
                data.Smooth[at] = smooth[op.Offset + k];
            }
        }
    };
    for (const TPaintOp& op : batch.Ops) {
        const TGuessRect& r = op.Rect;
        if (!InsidePicture(r, Image)) {
            continue;
        }
        const uint8_t* indices = batch.Indices.data() + op.Offset;
        const double* opSmooth = smooth != nullptr ? smooth + op.Offset : nullptr;
        switch (op.Op) {
        case TPaintOp::Row: {
            QRgb* row = line(r.Top);
            if (!op.SkipKept || (Loaded.Kept.Left == 0 && Loaded.Kept.Right == 0)) {
                // The whole row: its counts in one go.
                for (int x = r.Left; x <= r.Right; ++x) {
                    row[x] = colourOf(indices, opSmooth, x - r.Left);
                }
                if (keepData) {
                    const size_t at = data.At(r.Left, r.Top);
                    const size_t n = size_t(r.Right - r.Left + 1);
                    std::copy_n(batch.Counts.begin() + op.Offset, n, data.Count.begin() + at);
                    std::fill_n(data.Source.begin() + at, n, uint8_t(TPictureData::Iterated));
                    if (keepSmooth && smooth != nullptr) {
                        std::copy_n(smooth + op.Offset, n, data.Smooth.begin() + at);
                    }
                }
            } else {
                for (int x = r.Left; x <= r.Right; ++x) {
                    if (!PointInRect(x, r.Top, Loaded.Kept)) {
                        row[x] = colourOf(indices, opSmooth, x - r.Left);
                        note(x, r.Top, op, x - r.Left);
                    }
                }
            }
            if (op.SkipKept) {
                // A row of the pixel scan.
                RowPainted[static_cast<size_t>(r.Top)] = 1;
                while (CurrentY < ImageHeight && RowPainted[static_cast<size_t>(CurrentY)]) {
                    ++CurrentY;
                }
                CurrentX = 0;
                rowsPainted = true;
                if (incremental && IncrementMode == imLine) {
                    emit ScreenUpdate(QRect(0, r.Top, ImageWidth, 1));
                    bits = Image.bits();
                }
            } else {
                CurrentX = r.Right;
                CurrentY = r.Top;
            }
            break;
        }
        case TPaintOp::Column:
            for (int y = r.Top; y <= r.Bottom; ++y) {
                line(y)[r.Left] = colourOf(indices, opSmooth, y - r.Top);
                note(r.Left, y, op, y - r.Top);
            }
            CurrentX = r.Left;
            CurrentY = r.Bottom;
            break;
        case TPaintOp::Fill: {
            const QRgb colour = ColorTable[op.Index];
            for (int y = r.Top; y <= r.Bottom; ++y) {
                QRgb* row = line(y);
                std::fill(row + r.Left, row + r.Right + 1, colour);
                if (keepData) {
                    const size_t at = data.At(r.Left, y);
                    const size_t n = size_t(r.Right - r.Left + 1);
                    std::fill_n(data.Count.begin() + at, n, op.Count);
                    std::fill_n(data.Source.begin() + at, n, uint8_t(TPictureData::Filled));
                    if (keepSmooth) {
                        std::fill_n(data.Smooth.begin() + at, n, -1.0);
                    }
                }
            }
            break;
        }
        }
    }
    if (rowsPainted && incremental && IncrementMode == imBitmap) {
        emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
    }
}

void TDSMandel::PaintData(const TPictureData& data) {
    if (data.Width != Image.width() || data.Height != Image.height()) {
        return;
    }
    const int colourCount = ColorCount.load(std::memory_order_relaxed);
    const bool smooth = Smooth.On && !data.Smooth.empty();
    for (int y = 0; y < data.Height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(Image.scanLine(y));
        for (int x = 0; x < data.Width; ++x) {
            const size_t at = data.At(x, y);
            if (data.Source[at] == TPictureData::Unset) {
                continue;
            }
            const int32_t count = data.Count[at];
            const uint8_t index = count > 0 ? uint8_t(count % colourCount + 1) : 0;
            row[x] = smooth && data.Source[at] != TPictureData::Filled
                         ? SmoothColour(ColorTable, colourCount, data.Smooth[at], Smooth)
                         : ColorTable[index];
        }
    }
}

void TDSMandel::TimerRefresh() {
    emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
    if (RefreshMode == rmIncremental) {
        RefreshTimer.stop();
    }
}
