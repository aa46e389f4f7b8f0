#include "kernels.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSlots = 51; // slot 50 is never written but still compared
constexpr int kRing = 50;  // the ring counter wraps at 50
constexpr int kCheckEvery = 25;

// The last 50 iterates, for the cycle check. The first stored iterate goes
// to slot 1, the 50th to slot 0; slot 50 is never written but is compared.
template <typename T> class OrbitHistory {
public:
    bool Contains(T x, T y) const {
        for (int k = 0; k < kSlots; ++k) {
            if (hx[k] == x && hy[k] == y) {
                return true;
            }
        }
        return false;
    }
    void Store(T x, T y) {
        ring += 1;
        if (ring == kRing) {
            ring = 0;
        }
        hx[ring] = x;
        hy[ring] = y;
    }

private:
    T hx[kSlots] = {};
    T hy[kSlots] = {};
    int ring = 0;
};

using KernelCount::Escaped;
using KernelCount::Exhausted;
using KernelCount::Looped;

// What the iterating functions return for a point they gave up.
constexpr int kAborted = -1;

inline bool AbortRequested(const TKernelAbort* abort) {
    return abort != nullptr && abort->IsSet();
}

template <typename Real>
int IterateFloat(Real cx, Real cy, const KernelParams& p, KernelCounters& s,
                 const TKernelAbort* abort) {
    Real x = 0, y = 0, x2 = 0, y2 = 0;
    OrbitHistory<Real> history;
    const int result = IterateUpTo(p.MaxIter, [&](int i) -> int {
        const Real t = x2 - y2 + cx;
        y = 2 * x * y + cy;
        x = t;
        x2 = x * x;
        y2 = y * y;
        if (x2 + y2 >= kEscapeBound) {
            return Escaped(i, p, s, true);
        }
        if (i % kCheckEvery == 0) {
            if (AbortRequested(abort)) {
                return kAborted;
            }
            if (history.Contains(x, y)) {
                return Looped(i, s);
            }
        }
        history.Store(x, y);
        return kIterateOn;
    });
    return result == kIterateDone ? Exhausted(p, s) : result;
}

inline bool Fits32(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Fixed point with 14 fraction bits. Every value is formed in 64 bits and an
// orbit that would leave 32 bits escapes at that iteration instead of
// wrapping around; orbits that stay within 32 bits follow the 32-bit rules
// exactly.
int IterateFixed(double cx, double cy, const KernelParams& p, KernelCounters& s,
                 const TKernelAbort* abort) {
    if (p.MaxIter <= 0) {
        return Exhausted(p, s);
    }
    int32_t fx = 0, fy = 0;
    if (!FixedPointOf(cx, cy, fx, fy)) {
        return Escaped(1, p, s, false);
    }
    const int64_t ci = fx;
    const int64_t di = fy;
    int32_t x = 0, y = 0, x2 = 0, y2 = 0;
    OrbitHistory<int32_t> history;
    const int result = IterateUpTo(p.MaxIter, [&](int i) -> int {
        const int64_t t = x2 > y2 ? int64_t((x2 - y2) >> 14) : -int64_t((y2 - x2) >> 14);
        const int64_t nx = ci + t;
        const int64_t prod = int64_t(x) * int64_t(y);
        const int64_t ny = prod > 0 ? (prod >> 13) + di : -((-prod) >> 13) + di;
        if (!Fits32(prod) || !Fits32(nx) || !Fits32(ny)) {
            return Escaped(i, p, s, false);
        }
        const int64_t sx2 = nx * nx;
        const int64_t sy2 = ny * ny;
        if (!Fits32(sx2) || !Fits32(sy2) || !Fits32(sx2 + sy2)) {
            return Escaped(i, p, s, false);
        }
        x = static_cast<int32_t>(nx);
        y = static_cast<int32_t>(ny);
        x2 = static_cast<int32_t>(sx2);
        y2 = static_cast<int32_t>(sy2);
        if (x2 + y2 >= kFixedEscapeBound) {
            return Escaped(i, p, s, false);
        }
        if (i % kCheckEvery == 0) {
            if (AbortRequested(abort)) {
                return kAborted;
            }
            if (history.Contains(x, y)) {
                return Looped(i, s);
            }
        }
        history.Store(x, y);
        return kIterateOn;
    });
    return result == kIterateDone ? Exhausted(p, s) : result;
}

template <typename Real>
int IterateFloatChecked(Real cx, Real cy, const KernelParams& p, KernelCounters& s,
                        const TKernelAbort* abort) {
    if (p.MaxIter <= 0) {
        return Exhausted(p, s);
    }
    return IterateFloat<Real>(cx, cy, p, s, abort);
}

int ComputeAbortable(TdsComputeMode mode, const KernelParams& p, int x, int y, KernelCounters& s,
                     const TKernelAbort* abort) {
    switch (mode) {
    case cmInteger:
        return IterateFixed(static_cast<double>(PixelToCx(p, x)),
                            static_cast<double>(PixelToCy(p, y)), p, s, abort);
    case cmDouble:
        return IterateFloatChecked<double>(static_cast<double>(PixelToCx(p, x)),
                                           static_cast<double>(PixelToCy(p, y)), p, s, abort);
    default:
        return IterateFloatChecked<Extended>(PixelToCx(p, x), PixelToCy(p, y), p, s, abort);
    }
}

} // namespace

