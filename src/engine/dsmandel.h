#pragma once

#include "aviwriter_2.h"
#include "dsexception.h"
#include "dsscript.h"
#include "dsstatistic.h"
#include "dstypes.h"
#include "dsview.h"
#include "guessing.h"
#include "keptpixels.h"
#include "kernels.h"
#include "palette.h"
#include "perturbation.h"
#include "referenceorbit.h"
#include "sequence.h"
#include "viewport.h"
#include "vk_tools.h"
#include "workergate.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>

class TDSMandelThread;

// The fractal view: the part of the plane it shows (TDSView), the picture,
// the workers that compute it, the colour table and the statistics. It has no
// widget; a thin widget shows Image and forwards the mouse.
//
// Threads: every public operation runs on the thread that owns the object
// (the UI thread). The workers read a snapshot of the view taken while they
// were parked (and ColorCount, which is atomic); the UI thread changes the
// view only after parking them (Stop, Reset and the setters that need it do
// so). Image and the statistics are written on the UI thread only.
class TDSMandel : public QObject {
    Q_OBJECT

public:
    explicit TDSMandel(QObject* owner = nullptr);
    ~TDSMandel() override;

    // --- geometry ---
    void SetBounds(int left, int top, int width, int height);
    // The part of the plane the picture shows.
    const TDSView& View() const { return FViewport.View(); }
    // ... and where its pixels lie (viewport.h).
    const TViewport& Viewport() const { return FViewport; }
    // Shows another part of the plane: the workers are parked, the old
    // pixels show nothing of it any more, and a picture being computed
    // starts afresh. Raises EDSException, changing nothing, for a view that
    // TDSView::Check refuses.
    void SetView(const TDSView& view);
    // The same for a viewport of the picture's size. A held picture of that
    // very viewport (SetHeldPictures) is shown at once and the next picture
    // takes every pixel it can from it (Back and Forward).
    void SetViewport(const TViewport& viewport);
    int Left() const { return BoundsLeft; }
    int Top() const { return BoundsTop; }

    // --- computation control ---
    void Start();
    void Stop();
    void Reset();
    void Cancel();
    void Recompute();
    void UpdateHighIterThreshold();

    // --- published properties ---
    int MaxIter() const { return FMaxIter; }
    void SetMaxIter(int value);
    bool MaxIterAuto = true;
    TdsComputeMode ComputeMode = cmAuto;
    int Palette() const { return FPalette; }
    void SetPalette(int value);
    TdsZoomMode ZoomMode = zmNormal;
    int ZoomFactor() const { return FZoomFactor; }
    void SetZoomFactor(int value);
    double ZoomProgressiveRatio = 1.01;
    TDSMandelMode Mode() const { return FMode; }
    void SetMode(TDSMandelMode value);
    TThreadPriority ThreadPriority() const { return FThreadPriority; }
    void SetThreadPriority(TThreadPriority value);
    // Workers computing the picture (default: one per core), 1..kMaxThreadCount.
    int ThreadCount() const { return FThreadCount; }
    void SetThreadCount(int value);
    int RefreshInterval() const { return RefreshTimer.interval(); }
    void SetRefreshInterval(int ms) { RefreshTimer.setInterval(ms); }
    TDSRefreshMode RefreshMode = rmIncremental;
    TDSIncrementMode IncrementMode = imLine;
    QString AviFileName;
    int AviBitrate = 25;

    // --- viewport and zoom (all on the UI thread; each parks the workers
    // before it changes the view) ---
    void SetZoomDirection(TdsZoomDirection direction);
    void ZoomAt(int x, int y, double factor);
    // While recording, appends the MandelWidth and MandelCenter lines of the
    // current view.
    void CaptureView();

    // --- our own gestures (the window's wheel, drag, rubber band and keys).
    // Each moves to a viewport on the grid of the current one where it can,
    // shows the old picture moved as a preview, and lets the next picture
    // take every old pixel whose point it computes again to the last bit;
    // while recording, each appends the lines of its new view. None starts
    // a computation. ---
    // The view moves by dx, dy pixel spacings (the picture the other way).
    void PanBy(int dx, int dy);
    // Zooms by num / den (> 1 in, < 1 out) keeping the point under pixel
    // (x, y) where it is.
    void ZoomAbout(int x, int y, int64_t num, int64_t den);
    // Any other viewport of the picture's size (the rubber band).
    void MoveTo(const TViewport& next);
    void CenterOn(int x, int y);
    void ZoomAtPoint(int x, int y);
    void ZoomAtCenter();

    // --- the paint box's mouse, forwarded by the widget that shows Image ---
    void BoxMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void BoxMouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void BoxMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseLeave() { HideZoomFrame(); }
    int BorderZone(int x, int y) const;
    void ShowZoomFrame(int x, int y);
    void HideZoomFrame();
    TRect FocusRect;
    bool FocusVisible = false;

