#pragma once

#include "dstypes.h"
#include "kernelbounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The iteration kernels: plain functions over plain data, no Qt, no
// allocation. Compiled with floating-point contraction off so that every
// double operation is rounded on its own and pictures match on every machine.

struct KernelParams {
    Extended XMin = 0, XMax = 0, YMin = 0, YMax = 0;
    int ImageWidth = 2, ImageHeight = 2;
    int MaxIter = 255;
    int ColorCount = 255;
    int HighIterThreshold = 216;
    // Where the pixels lie on a grid of GridWidth x GridHeight points spread
    // over the bounds above (0 x 0: the picture's own size): pixel (x, y)
    // is at grid position ((OriginX + x Num) / Den, (OriginY + y Num) / Den).
    // A fresh view is the identity (0, 0, 1, 1); a tile of a larger picture
    // has its own origin; a view that was moved or zoomed out keeps the grid
    // of the view it came from, so that its pixels lie exactly where the
    // old picture's did (see viewport.h).
    int64_t OriginX = 0, OriginY = 0;
    int64_t Num = 1, Den = 1;
    int GridWidth = 0, GridHeight = 0;
};

// The grid position of pixel x on an axis whose first pixel is at `origin`:
// exact while the numerator fits 64 bits, correctly rounded otherwise, so
// that two pixels at the same rational position get the same bits.
inline Extended GridPosition(int64_t origin, int64_t num, int64_t den, int x) {
    const int64_t n = origin + num * static_cast<int64_t>(x);
    return den == 1 ? static_cast<Extended>(n)
                    : static_cast<Extended>(n) / static_cast<Extended>(den);
}

// Counters a kernel adds to; they are the statistics' own fields.
struct KernelCounters {
    int32_t OutsideCount = 0;
    int32_t LoopCount = 0;
    int32_t HighIterCount = 0;
    int32_t MinIteration = 2147483647;
    int32_t MaxIteration = 0;
    int64_t IterSum = 0;
    int64_t IterTotal = 0;
    int32_t LastEscapeIter = 0;
    // Steps the perturbation mode did for its IterTotal iterations: each
    // merged block of iterations is one.
    int64_t Steps = 0;

    // Adds the counts of other points. LastEscapeIter is left alone: which
    // escape is the last one depends on the order of the points, which only
    // the caller knows.
    KernelCounters& operator+=(const KernelCounters& other) {
        OutsideCount += other.OutsideCount;
        LoopCount += other.LoopCount;
        HighIterCount += other.HighIterCount;
        if (other.MinIteration < MinIteration) {
            MinIteration = other.MinIteration;
        }
        if (other.MaxIteration > MaxIteration) {
            MaxIteration = other.MaxIteration;
        }
        IterSum += other.IterSum;
        IterTotal += other.IterTotal;
        Steps += other.Steps;
        return *this;
    }
    friend bool operator==(const KernelCounters&, const KernelCounters&) = default;
};

// The fixed-point form of c, or false when c has none in 32 bits (or is not
// a number).
inline bool FixedPointOf(double cx, double cy, int32_t& fx, int32_t& fy) {
    const double sx = cx * kFixedScale;
    const double sy = cy * kFixedScale;
    if (!(sx > -2147483649.0 && sx < 2147483648.0 && sy > -2147483649.0 && sy < 2147483648.0)) {
        return false;
    }
    fx = static_cast<int32_t>(std::trunc(sx));
    fy = static_cast<int32_t>(std::trunc(sy));
    return true;
}

// What the batch kernels report of each point besides its colour index: its
// escape count (> 0), kIterationsExhausted when it reached MaxIter, or
// kIterationsLooped when the cycle check (or interior detection) caught it.
// A picture keeps these per pixel; a pixel taken over from an earlier
// picture adds to the figures what its computation would have added.
inline constexpr int32_t kIterationsExhausted = 0;
inline constexpr int32_t kIterationsLooped = -1;

