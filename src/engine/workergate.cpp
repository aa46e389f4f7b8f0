#include "workergate.h"

void WorkerGate::Park() {
    std::unique_lock lock(m);
    runAllowed = false;
    pauseRequested.store(true, std::memory_order_relaxed);
    cv.notify_all();
    // A hand-off already finished does not count: the worker is about to
    // leave it and run again, so wait until it parks or waits in a new one.
    cv.wait(lock, [this] { return parked || (inHandoff && !handoffDone) || exited; });
}

void WorkerGate::Resume() {
    std::lock_guard lock(m);
    runAllowed = true;
    pauseRequested.store(false, std::memory_order_relaxed);
    cv.notify_all();
}

void WorkerGate::Terminate() {
    std::lock_guard lock(m);
    terminate.store(true, std::memory_order_relaxed);
    pauseRequested.store(true, std::memory_order_relaxed);
    cv.notify_all();
}

bool WorkerGate::IsRunAllowed() {
    std::lock_guard lock(m);
    return runAllowed;
}

bool WorkerGate::TakeHandoff(int* kind, uint64_t* generation) {
    std::lock_guard lock(m);
    if (!handoffPending) {
        return false;
    }
    handoffPending = false;
    *kind = pendingKind;
    *generation = pendingGeneration;
    return true;
}

void WorkerGate::FinishHandoff() {
    std::lock_guard lock(m);
    handoffDone = true;
    cv.notify_all();
}

bool WorkerGate::WaitForNextHandoff(std::chrono::microseconds wait) {
    std::unique_lock lock(m);
    uiWaiting = true;
    const bool came = cv.wait_for(lock, wait, [this] {
        return handoffPending || parked || exited || terminate.load(std::memory_order_relaxed);
    });
    uiWaiting = false;
    return came && handoffPending;
}

bool WorkerGate::WaitRunnable() {
    std::unique_lock lock(m);
    if (!runAllowed && !terminate.load(std::memory_order_relaxed)) {
        parked = true;
        cv.notify_all();
        cv.wait(lock, [this] { return runAllowed || terminate.load(std::memory_order_relaxed); });
        parked = false;
    }
    return !terminate.load(std::memory_order_relaxed);
}

bool WorkerGate::BeginHandoff(int kind, uint64_t generation) {
    std::lock_guard lock(m);
    pendingKind = kind;
    pendingGeneration = generation;
    handoffPending = true;
    handoffDone = false;
    inHandoff = true;
    cv.notify_all();
    return !uiWaiting;
}

bool WorkerGate::WaitHandoff() {
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return handoffDone || terminate.load(std::memory_order_relaxed); });
    inHandoff = false;
    handoffPending = false;
    return !terminate.load(std::memory_order_relaxed);
}

void WorkerGate::WorkerExited() {
    std::lock_guard lock(m);
    exited = true;
    parked = false;
    cv.notify_all();
}