Extended PixelToCx(const KernelParams& p, int x) {
    const int w = p.GridWidth > 0 ? p.GridWidth : p.ImageWidth;
    return (GridPosition(p.OriginX, p.Num, p.Den, x) * (p.XMax - p.XMin)) / Extended(w - 1) +
           p.XMin;
}

Extended PixelToCy(const KernelParams& p, int y) {
    const int h = p.GridHeight > 0 ? p.GridHeight : p.ImageHeight;
    return (GridPosition(p.OriginY, p.Num, p.Den, y) * (p.YMax - p.YMin)) / Extended(h - 1) +
           p.YMin;
}

namespace {
// Past the escape the orbit grows about as z^2; at |z|^2 > 2^16 the log-log
// fraction is within a small part of a colour of its limit.
constexpr double kSmoothBound = 65536.0;
constexpr int kSmoothExtra = 40;

template <typename Real>
double SmoothFrom(Real x, Real y, Real cx, Real cy, int k, int n, double bound) {
    Real x2 = x * x;
    Real y2 = y * y;
    for (int extra = 0; extra < kSmoothExtra && !(x2 + y2 > Real(kSmoothBound)); ++extra) {
        const Real t = x2 - y2 + cx;
        y = 2 * x * y + cy;
        x = t;
        x2 = x * x;
        y2 = y * y;
        ++k;
    }
    const double modulus2 = static_cast<double>(x2 + y2);
    const double nu = k + 1 - std::log2(std::log(modulus2) / std::log(bound));
    // The count is the picture's and bounds the value: an orbit that lingers
    // at the escape radius (c near -2) or leaves at once from far out would
    // otherwise be placed many counts away.
    if (std::isnan(nu)) {
        return n;
    }
    return std::clamp(nu, double(n - 1), std::nextafter(double(n) + 2, double(n)));
}

template <typename Real> double SmoothFloat(Real cx, Real cy, int n) {
    // The same operations as the kernel: the same z_n.
    Real x = 0, y = 0, x2 = 0, y2 = 0;
    for (int i = 1; i <= n; ++i) {
        const Real t = x2 - y2 + cx;
        y = 2 * x * y + cy;
        x = t;
        x2 = x * x;
        y2 = y * y;
    }
    return SmoothFrom<Real>(x, y, cx, cy, n, n, kEscapeBound);
}

double SmoothFixed(double cx, double cy, int n) {
    const double bound = double(kFixedEscapeBound) / (double(kFixedScale) * kFixedScale);
    int32_t fx = 0, fy = 0;
    if (!FixedPointOf(cx, cy, fx, fy)) {
        return SmoothFrom<double>(0, 0, cx, cy, 0, n, bound);
    }
    // The first n - 1 iterations stayed within 32 bits, exactly as the
    // kernel ran them; the escaping one and those after go on in doubles.
    int64_t x = 0, y = 0, x2 = 0, y2 = 0;
    for (int i = 1; i < n; ++i) {
        const int64_t t = x2 > y2 ? (x2 - y2) >> 14 : -((y2 - x2) >> 14);
        const int64_t prod = x * y;
        y = prod > 0 ? (prod >> 13) + fy : -((-prod) >> 13) + fy;
        x = fx + t;
        x2 = x * x;
        y2 = y * y;
    }
    const double scale = kFixedScale;
    return SmoothFrom<double>(double(x) / scale, double(y) / scale, fx / scale, fy / scale, n - 1,
                              n, bound);
}
} // namespace

double ContinuousEscape(TdsComputeMode mode, const KernelParams& p, int x, int y, int n) {
    if (n < 1) {
        return -1;
    }
    switch (mode) {
    case cmInteger:
        return SmoothFixed(static_cast<double>(PixelToCx(p, x)),
                           static_cast<double>(PixelToCy(p, y)), n);
    case cmDouble:
        return SmoothFloat<double>(static_cast<double>(PixelToCx(p, x)),
                                   static_cast<double>(PixelToCy(p, y)), n);
    default:
        return SmoothFloat<Extended>(PixelToCx(p, x), PixelToCy(p, y), n);
    }
}

double ContinuousFrom(double x, double y, double cx, double cy, int n) {
    return n < 1 ? -1 : SmoothFrom<double>(x, y, cx, cy, n, n, kEscapeBound);
}

uint8_t ComputeWithMode(TdsComputeMode mode, const KernelParams& p, int x, int y,
                        KernelCounters& s) {
    return static_cast<uint8_t>(ComputeAbortable(
        mode == cmInteger || mode == cmDouble ? mode : cmExtended, p, x, y, s, nullptr));
}

bool ComputeWithModeAbortable(TdsComputeMode mode, const KernelParams& p, int x, int y,
                              KernelCounters& s, const TKernelAbort* abort, uint8_t* index) {
    const int r = ComputeAbortable(mode == cmInteger || mode == cmDouble ? mode : cmExtended, p, x,
                                   y, s, abort);
    if (r == kAborted) {
        return false;
    }
    *index = static_cast<uint8_t>(r);
    return true;
}
