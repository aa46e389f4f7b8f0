#pragma once

#include "floatexp.h"
#include "kernels.h"
#include "referenceorbit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The iteration of one point C + dc as its difference from a reference orbit
// at C: d(n+1) = (2 Z(n) + d(n)) d(n) + dc, z(n) = Z(n) + d(n). When the
// point comes nearer to 0 than its difference is, or the reference ends, the
// difference is rebased onto the start of the reference (d := z, n := 0),
// which keeps it small against the orbit and needs no second reference.
// The count and the escape test are those of the double kernel: counted from
// 1, escaped when |z|^2 >= 4 after the update.

// A complex number whose parts share one exponent, (X + i Y) 2^E, the
// larger part between 1 and 2 (or both 0): the merged steps of deep views
// reach far beyond the double range in both directions. Its operations are
// inlined even into the largest loops, which spend much of their time here.
struct TScaledComplex {
    double X = 0, Y = 0;
    int64_t E = 0;

    [[gnu::always_inline]] static TScaledComplex Normalised(double x, double y, int64_t e) {
        const double big = std::fmax(std::fabs(x), std::fabs(y));
        if (big == 0) {
            return {};
        }
        const FloatExp b = FloatExp::Normalised(big, 0);
        const double scale = Ldexp(1.0, -b.E);
        if (scale == 0 || !std::isfinite(scale)) {
            return {std::ldexp(x, static_cast<int>(-b.E)), std::ldexp(y, static_cast<int>(-b.E)),
                    e + b.E};
        }
        return {x * scale, y * scale, e + b.E};
    }
    [[gnu::always_inline]] static TScaledComplex Of(const FloatExp& x, const FloatExp& y) {
        if (x.IsZero()) {
            return Normalised(0, y.M, y.E);
        }
        if (y.IsZero()) {
            return Normalised(x.M, 0, x.E);
        }
        const int64_t e = std::max(x.E, y.E);
        return Normalised(Shifted(x.M, x.E - e), Shifted(y.M, y.E - e), e);
    }
    bool IsZero() const { return X == 0 && Y == 0; }
    FloatExp Re() const { return FloatExp::Normalised(X, E); }
    FloatExp Im() const { return FloatExp::Normalised(Y, E); }
    // |value|^2
    FloatExp Norm() const { return FloatExp::Normalised(X * X + Y * Y, 2 * E); }

    [[gnu::always_inline]] friend TScaledComplex operator*(const TScaledComplex& a,
                                                           const TScaledComplex& b) {
        return Normalised(a.X * b.X - a.Y * b.Y, a.X * b.Y + a.Y * b.X, a.E + b.E);
    }
    [[gnu::always_inline]] friend TScaledComplex operator+(const TScaledComplex& a,
                                                           const TScaledComplex& b) {
        if (a.IsZero()) {
            return b;
        }
        if (b.IsZero()) {
            return a;
        }
        if (a.E >= b.E) {
            return Normalised(a.X + Shifted(b.X, b.E - a.E), a.Y + Shifted(b.Y, b.E - a.E), a.E);
        }
        return Normalised(Shifted(a.X, a.E - b.E) + b.X, Shifted(a.Y, a.E - b.E) + b.Y, b.E);
    }

private:
    // v 2^k for k <= 0: below the sum's rounding beyond 64 places.
    static double Shifted(double v, int64_t k) {
        return k < -64 ? 0.0 : v * Pow2(static_cast<int>(k));
    }
};

// Merged steps of the difference iteration along one reference (bilinear
// approximation): from index m, Length steps take d to A d + B dc while
// |d| < R, where the square of d stays below the rounding of the rest.
struct TBlaStep {
    double Ax = 0, Ay = 0, Bx = 0, By = 0, R2 = 0; // R squared
    int Length = 0;
};

// The same in extended range, for views finer than the double range.
struct TBlaStepExtended {
    TScaledComplex A, B;
    FloatExp R2;
    // R2 as a double (0 below the double range), for differences in doubles.
    double R2Double = 0;
    int Length = 0;
};

// Level j holds the steps of 2^j iterations from m = i 2^j; the blocks
// from one m are nested and each level's radius is at most the one below
// it, so the search climbs until a level fails.
template <class Step, class Fits>
const Step* LookupBla(const std::vector<std::vector<Step>>& levels, int m, int64_t maxLength,
                      Fits fits) {
    const Step* best = nullptr;
    for (size_t j = 0; j < levels.size(); ++j) {
        if (j > 0 && (m & ((1 << j) - 1)) != 0) {
            break;
        }
        const size_t at = static_cast<size_t>(m) >> j;
        if (at >= levels[j].size()) {
            break;
        }
        const Step& s = levels[j][at];
        if (!fits(s) || s.Length > maxLength) {
            break;
        }
        best = &s;
    }
    return best;
}

