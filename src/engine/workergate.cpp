/*
 * Coordinates the UI thread and the worker threads for one picture at a time. The UI thread parks
 * the workers, loads a picture's rows or guessing rectangles, and resumes them. Workers take units
 * under the mutex, then complete or return them, and hand finished work over as batches that the
 * UI thread takes in order. A count of outstanding units falls only when a batch is pushed, so it
 * marks the batch that finishes the picture. Pending rectangles are measured by their outline,
 * which sizes the units and decides when a large outline is split among workers.
 */
#include "workergate.h"

#include <algorithm>

namespace {
// Negative sides count as zero. A 10 x 4 rectangle gives 2 x (10 + 4) = 28 points.
int64_t OutlineOf(const TGuessRect& r) {
    return 2 * (int64_t(std::max(r.Width(), 0)) + std::max(r.Height(), 0));
}
int64_t OutlineOf(const TGuessTask& t) {
    // A shared part counts only its own points From..To, not the whole rectangle's outline.
    return t.Shared ? t.To - t.From : OutlineOf(t.Rect);
}
// The smallest unit worth handing out; an outline of twice as many points is
// shared among waiting workers rather than left to one.
constexpr int64_t kMinUnitPoints = 256;
} // namespace

void TPaintBatch::AddCounters(const KernelCounters& c) {
    Counters += c;
}

void TPaintBatch::NoteEscape(uint64_t key, int32_t iter) {
    // The >= lets a later escape with an equal key replace the earlier one, so the batch keeps the
    // escape of the highest key.
    if (!HasEscape || key >= EscapeKey) {
        HasEscape = true;
        EscapeKey = key;
        EscapeIter = iter;
    }
}

void WorkerGate::Park() {
    std::unique_lock lock(m);
    runAllowed = false;
    abort.Set(true);
    // Waits until busy is zero, meaning every started worker sits in cv.wait or has exited.
    idle.wait(lock, [this] { return busy == 0; });
}

void WorkerGate::Resume(const TWorkParams& p) {
    std::lock_guard lock(m);
    params = p;
    runAllowed = true;
    abort.Set(false);
    cv.notify_all();
}

void WorkerGate::Terminate() {
    std::lock_guard lock(m);
    terminate.store(true, std::memory_order_relaxed);
    runAllowed = false;
    abort.Set(true);
    cv.notify_all();
}

void WorkerGate::Reopen() {
    std::lock_guard lock(m);
    terminate.store(false, std::memory_order_relaxed);
}

bool WorkerGate::LoadPicture(uint64_t generation, std::vector<int> rows,
                             std::vector<TGuessTask> tasks, int64_t points,
                             int64_t progressAlready) {
    bool complete = false;
    {
        std::lock_guard lock(m);
        // Batches still waiting belong to pictures no longer computed.
        batches.clear();
        pictureGeneration = generation;
        pendingRows.assign(rows.begin(), rows.end());
        pendingTasks.assign(tasks.begin(), tasks.end());
        pendingOutline = 0;
        for (const TGuessTask& t : pendingTasks) {
            pendingOutline += OutlineOf(t);
        }
        outstanding = static_cast<int64_t>(pendingRows.size() + pendingTasks.size());
        // Clamped to 1 so the percentage never divides by zero.
        totalPoints = std::max<int64_t>(points, 1);
        progress = progressAlready;
        percent = static_cast<int>(progress * 100 / totalPoints);
        pictureDone = false;
        if (outstanding == 0) {
            // Nothing to compute: the picture is complete as it stands.
            auto batch = std::make_unique<TPaintBatch>();
            batch->Generation = generation;
            // This empty batch has 0 units, so outstanding stays 0 and PushLocked marks it Last.
            PushLocked(batch);
            complete = true;
        }
    }
    // Uses its own mutex, taken after m is released, so the new picture's reports start again
    // above zero.
    std::lock_guard lock(percentMutex);
    reportedPercent = 0;
    return complete;
}

