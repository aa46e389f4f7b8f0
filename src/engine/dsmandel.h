#pragma once

#include "aviwriter_2.h"
#include "dsexception.h"
#include "dsscript.h"
#include "dsstatistic.h"
#include "dstypes.h"
#include "dsview.h"
#include "guessing.h"
#include "kernels.h"
#include "palette.h"
#include "perturbation.h"
#include "referenceorbit.h"
#include "vk_tools.h"
#include "workergate.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <atomic>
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
    const TDSView& View() const { return FView; }
    // Shows another part of the plane: the workers are parked, the old
    // pixels show nothing of it any more, and a picture being computed
    // starts afresh. Raises EDSException, changing nothing, for a view that
    // TDSView::Check refuses.
    void SetView(const TDSView& view);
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
    // ZoomAt from the current view in the given direction, whatever the
    // zoom mode and ZoomDirection; records nothing. For the wheel and the
    // rubber band.
    void ZoomBy(int x, int y, double factor, TdsZoomDirection direction);
    // While recording, appends the MandelWidth and MandelCenter lines of the
    // current view.
    void CaptureView();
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

    // --- sequences ---
    int ProgressiveFrameCount() const;
    bool BorderReached() const;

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
    bool IsTile() const { return TileSet; }
    // The view `view` becomes in a picture of width x height, as SetBounds
    // fits it (not checked).
    static TDSView FittedView(const TDSView& view, int width, int height);
    // The automatic arithmetic for a view.
    static TdsComputeMode AutoComputeModeFor(const TDSView& view);

    // --- the iteration map ---
    // While on, every picture also records each pixel's escape count: the
    // count the kernels turn into the colour index, -1 for a point that did
    // not escape (MaxIter reached, or a cycle found). A block filled by the
    // guessing takes the count of its outline's last point, as it takes that
    // point's colour. Off by default: the window pays nothing for it.
    // Changing it stops and resets the view (the next Start computes a fresh
    // picture); while it is on, zoom out and pan keep no part of the old
    // picture, so that every pixel of the map is computed with its colour.
    // Merged steps, interior detection and nucleus references in the
    // perturbation mode; off, every point is iterated step by step against
    // a reference at the view's centre (to compare with).
    bool FastPerturbation = true;
    void SetKeepIterations(bool on);
    bool KeepsIterations() const { return KeepIterations; }
    // Row-major, ImageWidth x ImageHeight, row 0 being Image's row 0; all -1
    // when a picture begins, complete once it has finished. Empty while off.
    const std::vector<int32_t>& IterationMap() const { return IterMap; }

    // Paints what the workers have handed over and, after the last of a
    // picture, finishes it. Called by the workers as a queued call; also safe
    // to call when nothing is pending.
    void ProcessHandoff();

    // --- public fields ---
    // The view of the zoom-out-to-border cycle's reference picture.
    TDSView ReferenceView;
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
    // The part of the old picture kept by a zoom out or a pan: the picture
    // begun next leaves these pixels as they are. Set through OfferKept; a
    // later picture without an offer of its own keeps nothing. While the
    // iteration map is kept, every offer is taken as empty.
    TRect KeptRect;
    void OfferKept(const TRect& rect);
    // Image holds a complete picture of the view, computed with the current
    // palette, MaxIter and compute mode: only such a picture may be kept.
    bool ImageComplete = false;

    std::unique_ptr<TDSStatistic> Statistic;
    TdsComputeMode ActiveComputeMode = cmDouble;
    int HighIterThreshold = 216;

    double ZoomFactorValue = 2;
    TdsZoomDirection ZoomDirection = zdIn;
    double ZoomProgress = -1;
    int BorderFrame = 0;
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
    void LoadPicture(uint64_t generation);
    void PaintBatch(const TPaintBatch& batch);
    void FinishPicture();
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
        TDSView View;
        KernelParams Params;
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
    TDSView FView;
    std::shared_ptr<TReferenceJob> FReference;
    // The view at pixel (x, y) of a w x h picture zoomed by `factor` (> 1:
    // in), from `base`; for views the 80-bit bounds hold, exactly as they
    // have always been computed.
    static TDSView ZoomedView(const TDSView& base, int x, int y, int w, int h, Extended factor);
    // The point of the plane at x / w, y / h of `base` (not a pixel centre:
    // the zooms have always placed their points so).
    static void PointAt(const TDSView& base, int x, int y, int w, int h, TBigFloat& px,
                        TBigFloat& py);
    // The perturbation parameters of the picture about to be computed; the
    // reference is reused when it serves.
    TPerturbationMap PreparePerturbation();
    static constexpr long kReferenceSpareBits = 32;
    // KeptRect was offered for the picture that is begun next.
    bool KeptOffered = false;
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
    std::vector<int32_t> IterMap;

    TSmoothColouring Smooth;

    bool TileSet = false;
    TDSView TileWhole;
    int TileGridWidth = 0, TileGridHeight = 0, TileX = 0, TileY = 0;
    // The view that decides between scan and guessing: the whole's for a tile.
    const TDSView& DecidingView() const { return TileSet ? TileWhole : FView; }
};
