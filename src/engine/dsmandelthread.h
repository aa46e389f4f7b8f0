#pragma once

#include "guessing.h"
#include "kernels.h"

#include <atomic>
#include <cstdint>
#include <thread>

class TDSMandel;
class WorkerGate;

// The view's worker. It computes the picture by pixel scan (views 5 units wide
// or more) or by rectangle guessing, and hands every finished row, segment,
// block and picture to the UI thread, waiting until the UI thread has run it.
class TDSMandelThread : private TGuessHost {
public:
    enum Handoff {
        hoReset,
        hoRefreshLine,
        hoPaintRowSegment,
        hoPaintColumnSegment,
        hoFillPaintRect,
        hoImageFinished
    };

    TDSMandelThread(TDSMandel& view, WorkerGate& gate);
    ~TDSMandelThread() override;

    // Creates the thread; it parks at once.
    void Launch();
    // Asks the worker to leave and waits for it.
    void TerminateAndWait();
    void ApplyPriority(int priority);

private:
    void Execute();
    void LoadParams();
    void ScanSteps();
    void GuessPass();
    // Runs a hand-off on the UI thread and waits. False when the worker must
    // leave (terminating) or the picture it worked on is gone.
    bool HandOff(Handoff kind);
    void HandOffInGuess(Handoff kind);
    void CheckPauseInGuess();

    // TGuessHost
    bool Terminated() override;
    uint8_t ComputePoint(int x, int y) override;
    void SetLinePoint(int pos, uint8_t index) override;
    void PaintRowSegment(const TGuessRect& segment) override;
    void PaintColumnSegment(const TGuessRect& segment) override;
    void FillPaintRect(const TGuessRect& block, uint8_t index) override;
    void AddProgress(int64_t points) override;
    void CountFilled(int64_t area, uint8_t index, int lastEscapeIter) override;
    int LastEscapeIter() override;

    TDSMandel& View;
    WorkerGate& Gate;
    std::thread Worker;
    std::atomic<int> NativeId{0};
    std::atomic<int> Priority{3};

    // Valid from one park or hand-off to the next.
    KernelParams Params;
    int Mode = 0;
    uint64_t Generation = 0;
    int64_t ProgressCount = 0;
};
