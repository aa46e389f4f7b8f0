#include "kernels_simd.h"

#include "kernels_simd_lanes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

TKernelIsa DetectIsa() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) {
        return TKernelIsa::Avx512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return TKernelIsa::Avx2;
    }
#endif
    return TKernelIsa::Scalar;
}

TKernelIsa Best() {
    static const TKernelIsa best = DetectIsa();
    return best;
}

std::atomic<int> forcedIsa{-1};

// The counter updates of the scalar kernels, applied afterwards in index
// order so that the counters (LastEscapeIter in particular) come out the same.
using KernelCount::Escaped;
using KernelCount::Exhausted;
using KernelCount::Looped;

// One call of the scalar kernel per point, its counters merged in order.
bool ComputeScalar(TdsComputeMode mode, const KernelParams& p, const int* xs, const int* ys, int n,
                   uint8_t* out, int32_t* iterations, KernelCounters& s,
                   const TKernelAbort* abort) {
    for (int i = 0; i < n; ++i) {
        KernelCounters t;
        if (!ComputeWithModeAbortable(mode, p, xs[i], ys[i], t, abort, &out[i])) {
            return false;
        }
        iterations[i] = t.OutsideCount ? t.LastEscapeIter
                        : t.LoopCount  ? kIterationsLooped
                                       : kIterationsExhausted;
        s += t;
        if (t.OutsideCount) {
            s.LastEscapeIter = t.LastEscapeIter;
        }
    }
    return true;
}

// Per-thread buffers for the points handed to the lanes, kept between calls.
struct Scratch {
    std::vector<double> cx, cy;
    std::vector<int> target;
    std::vector<int> redo; // points to compute again with every cycle check
};

} // namespace

TKernelIsa BestKernelIsa() {
    return Best();
}

void ForceKernelIsa(TKernelIsa isa) {
    const TKernelIsa best = Best();
    forcedIsa.store(static_cast<int>(static_cast<int>(isa) > static_cast<int>(best) ? best : isa),
                    std::memory_order_relaxed);
}

TKernelIsa ActiveKernelIsa() {
    const int forced = forcedIsa.load(std::memory_order_relaxed);
    return forced < 0 ? Best() : static_cast<TKernelIsa>(forced);
}

bool ComputeBatch(TdsComputeMode mode, const KernelParams& p, const int* xs, const int* ys, int n,
                  uint8_t* out, int32_t* iterations, KernelCounters& s, const TKernelAbort* abort) {
    const TKernelIsa isa = ActiveKernelIsa();
    const bool fixedPoint = mode == cmInteger;
    if (n <= 0) {
        return true;
    }
    if (isa == TKernelIsa::Scalar || (mode != cmInteger && mode != cmDouble) || p.MaxIter <= 0) {
        return ComputeScalar(mode, p, xs, ys, n, out, iterations, s, abort);
    }

    // c is mapped exactly as the scalar kernels map it. In fixed point, a c
    // without a 32-bit form escapes at once and never enters a lane; the
    // others carry their fixed-point value as an integer-valued double.
    thread_local Scratch scratch;
    scratch.cx.resize(static_cast<size_t>(n));
    scratch.cy.resize(static_cast<size_t>(n));
    scratch.target.resize(static_cast<size_t>(n));
    int lanes = 0;
    for (int i = 0; i < n; ++i) {
        double cx = static_cast<double>(PixelToCx(p, xs[i]));
        double cy = static_cast<double>(PixelToCy(p, ys[i]));
        if (fixedPoint) {
            int32_t fx = 0, fy = 0;
            if (!FixedPointOf(cx, cy, fx, fy)) {
                iterations[i] = 1;
                continue;
            }
            cx = fx;
            cy = fy;
        }
        scratch.cx[lanes] = cx;
        scratch.cy[lanes] = cy;
        scratch.target[lanes] = i;
        ++lanes;
    }

    SimdJob job;
    job.cx = scratch.cx.data();
    job.cy = scratch.cy.data();
    job.target = scratch.target.data();
    job.result = iterations;
    job.n = lanes;
    job.maxIter = p.MaxIter;
    job.fixedPoint = fixedPoint;
    job.abortFlag = abort != nullptr ? &abort->Flag : nullptr;
    scratch.redo.resize(static_cast<size_t>(lanes));
    int redoCount = 0;
    job.redo = scratch.redo.data();
    job.redoCount = &redoCount;
    const auto run = isa == TKernelIsa::Avx512 ? RunLanesAvx512 : RunLanesAvx2;
    if (!run(job)) {
        return false;
    }
    if (redoCount > 0) {
        // The job's own slots are free now: the points to do again move to
        // the front, in index order so that none is overwritten before it moves.
        std::sort(scratch.redo.begin(), scratch.redo.begin() + redoCount);
        for (int k = 0; k < redoCount; ++k) {
            const int from = scratch.redo[k];
            scratch.cx[k] = scratch.cx[from];
            scratch.cy[k] = scratch.cy[from];
            scratch.target[k] = scratch.target[from];
        }
        job.n = redoCount;
        job.redo = nullptr;
        job.redoCount = nullptr;
        if (!run(job)) {
            return false;
        }
    }

    for (int i = 0; i < n; ++i) {
        const int32_t code = iterations[i];
        if (code > 0) {
            out[i] = Escaped(code, p, s, !fixedPoint);
        } else if (code < 0) {
            out[i] = Looped(-code, s);
            iterations[i] = kIterationsLooped;
        } else {
            out[i] = Exhausted(p, s);
        }
    }
    return true;
}