// How one point adds to the counters and which colour index it gets; the
// scalar and the vector kernels share these so that both count alike.
namespace KernelCount {
inline uint8_t Escaped(int i, const KernelParams& p, KernelCounters& s, bool countsSlow) {
    s.OutsideCount += 1;
    if (i < s.MinIteration) {
        s.MinIteration = i;
    }
    if (i > s.MaxIteration) {
        s.MaxIteration = i;
    }
    s.IterSum += i;
    s.IterTotal += i;
    if (countsSlow && i >= p.HighIterThreshold) {
        s.HighIterCount += 1;
    }
    s.LastEscapeIter = i;
    return static_cast<uint8_t>(i % p.ColorCount + 1);
}

inline uint8_t Looped(int i, KernelCounters& s) {
    s.LoopCount += 1;
    s.IterTotal += i;
    return 0;
}

inline uint8_t Exhausted(const KernelParams& p, KernelCounters& s) {
    s.IterTotal += p.MaxIter;
    return 0;
}

// A point whose result is known already (iterations as the batch kernels
// report it): the figures a computation would add, but no work.
inline void Tally(int32_t iterations, const KernelParams& p, KernelCounters& s, bool countsSlow) {
    if (iterations > 0) {
        s.OutsideCount += 1;
        s.MinIteration = std::min(s.MinIteration, iterations);
        s.MaxIteration = std::max(s.MaxIteration, iterations);
        s.IterSum += iterations;
        if (countsSlow && iterations >= p.HighIterThreshold) {
            s.HighIterCount += 1;
        }
        s.LastEscapeIter = iterations;
    } else if (iterations == kIterationsLooped) {
        s.LoopCount += 1;
    }
}
// ... and its colour index.
inline uint8_t Known(int32_t iterations, const KernelParams& p, KernelCounters& s,
                     bool countsSlow) {
    Tally(iterations, p, s, countsSlow);
    return iterations > 0 ? static_cast<uint8_t>(iterations % p.ColorCount + 1) : 0;
}
} // namespace KernelCount

// The iteration count of the scalar kernels: step(i) runs for i = 1, 2, ...
// until it returns a result other than kIterateOn, or until i reaches
// maxIter (at least 1), and then kIterateDone is returned. The count never
// passes maxIter: the largest int is a limit like any other.
inline constexpr int kIterateOn = -2;
inline constexpr int kIterateDone = -3;
template <class Step> int IterateUpTo(int maxIter, Step&& step) {
    for (int i = 1;; ++i) {
        const int result = step(i);
        if (result != kIterateOn) {
            return result;
        }
        if (i >= maxIter) {
            return kIterateDone;
        }
    }
}

// The point of the plane for pixel (x, y), in extended precision; on a fresh
// grid the last column maps to XMax and the last row to YMax.
Extended PixelToCx(const KernelParams& p, int x);
Extended PixelToCy(const KernelParams& p, int y);

// Smooth colouring's continuous escape value of pixel (x, y), which escaped
// after n iterations (n >= 1) in the arithmetic of `mode`: its orbit is
// followed a few iterations further, until |z|^2 exceeds 2^16, and
// nu = k + 1 - log2(ln |z_k|^2 / ln B), B being the escape bound on |z|^2.
// The value is continuous across the picture, also where the count steps;
// it lies within a count of n (n - 1 <= nu < n + 2, typically n - 0.35 to
// n + 1.3), the count itself staying the picture's.
double ContinuousEscape(TdsComputeMode mode, const KernelParams& p, int x, int y, int n);
// The same from z at the escape of the n-th iteration, for arithmetics that
// know that z (in doubles: past the escape only its size matters).
double ContinuousFrom(double x, double y, double cx, double cy, int n);

// One point of the picture in the arithmetic of `mode`; its colour index.
uint8_t ComputeWithMode(TdsComputeMode mode, const KernelParams& p, int x, int y,
                        KernelCounters& s);

// A flag that asks a running kernel to give up its point. Written and read
// only with __atomic builtins (the vector kernels are compiled on their own
// and share no inline code, not even std::atomic's, with the rest).
struct TKernelAbort {
    int Flag = 0;
    void Set(bool value) { __atomic_store_n(&Flag, value ? 1 : 0, __ATOMIC_RELAXED); }
    bool IsSet() const { return __atomic_load_n(&Flag, __ATOMIC_RELAXED) != 0; }
};

// ComputeWithMode that looks at *abort every 25 iterations: false when it
// gave the point up, and then nothing was added to s.
bool ComputeWithModeAbortable(TdsComputeMode mode, const KernelParams& p, int x, int y,
                              KernelCounters& s, const TKernelAbort* abort, uint8_t* index);
