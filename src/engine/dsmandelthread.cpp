#include "dsmandelthread.h"

#include "dsmandel.h"
#include "kernels_simd.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <climits>

#if defined(__linux__)
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {
int NiceFor(int priority) {
    static const int table[] = {19, 10, 5, 0, -5, -10, -20};
    return (priority >= 0 && priority < 7) ? table[priority] : 0;
}

// A batch goes to the UI thread when it holds this much, or has waited this
// long: often enough for a picture that grows smoothly, rarely enough that
// the round trips cost nothing next to the computing.
constexpr size_t kBatchIndices = 64 * 1024;
constexpr auto kBatchAge = std::chrono::milliseconds(15);

// Each level of the guessing recursion takes three bits of a key, from the
// top: the keys then order rectangles as the recursion visits them.
constexpr int kKeyTop = 61;
uint64_t ChildKey(const TGuessTask& parent, int child) {
    const int shift = kKeyTop - 3 * (parent.Depth + 1);
    return shift >= 0 ? parent.Key | (uint64_t(child + 1) << shift) : parent.Key;
}

// Calls f(column, piece) for the pieces of the task's segments that it
// computes: all of them, or those within a shared outline's part.
template <class F> void ForOutlinePieces(const TGuessTask& t, F f) {
    TGuessSegment segments[4];
    const int count = GuessSegments(t.Rect, segments);
    const int from = t.Shared ? t.From : 0;
    const int to = t.Shared ? t.To : INT_MAX;
    int base = 0;
    for (int s = 0; s < count; ++s) {
        const TGuessSegment& seg = segments[s];
        const int length = seg.Length();
        const int lo = std::max(from, base) - base;
        const int hi = std::min<int64_t>(to, int64_t(base) + length) - base;
        if (lo < hi) {
            TGuessRect piece = seg.Rect;
            if (seg.Column) {
                piece.Top = seg.Rect.Top + lo;
                piece.Bottom = seg.Rect.Top + hi - 1;
            } else {
                piece.Left = seg.Rect.Left + lo;
                piece.Right = seg.Rect.Left + hi - 1;
            }
            f(seg.Column, piece);
        }
        base += length;
    }
}
} // namespace

TDSMandelThread::TDSMandelThread(TDSMandel& view, WorkerGate& gate) : View(view), Gate(gate) {}

TDSMandelThread::~TDSMandelThread() {
    Join();
}

void TDSMandelThread::Launch() {
    // Counted before it runs, so that a Park that follows waits for it.
    Gate.WorkerStarted();
    Worker = std::thread([this] { Execute(); });
}

void TDSMandelThread::Join() {
    if (Worker.joinable()) {
        Worker.join();
    }
}

void TDSMandelThread::ApplyPriority(int priority) {
    Priority = priority;
#if defined(__linux__)
    // Threads have their own nice value on Linux. Raising the priority needs
    // privileges; without them the thread simply keeps its current one.
    if (const int id = NativeId.load(); id != 0) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(id), NiceFor(priority));
    }
#endif
}

void TDSMandelThread::Post() {
    TDSMandel* view = &View;
    QMetaObject::invokeMethod(
        view, [view] { view->ProcessHandoff(); }, Qt::QueuedConnection);
}

void TDSMandelThread::Execute() {
#if defined(__linux__)
    // Named for the system's tools (top -H, perf, debuggers).
    pthread_setname_np(pthread_self(), "mandel-worker");
    NativeId = static_cast<int>(syscall(SYS_gettid));
    if (Priority != 3) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(NativeId.load()), NiceFor(Priority));
    }
