#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The one place where the UI thread and the worker meet.
//
// Guarantee: when Park() returns, the worker is not in the middle of a point:
// it is parked, or it is waiting inside a hand-off to the UI thread. The UI
// thread may then change anything the worker reads. Park() also returns at
// once when called from inside a hand-off (the worker is waiting in it), which
// is what lets the end-of-picture handler stop, zoom and restart the view.
//
// A hand-off carries no data through the toolkit's event queue: the worker
// records what it wants under the mutex and posts a bare "run the pending
// hand-off" call; the UI side takes the mutex before it reads anything. Every
// transfer of data is therefore ordered by this mutex (visible to the thread
// sanitizer, unlike the toolkit's own blocking calls).
class WorkerGate {
public:
    // --- UI thread ---
    void Park();
    void Resume();
    void Terminate();
    bool IsRunAllowed();

    // Takes the pending hand-off, if any. Returns false when there is none
    // (it was abandoned because the worker is terminating).
    bool TakeHandoff(int* kind, uint64_t* generation);
    // Marks the hand-off taken by TakeHandoff as done and wakes the worker.
    void FinishHandoff();
    // Waits up to `wait` for the worker's next hand-off, so that a stream of
    // small hand-offs (the segments of rectangle guessing) runs without a
    // trip through the event loop for each. False when none came, or the
    // worker parked or is leaving.
    bool WaitForNextHandoff(std::chrono::microseconds wait);

    // --- worker thread ---
    // Cheap test between points.
    bool PauseRequested() const { return pauseRequested.load(std::memory_order_relaxed); }
    bool Terminated() const { return terminate.load(std::memory_order_relaxed); }
    // Parks while running is not allowed. False when asked to terminate.
    bool WaitRunnable();
    // Records the hand-off. True when the caller must post the call to the
    // UI thread (false: the UI thread is already waiting for it). Then
    // WaitHandoff, which is false when asked to terminate while waiting.
    bool BeginHandoff(int kind, uint64_t generation);
    bool WaitHandoff();
    void WorkerExited();

private:
    std::mutex m;
    std::condition_variable cv;
    bool runAllowed = false;
    bool parked = false;
    bool inHandoff = false;
    bool handoffPending = false;
    bool handoffDone = false;
    bool exited = false;
    bool uiWaiting = false;
    int pendingKind = 0;
    uint64_t pendingGeneration = 0;
    std::atomic<bool> pauseRequested{true};
    std::atomic<bool> terminate{false};
};