bool WorkerGate::HasPicture(uint64_t generation) const {
    std::lock_guard lock(m);
    return pictureGeneration == generation;
}

std::deque<std::unique_ptr<TPaintBatch>> WorkerGate::TakeBatches() {
    std::lock_guard lock(m);
    // Lets the next push ask for a new UI call.
    uiCalled = false;
    return std::exchange(batches, {});
}

void WorkerGate::WorkerStarted() {
    std::lock_guard lock(m);
    ++busy;
    ++running;
}

bool WorkerGate::PushLocked(std::unique_ptr<TPaintBatch>& batch) {
    // Units is the number of rows and rectangles this batch finished.
    outstanding -= batch->Units;
    batch->Percent = percent;
    // The generation check keeps a stale batch from finishing the current picture, and pictureDone
    // lets only one batch be Last.
    if (outstanding == 0 && batch->Generation == pictureGeneration && !pictureDone) {
        batch->Last = true;
        pictureDone = true;
    }
    batches.push_back(std::move(batch));
    // The worker goes on filling a fresh batch of the current generation.
    batch = std::make_unique<TPaintBatch>();
    batch->Generation = params.Generation;
    // Only the first push since TakeBatches asks for a call, so the UI thread gets one call for
    // any number of batches.
    const bool call = !uiCalled;
    uiCalled = true;
    return call;
}

bool WorkerGate::PushBatch(std::unique_ptr<TPaintBatch>& batch) {
    std::lock_guard lock(m);
    return PushLocked(batch);
}

WorkerGate::Take WorkerGate::TakeWork(std::unique_ptr<TPaintBatch>& batch, TWorkUnit& unit,
                                      TWorkParams& workParams) {
    std::unique_lock lock(m);
    unit.Rows.clear();
    unit.Tasks.clear();
    for (;;) {
        if (terminate.load(std::memory_order_relaxed)) {
            return Take::Terminate;
        }
        const bool current = params.Generation == pictureGeneration && !pictureDone;
        if (runAllowed && current && (!pendingRows.empty() || !pendingTasks.empty())) {
            break;
        }
        // Nothing to do for now: what is done goes to the UI thread first.
        if (batch->Units > 0 && PushLocked(batch)) {
            return Take::Post;
        }
        // Only Park waits for workers to go idle: waking the other workers
        // here would have idle workers wake each other for ever.
        if (--busy == 0) {
            idle.notify_all();
        }
        // Wakeups may be spurious or meant for others; the loop checks every condition again.
        cv.wait(lock);
        ++busy;
    }

    // Large enough units for the vector kernels, small enough that every
    // worker gets a share.
    const int workers = std::max(running, 1);
    if (!pendingRows.empty()) {
        const int width = std::max(params.Params.ImageWidth, 1);
        // This is the ceiling of rows / (2 x workers); for example, 100 rows and 4 workers give
        // 107 / 8 = 13.
        const int fair = static_cast<int>((pendingRows.size() + 2 * workers - 1) / (2 * workers));
        // At width 640, 2048 / 640 = 3, and min(3, 13) = 3 rows.
        const int take = std::clamp(std::min(2048 / width, fair), 1, 16);
        for (int i = 0; i < take && !pendingRows.empty(); ++i) {
            unit.Rows.push_back(pendingRows.front());
            pendingRows.pop_front();
        }
    } else {
        // For example, an outline of 100000 with 4 workers gives 12500, inside 256..16384.
        const int64_t target =
            std::clamp<int64_t>(pendingOutline / (2 * workers), kMinUnitPoints, int64_t(16384));
        int64_t taken = 0;
        // At least one task is always taken, even one larger than the target.
        while (!pendingTasks.empty() && (taken == 0 || taken < target)) {
            const TGuessTask& front = pendingTasks.front();
            // Splits only with several workers, for an unshared rectangle with GuessHasInside true
            // and an outline of at least twice the target.
            if (workers > 1 && !front.Shared && GuessHasInside(front.Rect) &&
                OutlineOf(front.Rect) >= 2 * target && SplitFrontTask(target)) {
                // One worker would have computed it while the others waited.
                cv.notify_all();
            }
            TGuessTask t = std::move(pendingTasks.front());
            pendingTasks.pop_front();
            const int64_t outline = OutlineOf(t);
            pendingOutline -= outline;
            taken += outline;
            unit.Tasks.push_back(std::move(t));
        }
    }
    workParams = params;
    if (batch->Generation != params.Generation) {
        // A batch of an older picture holds no finished units (they were
        // handed over before the workers parked), so it is simply replaced.
        batch = std::make_unique<TPaintBatch>();
        batch->Generation = params.Generation;
    }
    return Take::Work;
}

