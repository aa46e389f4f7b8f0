#pragma once

#include "guessing.h"
#include "keptpixels.h"
#include "kernels.h"
#include "perturbation.h"
#include "vk_tools.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// A rectangle of the guessing pass waiting for a worker. Key orders the
// rectangles as the one-thread recursion visits them (depth first, parent
// before children), so that merged figures that depend on order (the last
// escape count) come out as they would on one thread.
struct TSharedOutline;
struct TGuessTask {
    TGuessRect Rect;
    uint64_t Key = 0;
    int Depth = 0;
    // Set for a part of a large outline that several workers compute: the
    // points From..To-1 of the outline, in the order of GuessSegments.
    std::shared_ptr<TSharedOutline> Shared;
    int From = 0, To = 0;
};

// The outline of a rectangle too large for one unit when workers would wait
// for it (the picture's first rectangle above all). Each part stores its
// points here; the worker that completes the last part decides between fill
// and split, so the outcome is the one of a single unit.
struct TSharedOutline {
    explicit TSharedOutline(int points)
        : Index(static_cast<size_t>(points)), Iterations(static_cast<size_t>(points)),
          Remaining(points) {}
    std::vector<uint8_t> Index;
    std::vector<int32_t> Iterations;
    // Points of parts not completed yet. A part is counted once, when it is
    // done (a part given up is not); the release of the count publishes its
    // points to the worker that takes it to zero.
    std::atomic<int> Remaining;
};

// What a worker takes in one go: a few rows of the pixel scan, or a few
// rectangles of the guessing pass. A unit is finished completely or given
// back whole (a stop may abandon it half-way; it is computed again).
struct TWorkUnit {
    std::vector<int> Rows;
    std::vector<TGuessTask> Tasks;
    int Items() const { return static_cast<int>(Rows.size() + Tasks.size()); }
};

// Painting the UI thread does for the workers.
struct TPaintOp {
    enum Kind : uint8_t { Row, Column, Fill };
    Kind Op = Row;
    bool SkipKept = false; // a scan row leaves the kept rectangle's pixels alone
    uint8_t Index = 0;     // the colour index of a fill
    int32_t Count = -1;    // the escape count of a fill (-1: inside)
    TGuessRect Rect;
    int Offset = 0; // where the row's or column's indices start in Indices
};

// Finished units on their way to the UI thread: what to paint and what they
// add to the figures.
struct TPaintBatch {
    uint64_t Generation = 0;
    std::vector<TPaintOp> Ops;
    std::vector<uint8_t> Indices;
    // What the kernels reported of each entry of Indices (kernels.h: the
    // escape count, kIterationsExhausted or kIterationsLooped).
    std::vector<int32_t> Counts;
    // The continuous escape value of each entry of Indices (-1 where the
    // point did not escape), when the picture is smooth-coloured; otherwise
    // empty.
    std::vector<double> Smooth;
    KernelCounters Counters;
    int64_t Guessed = 0;
    // The last escape in the one-thread order: of the unit with the highest
    // key that had one.
    bool HasEscape = false;
    uint64_t EscapeKey = 0;
    int32_t EscapeIter = 0;
    int Units = 0;
    int Percent = 0;
    // The picture is complete once this batch is painted.
    bool Last = false;

    void AddCounters(const KernelCounters& c);
    void NoteEscape(uint64_t key, int32_t iter);
};

// What the workers compute: a snapshot taken by the UI thread while they
// were parked.
struct TWorkParams {
    KernelParams Params;
    TdsComputeMode Mode = cmDouble;
    uint64_t Generation = 0;
    TRect Kept; // the pixel scan leaves these pixels as they are
    // Pixels whose results an earlier picture has (its points to the very
    // bits): they are taken instead of computed, and count as a computed
    // point would but for the work.
    std::shared_ptr<const TKeptPixels> KeptPixels;
    // Perturbation: the reference the first worker computes, and where the
    // pixels lie against it.
    std::shared_ptr<TReferenceJob> Reference;
    TPerturbationMap Map;
    // The batches carry each point's continuous escape value; the guessing
    // then fills only blocks inside the set (a block of one count has many
    // values).
    bool Smooth = false;
};