    // --- sequences (sequence.h) ---
    int ProgressiveFrameCount() const;
    bool BorderReached() const;
    // The accumulated zoom of a sequence: -1 when none runs, 0 while a
    // progressive zoom's first picture computes.
    double ZoomProgress() const;
    // Frames of the border cycle since its reference; -1 once the zoom out
    // to the border was stopped.
    int BorderFrame() const;
    const TSequenceState& SequenceState() const { return Sequence; }
    // No sequence runs, none is stopping.
    void EndSequence();

    // --- the recording script (on the UI thread) ---
    // Runs one line; true when it started a computation ("Center", "Zoom").
    // A command that cannot run raises EDSException with its usage message;
    // a line that is not a command does nothing.
    bool ExecuteScriptLine(const QString& line);
    bool ExecuteCommand(int command, const QVector<TDSArgument>& args);
    // Replaces the script by the five lines that describe the current view.
    void StoreView();
    // Capture: while on, view changes append their script lines.
    void SetRecording(bool value);

    // --- movies: every finished picture becomes a frame while AviActive ---
    void SetAviActive(bool value);
    // Plays the whole script into a movie, each "Zoom" as a progressive zoom.
    void RecordingToAvi();
    // Zooms out from the current view until the whole set is in sight.
    void ZoomOutToAvi();
    void WriteAviFrame();
    void OpenAvi();
    void CloseAvi();
    void EndAviSession();
    TAviWriter_2 AviWriter;
    // Anti-aliased movies: the view computes its pictures this many times
    // larger each way, and each frame is the picture box-filtered down
    // (1: frames are the pictures). A recording's "Screen" line sizes the
    // frames.
    int MovieSupersample = 1;
    QImage MovieFrame() const;
    void RunScript();
    void PlayScript();
    // Runs lines up to and including the next one that starts a computation.
    void ScriptStep();

    // --- image export ---
    void SaveImage(const QString& fileName);

    // --- smooth colouring ---
    // While on, every escaped point is coloured from its continuous escape
    // value, blended along the palette (palette.h); counts, statistics and
    // the guessing's escape test stay those of the counts. Off: every
    // picture is exactly as without it. Changing it stops and resets the
    // view, as a new palette would want.
    void SetSmoothColouring(const TSmoothColouring& smooth);
    const TSmoothColouring& SmoothColouring() const { return Smooth; }

    // --- tiles of larger pictures ---
    // The picture becomes one tile of a gridWidth x gridHeight picture of
    // `whole`: its pixel (x, y) is the whole's pixel (x0 + x, y0 + y), at the
    // very point of the plane it has there, and the choice between scan and
    // guessing, and the automatic arithmetic, are the whole's. The tile's
    // size is the view's (SetBounds). Stops and resets the view; SetBounds
    // and SetView end the tile.
    void SetTile(const TDSView& whole, int gridWidth, int gridHeight, int x0, int y0);
    bool IsTile() const { return FViewport.IsTile(); }
    // The automatic arithmetic for a view.
    static TdsComputeMode AutoComputeModeFor(const TDSView& view);

    // --- held pictures ---
    // The last `count` finished pictures (at most 64 MiB of them) are held,
    // so that SetViewport can show one again at once. 0 (the default): none.
    void SetHeldPictures(int count);

    // --- the iteration map ---
    // While on, IterationMap gives each pixel's escape count: the count the
    // kernels turn into the colour index, -1 for a point that did not
    // escape (MaxIter reached, or a cycle found). A block filled by the
    // guessing takes the count of its outline's last point, as it takes that
    // point's colour; a pixel taken from an earlier picture has the count
    // its point got there. Changing it stops and resets the view.
    // Merged steps, interior detection and nucleus references in the
    // perturbation mode; off, every point is iterated step by step against
    // a reference at the view's centre (to compare with).
    bool FastPerturbation = true;
    void SetKeepIterations(bool on);
    bool KeepsIterations() const { return KeepIterations; }
    // Row-major, ImageWidth x ImageHeight, row 0 being Image's row 0; all -1
    // when a picture begins, complete once it has finished. Empty while off.
    std::vector<int32_t> IterationMap() const;
    // What the picture knows of each pixel (keptpixels.h).
    const TPictureData& PictureData() const { return *FData; }

    // Paints what the workers have handed over and, after the last of a
    // picture, finishes it. Called by the workers as a queued call; also safe
    // to call when nothing is pending.
    void ProcessHandoff();

    // The view of the zoom-out-to-border cycle's reference picture.
    const TDSView& ReferenceView() const { return FReferenceViewport.View(); }