#endif
    Batch = std::make_unique<TPaintBatch>();
    TWorkUnit unit;
    TWorkParams wp;
    auto lastPush = std::chrono::steady_clock::now();
    for (;;) {
        const WorkerGate::Take take = Gate.TakeWork(Batch, unit, wp);
        if (take == WorkerGate::Take::Post) {
            Post();
            lastPush = std::chrono::steady_clock::now();
            continue;
        }
        if (take == WorkerGate::Take::Terminate) {
            break;
        }
        // A palette change while computing applies from the next unit on.
        wp.Params.ColorCount = View.ColorCount.load(std::memory_order_relaxed);
        Children.clear();
        UnitPoints = 0;
        const bool done = unit.Rows.empty() ? GuessTasks(unit, wp) : ScanRows(unit, wp);
        if (!done) {
            Gate.ReturnWork(std::move(unit));
            continue;
        }
        Batch->Units += unit.Items();
        const int percent = Gate.CompleteWork(std::move(Children), UnitPoints);
        if (percent >= 0) {
            Gate.ReportPercent(percent, [this](int p) { emit View.OnPercentChange(p); });
        }
        const auto now = std::chrono::steady_clock::now();
        if (Batch->Indices.size() >= kBatchIndices || now - lastPush >= kBatchAge) {
            if (Gate.PushBatch(Batch)) {
                Post();
            }
            lastPush = now;
        }
    }
    Gate.WorkerExited();
}

bool TDSMandelThread::ComputePoints(const TWorkParams& wp) {
    const TKeptPixels* kept = wp.KeptPixels.get();
    if (kept == nullptr) {
        return ComputeAll(wp);
    }
    // The points an earlier picture has are taken from it; the others are
    // computed in one batch, as if alone.
    const size_t n = Xs.size();
    KeptFrom.assign(n, -1);
    size_t taken = 0;
    for (size_t i = 0; i < n; ++i) {
        KeptFrom[i] = kept->At(Xs[i], Ys[i]);
        taken += KeptFrom[i] >= 0;
    }
    if (taken == 0) {
        return ComputeAll(wp);
    }
    AllXs.swap(Xs);
    AllYs.swap(Ys);
    Xs.clear();
    Ys.clear();
    for (size_t i = 0; i < n; ++i) {
        if (KeptFrom[i] < 0) {
            Xs.push_back(AllXs[i]);
            Ys.push_back(AllYs[i]);
        }
    }
    const bool done = ComputeAll(wp);
    // Back into the points' order, the taken ones between.
    PartOut.swap(Out);
    PartIterations.swap(Iterations);
    PartContinuous.swap(Continuous);
    const std::vector<uint8_t>& out = PartOut;
    const std::vector<int32_t>& iterations = PartIterations;
    const std::vector<double>& continuous = PartContinuous;
    Xs.swap(AllXs);
    Ys.swap(AllYs);
    if (!done) {
        return false;
    }
    Out.resize(n);
    Iterations.resize(n);
    if (wp.Smooth) {
        Continuous.resize(n);
    }
    const TPictureData& source = kept->Source();
    const bool countsSlow = wp.Mode != cmInteger;
    KernelCounters figures;
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        if (KeptFrom[i] < 0) {
            Out[i] = out[next];
            Iterations[i] = iterations[next];
            if (wp.Smooth) {
                Continuous[i] = continuous[next];
            }
            ++next;
            continue;
        }
        const size_t from = size_t(KeptFrom[i]);
        Iterations[i] = source.Count[from];
        Out[i] = KernelCount::Known(Iterations[i], wp.Params, figures, countsSlow);
        if (wp.Smooth) {
            Continuous[i] = source.Smooth[from];
        }
    }
    Batch->AddCounters(figures);
    Batch->Guessed += static_cast<int64_t>(taken);
    return true;
}