// The one place where the UI thread and the workers meet.
//
// Guarantee: when Park() returns, no worker is in the middle of a point:
// each waits in the gate. The UI thread may then change anything the
// workers read. Workers never wait for the UI thread: they hand finished
// units over as batches and go on; the UI thread paints the batches in the
// order they came. Park() therefore also works from inside the handler of
// a finished picture.
//
// Every transfer of data between threads goes through this object's mutex.
class WorkerGate {
public:
    // --- UI thread ---
    // Asks every worker to stop (a point under way is given up) and waits
    // until all of them wait in the gate.
    void Park();
    // Lets the workers compute the picture of params.Generation.
    void Resume(const TWorkParams& params);
    void Terminate();
    // After Terminate and once every worker has left: new workers may start.
    void Reopen();

    // A new picture: its rows (pixel scan) or its first rectangles
    // (guessing), its point count and the points already done (kept).
    // Only while parked. True when there is nothing to compute: the
    // picture's last batch is waiting for the UI thread already.
    bool LoadPicture(uint64_t generation, std::vector<int> rows, std::vector<TGuessTask> tasks,
                     int64_t points, int64_t progressAlready);
    // True when the loaded picture is that generation's (computing, or
    // complete with its last batch on the way to the UI thread).
    bool HasPicture(uint64_t generation) const;

    // Takes the batches handed over so far.
    std::deque<std::unique_ptr<TPaintBatch>> TakeBatches();

    // --- worker threads ---
    void WorkerStarted();
    // Waits for a unit. Before waiting, hands over the worker's batch; when
    // the UI thread must be called for it, returns Post at once (the worker
    // calls it, then asks again).
    enum class Take { Work, Post, Terminate };
    Take TakeWork(std::unique_ptr<TPaintBatch>& batch, TWorkUnit& unit, TWorkParams& params);
    // A unit given up because of a stop; it is computed again later.
    void ReturnWork(TWorkUnit&& unit);
    // A unit done: its children (guessing) become work for everyone; its
    // points count for the progress. Returns the new percentage when it rose
    // (else -1); the caller reports it.
    int CompleteWork(std::vector<TGuessTask>&& children, int64_t points);
    // Hands the batch over now (it has grown large). True when the UI thread
    // must be called.
    bool PushBatch(std::unique_ptr<TPaintBatch>& batch);
    void WorkerExited();

    // Read by the kernels between iterations.
    const TKernelAbort& Abort() const { return abort; }
    bool Terminated() const { return terminate.load(std::memory_order_relaxed); }

    // Reports a percentage through report() only when it is above the last one
    // reported, one worker at a time, so that the reports only rise.
    template <class F> void ReportPercent(int value, F report) {
        std::lock_guard lock(percentMutex);
        if (value > reportedPercent) {
            reportedPercent = value;
            report(value);
        }
    }

private:
    bool PushLocked(std::unique_ptr<TPaintBatch>& batch);
    // Replaces the first pending rectangle by parts of its outline; false
    // when it is too small for two.
    bool SplitFrontTask(int64_t partPoints);

    mutable std::mutex m;
    std::condition_variable cv;   // workers wait here for units
    std::condition_variable idle; // ... and Park here for every worker to wait
    bool runAllowed = false;
    int busy = 0;    // workers not waiting in the gate
    int running = 0; // workers started and not exited
    std::atomic<bool> terminate{false};
    TKernelAbort abort;

    TWorkParams params;
    uint64_t pictureGeneration = UINT64_MAX;
    bool pictureDone = true;
    std::deque<int> pendingRows;
    std::deque<TGuessTask> pendingTasks;
    int64_t pendingOutline = 0; // the outline points of pendingTasks
    int64_t outstanding = 0;    // rows and rectangles pending, under way, or done but
                                // not handed over
    int64_t totalPoints = 1;
    int64_t progress = 0;
    int percent = 0;

    std::deque<std::unique_ptr<TPaintBatch>> batches;
    bool uiCalled = false; // a call to the UI thread is on its way

    std::mutex percentMutex;
    int reportedPercent = -1;
};