bool WorkerGate::SplitFrontTask(int64_t partPoints) {
    TGuessSegment segments[4];
    const int count = GuessSegments(pendingTasks.front().Rect, segments);
    int points = 0;
    for (int s = 0; s < count; ++s) {
        points += segments[s].Length();
    }
    // Parts of at least partPoints each, so that a unit takes one part.
    const int parts = static_cast<int>(points / partPoints);
    // For example, 1000 points and partPoints 256 give 3 parts; 400 points give 1, and nothing is
    // split.
    if (parts < 2) {
        return false;
    }
    const TGuessTask whole = pendingTasks.front();
    pendingTasks.pop_front();
    auto shared = std::make_shared<TSharedOutline>(points);
    pendingOutline -= OutlineOf(whole.Rect);
    // Pushing from the last part to the first leaves the parts in outline order at the front: 1000
    // points in 3 parts become 0..333, 333..666 and 666..1000.
    for (int k = parts - 1; k >= 0; --k) {
        TGuessTask part = whole;
        part.Shared = shared;
        part.From = static_cast<int>(int64_t(points) * k / parts);
        part.To = static_cast<int>(int64_t(points) * (k + 1) / parts);
        pendingOutline += part.To - part.From;
        pendingTasks.push_front(std::move(part));
    }
    // The whole rectangle was one outstanding unit; each part is now one.
    outstanding += parts - 1;
    return true;
}

void WorkerGate::ReturnWork(TWorkUnit&& unit) {
    std::lock_guard lock(m);
    // Reverse order with push_front puts the items back at the front in their original order, so
    // they are taken next.
    for (auto it = unit.Rows.rbegin(); it != unit.Rows.rend(); ++it) {
        pendingRows.push_front(*it);
    }
    for (auto it = unit.Tasks.rbegin(); it != unit.Tasks.rend(); ++it) {
        pendingOutline += OutlineOf(*it);
        pendingTasks.push_front(std::move(*it));
    }
    unit.Rows.clear();
    unit.Tasks.clear();
}

int WorkerGate::CompleteWork(std::vector<TGuessTask>&& children, int64_t points) {
    std::lock_guard lock(m);
    for (const TGuessTask& t : children) {
        pendingOutline += OutlineOf(t);
        pendingTasks.push_back(t);
    }
    // Children raise outstanding, so the picture cannot be complete before they are done.
    outstanding += static_cast<int64_t>(children.size());
    if (!children.empty()) {
        cv.notify_all();
    }
    children.clear();
    progress += points;
    // For example, a progress of 4999 of 10000 points gives 49; a value is returned only when it
    // rises.
    const int p = static_cast<int>(progress * 100 / totalPoints);
    if (p > percent) {
        percent = p;
        return p;
    }
    return -1;
}

void WorkerGate::WorkerExited() {
    std::lock_guard lock(m);
    --running;
    // An exiting worker no longer counts as busy, so Park does not wait for it.
    if (--busy == 0) {
        idle.notify_all();
    }
}