bool TDSMandelThread::ComputeAll(const TWorkParams& wp) {
    Out.resize(Xs.size());
    Iterations.resize(Xs.size());
    Continuous.resize(wp.Smooth ? Xs.size() : 0);
    if (Xs.empty()) {
        // Nothing to compute (all taken from an earlier picture): no
        // reference is needed either.
        return true;
    }
    KernelCounters counters;
    if (wp.Mode == cmPerturbation) {
        // The first worker here computes the reference; the others wait for
        // it. A stop gives the unit back like any other point under way.
        const std::shared_ptr<const TReferenceOrbit> orbit = wp.Reference->Get(&Gate.Abort());
        if (!orbit) {
            return false;
        }
        // A nucleus' orbit lies a little away from the point the map was
        // made for.
        TPerturbationMap map = wp.Map;
        const FloatExpComplex& shift = orbit->Shift();
        if (!shift.X.IsZero() || !shift.Y.IsZero()) {
            map.OffsetX = map.OffsetX - shift.X;
            map.OffsetY = map.OffsetY - shift.Y;
            map.DcMax = map.DcMax + Sqrt(shift.Norm());
        }
        TPerturbationAids aids;
        std::shared_ptr<const TBlaTable> bla;
        std::shared_ptr<const TBlaTableExtended> blaExtended;
        if (map.Fast) {
            if (map.ExtendedRange) {
                blaExtended = wp.Reference->BlaExtended(map.DcMax);
            } else {
                bla = wp.Reference->Bla(map.DcMax.ToDouble());
            }
            aids.Bla = bla.get();
            aids.BlaExtended = blaExtended.get();
            aids.InteriorDetection = true;
        }
        // The continuous values come from z at the escape, with the counts.
        if (wp.Smooth) {
            Continuous.resize(Xs.size());
        }
        if (!PerturbationBatch(*orbit, map, wp.Params, Xs.data(), Ys.data(),
                               static_cast<int>(Xs.size()), Out.data(), Iterations.data(), counters,
                               &Gate.Abort(), aids, wp.Smooth ? Continuous.data() : nullptr)) {
            return false;
        }
    } else if (!ComputeBatch(wp.Mode, wp.Params, Xs.data(), Ys.data(), static_cast<int>(Xs.size()),
                             Out.data(), Iterations.data(), counters, &Gate.Abort())) {
        return false;
    }
    if (wp.Smooth && wp.Mode != cmPerturbation && !ComputeContinuous(wp)) {
        return false;
    }
    Batch->AddCounters(counters);
    return true;
}

bool TDSMandelThread::ComputeContinuous(const TWorkParams& wp) {
    const size_t n = Xs.size();
    Continuous.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (Iterations[i] <= 0) {
            Continuous[i] = -1;
        } else {
            // Each point follows its orbit again up to its count: a stop
            // must not wait for a whole batch of them.
            if (i % 64 == 0 && Gate.Abort().IsSet()) {
                return false;
            }
            Continuous[i] = ContinuousEscape(wp.Mode, wp.Params, Xs[i], Ys[i], Iterations[i]);
        }
    }
    return true;
}

bool TDSMandelThread::ScanRows(const TWorkUnit& unit, const TWorkParams& wp) {
    const int w = wp.Params.ImageWidth;
    Xs.clear();
    Ys.clear();
    for (const int y : unit.Rows) {
        for (int x = 0; x < w; ++x) {
            if (!PointInRect(x, y, wp.Kept)) {
                Xs.push_back(x);
                Ys.push_back(y);
            }
        }
    }
    if (!ComputePoints(wp)) {
        return false;
    }
    TPaintBatch& b = *Batch;
    int i = 0;
    for (const int y : unit.Rows) {
        TPaintOp op;
        op.Op = TPaintOp::Row;
        op.SkipKept = true;
        op.Rect = {0, y, w - 1, y};
        op.Offset = static_cast<int>(b.Indices.size());
        b.Indices.resize(b.Indices.size() + static_cast<size_t>(w), 0);
        uint8_t* row = b.Indices.data() + op.Offset;
        b.Counts.resize(b.Indices.size(), kIterationsExhausted);
        int32_t* counts = b.Counts.data() + op.Offset;
        double* smooth = nullptr;
        if (wp.Smooth) {
            b.Smooth.resize(b.Indices.size(), -1);
            smooth = b.Smooth.data() + op.Offset;
        }
        int lastEscape = -1;
        for (; i < static_cast<int>(Ys.size()) && Ys[i] == y; ++i) {
            row[Xs[i]] = Out[i];
            counts[Xs[i]] = Iterations[i];
            if (smooth != nullptr) {
                smooth[Xs[i]] = Continuous[i];
            }
            if (Iterations[i] > 0) {
                lastEscape = Iterations[i];
            }
        }
        if (lastEscape >= 0) {
            b.NoteEscape(static_cast<uint64_t>(y), lastEscape);
        }
        b.Ops.push_back(op);
        UnitPoints += w;
    }
    return true;
}