    // --- public fields ---
    int ImageWidth = 0;
    int ImageHeight = 0;
    int PointCount = 0;
    // The progress of the picture on screen: rows of the pixel scan painted
    // so far (CurrentY), or the last point of guessing painted.
    int CurrentX = 0;
    int CurrentY = 0;

    QImage Image;
    QImage ScratchImage;
    QImage ReferenceImage;
    QTimer RefreshTimer;

    TColorTable ColorTable{};
    // Read by the workers for each unit: a palette change while computing
    // takes effect for the rows and rectangles that follow.
    std::atomic<int> ColorCount{255};
    // The part of the old picture that a zoom out or a pan keeps: of its
    // pixels the picture begun next takes those whose points it would
    // compute to the very bits, and computes the others (keptpixels.h); the
    // zoom out to the border takes the whole shrunk reference picture. A
    // later picture without an offer of its own keeps nothing.
    TRect KeptRect;
    // The picture begun next leaves the pixels of `rect` as they are in
    // Image, whatever they show (the worker's plain kept rectangle;
    // refused while the iteration map is kept, as they have no counts).
    void OfferKept(const TRect& rect);
    // Image holds a complete picture of the view, computed with the current
    // palette, MaxIter and compute mode: only such a picture may be kept.
    bool ImageComplete = false;

    std::unique_ptr<TDSStatistic> Statistic;
    TdsComputeMode ActiveComputeMode = cmDouble;
    int HighIterThreshold = 216;

    double ZoomFactorValue = 2;
    TdsZoomDirection ZoomDirection = zdIn;
    int BorderFramePeriod = 25;
    double BorderZoomRatio = 1.01;

    QStringList EvalStrings;
    int ScriptIndex = 0;
    bool Playing = false;
    bool Recording = false;
    bool AviActive = false;
    bool AviOpened = false;
    TdsZoomMode SavedZoomMode = zmNormal;
    int AviFrameCount = 0;
    // The script movie's last line started a computation: the movie ends
    // when that computation has finished, so its pictures are in it.
    bool EndMovieAfterPicture = false;
    // A script step is running.
    bool InScriptStep = false;
    // A step gave way to the event loop and goes on from there.
    bool ScriptYielded = false;
    // The 1-based line of the script whose failure ended the playback, or 0.
    int ScriptErrorLine = 0;

    // Advanced by Reset and by every change of the view; a hand-off posted
    // for an older picture paints nothing and finishes nothing.
    std::atomic<uint64_t> Generation{0};

    // The view's parameters as the kernels take them.
    KernelParams CurrentParams() const;
    // The compute mode the automatic one stands for at this view.
    TdsComputeMode AutoComputeMode() const;
    // The reference orbit of the perturbation pictures (null until the first
    // one), kept while it serves the pictures that follow.
    std::shared_ptr<TReferenceJob> Reference() const { return FReference; }

signals:
    void OnStart();
    void OnStop();
    void OnReset();
    void OnResize();
    void OnFinish();
    void OnChangeZoom();
    // Raised on a worker thread with the new percentage; the percentages of
    // a picture only rise.
    void OnPercentChange(int percent);
    // Part of the picture must reach the screen (the paint box's repaint).
    void ScreenUpdate(const QRect& area);
    // The zoom frame was drawn or removed (FocusRect, FocusVisible).
    void ZoomFrameChanged();
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // Something failed while a finished picture was handled on behalf of the
    // worker (a script line of a recording being played, a movie frame).
    // Playback has stopped; the view can compute again.
    void OnError(const QString& message);

protected:
    // The end of a picture: statistics closed, movie frame written, sequences
    // stepped, OnFinish, playback continued. A failure in any of it ends
    // playback and the movie and is reported through OnError.
    virtual void ImageFinished();

    // Appends a line to the script while recording is on.
    void CaptureLine(const QString& line);

private:
    friend class TDSMandelThread;
    // Parks the workers and retires every batch already handed over: the
    // view is about to change under them.
    void BeginViewChange();
    // Lets the workers go on with the current picture, loading its work
    // first when it is a new one; they read the view as it is now.
    void ResumeWorkers();
    void LoadPicture(uint64_t generation, const TPerturbationMap& map);
    // Takes the offered pixels for the picture being loaded.
    void TakeKept(const TPerturbationMap& map);
    // The shrunk reference's pixels that the pass leaves alone: their counts
    // and figures.
    void TakeStretched(const TKeptPixels& kept);
    void Hold(const TPictureSource& picture);
    // The current picture as a source of pixels for the next one.
    TPictureSource CurrentSource() const;
    // Moves to `next` from a gesture: preview, offer, view.
    void MoveFrom(const TViewport& next);
    // Draws the held picture's pixels into Image.
    void PaintData(const TPictureData& data);
    void PaintBatch(const TPaintBatch& batch);
    void FinishPicture();
    void CountFrames(TSequenceStep::TFrames frames);
    // The finished picture becomes the border cycle's reference.
    void TakeReference();
    TSequenceState Sequence;
    void AbandonSequence(const QString& message);
    // The next slice of the playback begun as `run`, from the event loop.
    void ContinueScript(uint64_t run);
    // How long a step runs lines before it lets events run.
    static constexpr int kScriptSliceMs = 20;
    // Counts the playbacks begun; a slice of an earlier one does nothing.
    uint64_t ScriptRun = 0;
    // One step of a sequence; raises when the view can no longer change.
    void SequenceZoom(int x, int y, double factor);
    void ZoomTransform(int x, int y, double factor, TdsZoomDirection direction, bool border);
    // A sequence begins: its clock and frame count start.
    void BeginSequence(int32_t frameCount);
    void TimerRefresh();
    void ResizeBuffers();
    void LaunchWorkers(int count);
    void EndWorkers();