class TBlaTable {
public:
    // For pictures whose |dc| is at most dcMax. A single step is taken as
    // linear while |d| < epsilon |Z(m)|: a double's unit of rounding keeps
    // every count that the step-by-step iteration gives; a looser one only
    // serves to measure what it would change.
    TBlaTable(const TReferenceOrbit& ref, double dcMax, double epsilon = kRoundingUnit);
    // The longest step from m valid for |d|^2 = d2 and at most maxLength
    // long, or null.
    const TBlaStep* Lookup(int m, double d2, int64_t maxLength) const {
        return LookupBla(Levels, m, maxLength, [d2](const TBlaStep& s) { return d2 < s.R2; });
    }
    double DcMax() const { return FDcMax; }
    size_t MemoryBytes() const;
    static constexpr double kRoundingUnit = 0x1p-53;
    // A lookup at m fails unless |d|^2 is below the single step's radius
    // squared, (epsilon |Z(m)|)^2 rounded: below this times |Z(m)|^2
    // (vector lanes test all their points with it at once).
    double FirstRadius2Bound() const { return FirstRadius2Bound(FEpsilon); }
    static constexpr double FirstRadius2Bound(double epsilon) {
        return epsilon * epsilon * (1 + 0x1p-40);
    }

private:
    std::vector<std::vector<TBlaStep>> Levels;
    double FDcMax = 0;
    double FEpsilon = kRoundingUnit;
};

class TBlaTableExtended {
public:
    TBlaTableExtended(const TReferenceOrbit& ref, const FloatExp& dcMax);
    const TBlaStepExtended* Lookup(int m, const FloatExp& d2, int64_t maxLength) const {
        return LookupBla(Levels, m, maxLength,
                         [&d2](const TBlaStepExtended& s) { return LessNonNegative(d2, s.R2); });
    }
    // For a |d|^2 within the double range.
    const TBlaStepExtended* Lookup(int m, double d2, int64_t maxLength) const {
        return LookupBla(Levels, m, maxLength,
                         [d2](const TBlaStepExtended& s) { return d2 < s.R2Double; });
    }
    const FloatExp& DcMax() const { return FDcMax; }
    size_t MemoryBytes() const;

private:
    std::vector<std::vector<TBlaStepExtended>> Levels;
    FloatExp FDcMax;
};

// What speeds a point up beside the plain iteration: merged steps for
// double or extended-range differences, and the test that ends points
// caught by an attracting cycle.
struct TPerturbationAids {
    const TBlaTable* Bla = nullptr;
    const TBlaTableExtended* BlaExtended = nullptr;
    bool InteriorDetection = false;
};

// Interior detection: the derivative of z(n) by z(1) is the product of the
// 2 z(k) on the way; near an attracting cycle it shrinks by the cycle's
// multiplier every period, and a point whose derivative has fallen below
// this is taken as caught by the cycle (inside). Escaping points only come
// this low after a very long approach of a parabolic point.
inline constexpr double kInteriorDerivative = 0x1p-40;

// Views whose pixel spacing is below this need differences in extended
// range; above it, doubles hold every difference that matters.
inline constexpr double kPerturbationDoubleSpacing = 1e-290;

// The iteration count of the point: the iteration it escaped at, or
// kPerturbationInside when it did not escape within maxIter, or
// kPerturbationAborted. `extendedRange` iterates the difference as
// extended-range numbers (for views finer than kPerturbationDoubleSpacing).
// A point that interior detection ends is inside.
inline constexpr int kPerturbationInside = -1;
inline constexpr int kPerturbationAborted = -2;
struct TPointFigures {
    // The iteration interior detection ended the point at, else 0.
    int InteriorAt = 0;
    // Steps done: single iterations and merged blocks.
    int64_t Steps = 0;
    // z where the point escaped.
    double EscapeX = 0, EscapeY = 0;
};
int PerturbationCount(const TReferenceOrbit& ref, const FloatExpComplex& dc, int maxIter,
                      bool extendedRange, const TKernelAbort* abort = nullptr,
                      const TPerturbationAids& aids = {}, TPointFigures* figures = nullptr);

// Where the pixels of a picture lie against its reference: pixel (x, y) is
// the reference's centre + (OffsetX + X StepX, OffsetY + Y StepY), with
// (X, Y) the pixel's grid position (kernels.h: the identity on a fresh grid).
struct TPerturbationMap {
    FloatExp OffsetX, OffsetY, StepX, StepY;
    int64_t OriginX = 0, OriginY = 0, Num = 1, Den = 1;
    FloatExp DcX(int x) const {
        return OffsetX + StepX * FloatExp(static_cast<double>(GridPosition(OriginX, Num, Den, x)));
    }
    FloatExp DcY(int y) const {
        return OffsetY + StepY * FloatExp(static_cast<double>(GridPosition(OriginY, Num, Den, y)));
    }
    // Differences in extended range (pixel spacing below
    // kPerturbationDoubleSpacing).
    bool ExtendedRange = false;
    // The largest |dc| of the picture.
    FloatExp DcMax;
    // Merged steps, interior detection and a periodic reference where one
    // serves: off only to compare with the plain iteration.
    bool Fast = true;
};

// The points (xs[i], ys[i]) as ComputeBatch computes them: colour index,
// escape count (or kIterationsExhausted, kIterationsLooped) and counters merged in
// the points' order, and with `continuous` the continuous escape value of
// each point (-1 where it did not escape). False when aborted; the counters
// are then unchanged. Points that interior detection ends are inside and
// counted in LoopCount. Differences in doubles run in vector lanes where
// the processor has them (ActiveKernelIsa), with the same results.
bool PerturbationBatch(const TReferenceOrbit& ref, const TPerturbationMap& map,
                       const KernelParams& p, const int* xs, const int* ys, int n, uint8_t* out,
                       int32_t* iterations, KernelCounters& s, const TKernelAbort* abort,
                       const TPerturbationAids& aids = {}, double* continuous = nullptr);