bool TDSMandelThread::GuessTasks(const TWorkUnit& unit, const TWorkParams& wp) {
    // Every outline of the unit in one batch, so that the vector lanes stay
    // full; then each rectangle is filled or split as the recursion would.
    Xs.clear();
    Ys.clear();
    for (const TGuessTask& t : unit.Tasks) {
        ForOutlinePieces(t, [&](bool, const TGuessRect& r) {
            for (int y = r.Top; y <= r.Bottom; ++y) {
                for (int x = r.Left; x <= r.Right; ++x) {
                    Xs.push_back(x);
                    Ys.push_back(y);
                }
            }
        });
    }
    if (!ComputePoints(wp)) {
        return false;
    }
    TPaintBatch& b = *Batch;
    int i = 0;
    for (const TGuessTask& t : unit.Tasks) {
        const int first = i;
        ForOutlinePieces(t, [&](bool column, const TGuessRect& r) {
            const int length = column ? r.Height() : r.Width();
            TPaintOp op;
            op.Op = column ? TPaintOp::Column : TPaintOp::Row;
            op.Rect = r;
            op.Offset = static_cast<int>(b.Indices.size());
            b.Indices.insert(b.Indices.end(), Out.begin() + i, Out.begin() + i + length);
            b.Counts.resize(static_cast<size_t>(op.Offset), kIterationsExhausted);
            b.Counts.insert(b.Counts.end(), Iterations.begin() + i,
                            Iterations.begin() + i + length);
            if (wp.Smooth) {
                b.Smooth.resize(static_cast<size_t>(op.Offset), -1);
                b.Smooth.insert(b.Smooth.end(), Continuous.begin() + i,
                                Continuous.begin() + i + length);
            }
            b.Ops.push_back(op);
            i += length;
        });
        const int count = i - first;
        UnitPoints += count;
        if (!t.Shared) {
            Decide(t, Out.data() + first, Iterations.data() + first, count, wp);
            continue;
        }
        TSharedOutline& shared = *t.Shared;
        std::copy(Out.begin() + first, Out.begin() + i, shared.Index.begin() + t.From);
        std::copy(Iterations.begin() + first, Iterations.begin() + i,
                  shared.Iterations.begin() + t.From);
        if (shared.Remaining.fetch_sub(count, std::memory_order_acq_rel) == count) {
            Decide(t, shared.Index.data(), shared.Iterations.data(),
                   static_cast<int>(shared.Index.size()), wp);
        }
    }
    return true;
}

void TDSMandelThread::Decide(const TGuessTask& t, const uint8_t* index, const int32_t* iterations,
                             int count, const TWorkParams& wp) {
    TPaintBatch& b = *Batch;
    for (int k = count - 1; k >= 0; --k) {
        if (iterations[k] > 0) {
            b.NoteEscape(t.Key, iterations[k]);
            break;
        }
    }
    if (!GuessHasInside(t.Rect)) {
        return;
    }
    const uint8_t last = index[count - 1];
    // Smooth colours vary within a count: only blocks inside the set are
    // filled; the others are split down to their points.
    const bool uniform = (!wp.Smooth || last == 0) &&
                         std::all_of(index, index + count, [&](uint8_t v) { return v == last; });
    if (uniform) {
        const TGuessRect inside = GuessInside(t.Rect);
        const int64_t area = int64_t(inside.Width()) * inside.Height();
        b.Guessed += area;
        if (last != 0) {
            // The outline's last point escaped: its count stands for the
            // block, as the last escape does on one thread.
            b.Counters.OutsideCount += static_cast<int32_t>(area);
            if (iterations[count - 1] >= wp.Params.HighIterThreshold) {
                b.Counters.HighIterCount += static_cast<int32_t>(area);
            }
        }
        TPaintOp op;
        op.Op = TPaintOp::Fill;
        op.Index = last;
        // Like the colour, the count of the outline's last point.
        op.Count = iterations[count - 1];
        op.Rect = inside;
        b.Ops.push_back(op);
        UnitPoints += area;
    } else {
        TGuessRect parts[4];
        GuessSplit(t.Rect, parts);
        for (int k = 0; k < 4; ++k) {
            if (parts[k].Width() > 0 && parts[k].Height() > 0) {
                TGuessTask& child = Children.emplace_back();
                child.Rect = parts[k];
                child.Key = ChildKey(t, k);
                child.Depth = t.Depth + 1;
            }
        }
    }
}