    // What the picture loaded into the gate was computed from; a resume
    // over anything else would paint a patchwork of two pictures.
    struct TLoadedPicture {
        TViewport Viewport;
        KernelParams Params;
        std::shared_ptr<TReferenceJob> Reference;
        TPerturbationMap Map;
        TdsComputeMode Mode = cmDouble;
        TdsComputeMode Setting = cmAuto;
        uint64_t PaletteEpoch = 0;
        TRect Kept;
    };
    bool SameInputs(const TLoadedPicture& picture) const;
    // The old picture is a complete one of the current inputs.
    bool ImageKeepable() const { return ImageComplete && CompleteComputeMode == ComputeMode; }
    bool ReferenceKeepable() const;
    // The inputs changed: nothing painted so far may be kept.
    void ForgetPicture();

    TLoadedPicture Loaded;
    TViewport FViewport;
    TViewport FReferenceViewport;
    // The pixels' counts: of the picture being computed, or of the last one
    // loaded (Loaded describes it). Shared with held pictures and sources;
    // a picture that begins while it is shared gets a new one.
    std::shared_ptr<TPictureData> FData;
    std::shared_ptr<const TPictureData> ReferenceData;
    // A buffer no picture uses any more, for the next that needs one.
    std::shared_ptr<TPictureData> SpareData;
    void Recycle(std::shared_ptr<const TPictureData>&& data);
    std::deque<TPictureSource> Held;
    int HeldCount = 0;
    static constexpr size_t kHeldBytes = size_t(64) << 20;
    std::shared_ptr<TReferenceJob> FReference;
    // The perturbation parameters of the picture about to be computed; the
    // reference is reused when it serves.
    TPerturbationMap PreparePerturbation();
    static constexpr long kReferenceSpareBits = 32;
    // What the picture begun next may take from an earlier one.
    struct TKeepOffer {
        enum TKind { None, Raw, Exact, Stretched };
        TKind Kind = None;
        // Exact: the earlier picture and the area of the new one to take
        // pixels in.
        TPictureSource Source;
        TRect Within;
        // Stretched: the reference's rectangle drawn into the new picture's.
        std::shared_ptr<const TPictureData> From;
        TRect S, D;
    };
    TKeepOffer Offer;
    // The pixels the picture being computed takes from an earlier one.
    std::shared_ptr<const TKeptPixels> Kept;
    // The compute mode chosen when the complete picture was computed.
    TdsComputeMode CompleteComputeMode = cmAuto;
    // Advanced by every palette change.
    uint64_t PaletteEpoch = 0;
    // The reference of a zoom-out-to-border cycle and what it was computed
    // from; it serves the cycle's frames only while those stay the same.
    bool ReferenceValid = false;
    uint64_t ReferencePaletteEpoch = 0;
    int ReferenceMaxIter = 0;
    TdsComputeMode ReferenceComputeMode = cmAuto;

    int FMaxIter = 255;
    int FPalette = psDefault;
    int FZoomFactor = zf_2;
    TDSMandelMode FMode = mbIdle;
    TThreadPriority FThreadPriority = tpNormal;
    int FThreadCount = 0;
    int BoundsLeft = 0;
    int BoundsTop = 0;

    WorkerGate Gate;
    std::vector<std::unique_ptr<TDSMandelThread>> Workers;
    // Rows of the pixel scan painted, for CurrentY.
    std::vector<uint8_t> RowPainted;
    // The figures' last escape comes from the unit with the highest key.
    bool EscapeMerged = false;
    uint64_t EscapeKey = 0;
    // The picture whose end was handled last.
    uint64_t FinishedGeneration = UINT64_MAX;

    bool KeepIterations = false;

    TSmoothColouring Smooth;

    // The view that decides between scan and guessing: the whole's for a tile.
    const TDSView& DecidingView() const { return FViewport.DecidingView(); }
};
