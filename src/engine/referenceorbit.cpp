#include "referenceorbit.h"

#include "bigfloat_impl.h"
#include "perturbation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Abort is looked at this often: far below a millisecond at any precision.
constexpr int kAbortCheckEvery = 16;

// Z := Z^2 + C = (x^2 - y^2 + cx) + i (2xy + cy), with x2, y2 the squares
// of x and y before and after.
void Step(mpfr_t x, mpfr_t y, mpfr_t x2, mpfr_t y2, mpfr_t t, mpfr_srcptr cx, mpfr_srcptr cy) {
    mpfr_mul(t, x, y, MPFR_RNDN);
    mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
    mpfr_add(y, t, cy, MPFR_RNDN);
    mpfr_sub(t, x2, y2, MPFR_RNDN);
    mpfr_add(x, t, cx, MPFR_RNDN);
    mpfr_sqr(x2, x, MPFR_RNDN);
    mpfr_sqr(y2, y, MPFR_RNDN);
}

bool Tiny(const mpfr_t v) {
    return mpfr_zero_p(v) || mpfr_get_exp(v) < -960;
}

} // namespace

TReferenceOrbit::TResult TReferenceOrbit::Compute(const TBigFloat& cx, const TBigFloat& cy,
                                                  long bits, int maxIter, const TKernelAbort* abort,
                                                  const FloatExp* ballRadius, int maxPeriod,
                                                  int* period) {
    FPeriod = 0;
    FShift = {};
    Z.clear();
    TinyIndex.clear();
    TinyValue.clear();
    FEscaped = false;
    FBits = bits;
    FMaxIter = maxIter;
    Cx = cx;
    Cy = cy;
    Cx.SetBits(bits);
    Cy.SetBits(bits);

    mpfr_t x, y, x2, y2, t;
    for (mpfr_ptr v : {x, y, x2, y2, t}) {
        mpfr_init2(v, bits);
        mpfr_set_zero(v, 1);
    }
    const mpfr_srcptr ccx = Cx.Raw().V;
    const mpfr_srcptr ccy = Cy.Raw().V;
    const size_t expected = static_cast<size_t>(std::max(maxIter, 0)) + 1;
    // Bounded orbits fill the whole length; reserve a modest start for the
    // others and let the vectors grow.
    Z.reserve(2 * std::min<size_t>(expected, 1 << 16));

    bool aborted = false;
    int foundPeriod = 0;
    // The disc's radius: every point of the disc of c's is within it of Z(n).
    FloatExp ball = ballRadius != nullptr ? *ballRadius : FloatExp();
    const FloatExp two(2.0);
    for (int n = 0;; ++n) {
        // x, y hold Z(n); x2, y2 their squares.
        Z.push_back(mpfr_get_d(x, MPFR_RNDN));
        Z.push_back(mpfr_get_d(y, MPFR_RNDN));
        if (Tiny(x) && Tiny(y)) {
            TinyIndex.push_back(n);
            TinyValue.push_back({FloatExpOf(x), FloatExpOf(y)});
        }
        mpfr_add(t, x2, y2, MPFR_RNDN);
        if (mpfr_cmp_ui(t, 4) >= 0) {
            FEscaped = true;
            break;
        }
        if (ballRadius != nullptr && n <= maxPeriod) {
            // |Z(n)| from the values just kept.
            const FloatExp z = Sqrt(Exact(n).Norm());
            if (n > 0 && LessNonNegative(z, ball)) {
                foundPeriod = n;
                break;
            }
            ball = ball * (two * z + ball) + *ballRadius;
        }
        if (n >= maxIter) {
            break;
        }
        if (n % kAbortCheckEvery == 0 && abort != nullptr && abort->IsSet()) {
            aborted = true;
            break;
        }
        Step(x, y, x2, y2, t, ccx, ccy);
    }
    for (mpfr_ptr v : {x, y, x2, y2, t}) {
        mpfr_clear(v);
    }
    if (aborted) {
        Z.clear();
        Z.shrink_to_fit();
        TinyIndex.clear();
        TinyValue.clear();
        FEscaped = false;
        return rfAborted;
    }
    if (foundPeriod > 0) {
        if (period != nullptr) {
            *period = foundPeriod;
        }
        return rfPeriod;
    }
    Z.shrink_to_fit();
    return rfComplete;
}

bool FindNucleus(const TBigFloat& cx, const TBigFloat& cy, int period, long bits,
                 const FloatExp& tolerance, const FloatExp& reach, const TKernelAbort* abort,
                 TBigFloat& nx, TBigFloat& ny) {
    if (period < 1) {
        return false;
    }
    // Newton's method needs the derivative far less exactly than the value:
    // it is carried in extended range, which makes each step little more
    // than the orbit itself. Its rounding slows the last steps from
    // quadratic to a gain of some 40 bits a step.
    constexpr int kMaxSteps = 64;
    TBigFloat c[2] = {cx, cy};
    c[0].SetBits(bits);
    c[1].SetBits(bits);
    mpfr_ptr ccx = c[0].Raw().V;
    mpfr_ptr ccy = c[1].Raw().V;
    mpfr_t x, y, x2, y2, t, d;
    for (mpfr_ptr v : {x, y, x2, y2, t}) {
        mpfr_init2(v, bits);
    }
    mpfr_init2(d, 64);
    const FloatExp one(1.0), two(2.0);
    const FloatExp tolerance2 = tolerance * tolerance;
    const FloatExp reach2 = reach * reach;
    bool found = false;
    bool stop = false;
    for (int step = 0; step < kMaxSteps && !found && !stop; ++step) {
        for (mpfr_ptr v : {x, y, x2, y2}) {
            mpfr_set_zero(v, 1);
        }
        FloatExp dx, dy; // dZ/dC
        for (int n = 0; n < period; ++n) {
            const FloatExp zx = FloatExpOf(x);
            const FloatExp zy = FloatExpOf(y);
            const FloatExp ndx = two * (zx * dx - zy * dy) + one;
            dy = two * (zx * dy + zy * dx);
            dx = ndx;
            Step(x, y, x2, y2, t, ccx, ccy);
            if (n % kAbortCheckEvery == 0 && abort != nullptr && abort->IsSet()) {
                stop = true;
                break;
            }
        }
        if (stop) {
            break;
        }
        // C -= Z / Z'
        const FloatExp zx = FloatExpOf(x);
        const FloatExp zy = FloatExpOf(y);
        const FloatExp den = dx * dx + dy * dy;
        if (den.IsZero() || !std::isfinite(den.M)) {
            break;
        }
        const FloatExp stepX = (zx * dx + zy * dy) / den;
        const FloatExp stepY = (zy * dx - zx * dy) / den;
        if (!std::isfinite(stepX.M) || !std::isfinite(stepY.M)) {
            break;
        }
        SetFloatExp(d, stepX);
        mpfr_sub(ccx, ccx, d, MPFR_RNDN);
        SetFloatExp(d, stepY);
        mpfr_sub(ccy, ccy, d, MPFR_RNDN);
        const FloatExp fromX = c[0].Minus(cx);
        const FloatExp fromY = c[1].Minus(cy);
        if (!LessNonNegative(fromX * fromX + fromY * fromY, reach2)) {
            break;
        }
        found = LessNonNegative(stepX * stepX + stepY * stepY, tolerance2);
    }
    for (mpfr_ptr v : {x, y, x2, y2, t, d}) {
        mpfr_clear(v);
    }
    if (found) {
        nx = std::move(c[0]);
        ny = std::move(c[1]);
    }
    return found;
}

FloatExpComplex TReferenceOrbit::Exact(int n) const {
    const double x = X(n);
    const double y = Y(n);
    if (std::fabs(x) < kTinyMagnitude && std::fabs(y) < kTinyMagnitude) {
        const auto at = std::lower_bound(TinyIndex.begin(), TinyIndex.end(), n);
        if (at != TinyIndex.end() && *at == n) {
            return TinyValue[static_cast<size_t>(at - TinyIndex.begin())];
        }
    }
    return {FloatExp(x), FloatExp(y)};
}

size_t TReferenceOrbit::MemoryBytes() const {
    return Z.capacity() * sizeof(double) + TinyIndex.capacity() * sizeof(int) +
           TinyValue.capacity() * sizeof(FloatExpComplex);
}

long ReferencePrecisionBits(const FloatExp& width, int pixelsAcross) {
    const double spacingBits = -width.Log2() + std::log2(std::max(pixelsAcross, 1));
    return std::max<long>(64, static_cast<long>(std::ceil(std::max(spacingBits, 0.0))) + 64);
}

TReferenceJob::TReferenceJob(const TBigFloat& cx, const TBigFloat& cy, long bits, int maxIter,
                             const FloatExp& periodRadius, const FloatExp& nucleusTolerance)
    : Cx(cx), Cy(cy), FBits(bits), FMaxIter(std::min(maxIter, kMaxLength)),
      PeriodRadius(periodRadius), NucleusTolerance(nucleusTolerance) {}

std::shared_ptr<TReferenceOrbit> TReferenceJob::ComputeOrbit(const TKernelAbort* abort) {
    auto orbit = std::make_shared<TReferenceOrbit>();
    NucleusMilliseconds = 0;
    if (!PeriodRadius.IsZero()) {
        // Finding the nucleus costs a few periods' worth of iterations: it
        // pays where the orbit would otherwise run far longer.
        constexpr int64_t kPeriodsWorthIt = 8;
        const auto start = std::chrono::steady_clock::now();
        int period = 0;
        const TReferenceOrbit::TResult r =
            orbit->Compute(Cx, Cy, FBits, FMaxIter, abort, &PeriodRadius,
                           static_cast<int>(FMaxIter / kPeriodsWorthIt), &period);
        if (r == TReferenceOrbit::rfAborted) {
            return nullptr;
        }
        if (r == TReferenceOrbit::rfComplete) {
            return orbit;
        }
        TBigFloat nx, ny;
        if (FindNucleus(Cx, Cy, period, FBits, NucleusTolerance, PeriodRadius.Scaled(1), abort, nx,
                        ny)) {
            const TReferenceOrbit::TResult n = orbit->Compute(nx, ny, FBits, period, abort);
            if (n == TReferenceOrbit::rfComplete && !orbit->Escaped()) {
                orbit->SetPeriodic(period, {nx.Minus(Cx), ny.Minus(Cy)});
                NucleusMilliseconds = std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - start)
                                          .count();
                return orbit;
            }
        }
        if (abort != nullptr && abort->IsSet()) {
            return nullptr;
        }
    }
    if (orbit->Compute(Cx, Cy, FBits, FMaxIter, abort) != TReferenceOrbit::rfComplete) {
        return nullptr;
    }
    return orbit;
}

std::shared_ptr<const TReferenceOrbit> TReferenceJob::Get(const TKernelAbort* abort) {
    // The other workers wait here: they have nothing to iterate against
    // until the orbit is there. A stop ends the computation within a few
    // iterations, so they are not held up for long either.
    std::lock_guard lock(M);
    if (!Orbit) {
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<TReferenceOrbit> orbit = ComputeOrbit(abort);
        if (!orbit) {
            return nullptr;
        }
        ComputeMilliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        Orbit = std::move(orbit);
    }
    return Orbit;
}

bool TReferenceJob::Serves(const TBigFloat& cx, const TBigFloat& cy, const FloatExp& width,
                           const FloatExp& height, long bits, int maxIter) const {
    std::lock_guard lock(M);
    if (!Orbit || FBits < bits) {
        return false;
    }
    // An orbit that escaped before its limit is the same at any limit, and
    // so is a nucleus' orbit.
    if (FMaxIter < std::min(maxIter, kMaxLength) &&
        !(Orbit->Escaped() && Orbit->Last() < FMaxIter) && Orbit->Period() == 0) {
        return false;
    }
    // Differences stay small against the view: the orbit's C within two
    // widths of the view's centre.
    return LessNonNegative(cx.Minus(Orbit->CenterX()).Abs(), width.Scaled(1)) &&
           LessNonNegative(cy.Minus(Orbit->CenterY()).Abs(), height.Scaled(1));
}

std::shared_ptr<const TBlaTable> TReferenceJob::Bla(double dcMax) {
    std::lock_guard lock(M);
    if (!Orbit) {
        return nullptr;
    }
    // A table made for a larger dc is valid for a smaller one, only
    // stricter than it needs to be.
    if (!BlaTable || BlaTable->DcMax() < dcMax || BlaTable->DcMax() > 2 * dcMax) {
        BlaTable = std::make_shared<TBlaTable>(*Orbit, dcMax);
    }
    return BlaTable;
}

std::shared_ptr<const TBlaTableExtended> TReferenceJob::BlaExtended(const FloatExp& dcMax) {
    std::lock_guard lock(M);
    if (!Orbit) {
        return nullptr;
    }
    if (!BlaTableExtended || LessNonNegative(BlaTableExtended->DcMax(), dcMax) ||
        LessNonNegative(dcMax.Scaled(1), BlaTableExtended->DcMax())) {
        BlaTableExtended = std::make_shared<TBlaTableExtended>(*Orbit, dcMax);
    }
    return BlaTableExtended;
}

TReferenceJob::TFigures TReferenceJob::Figures() const {
    std::lock_guard lock(M);
    TFigures f;
    if (Orbit) {
        f.Complete = true;
        f.Bits = FBits;
        f.Iterations = Orbit->Last();
        f.Escaped = Orbit->Escaped();
        f.Period = Orbit->Period();
        f.NucleusMilliseconds = NucleusMilliseconds;
        f.Milliseconds = ComputeMilliseconds;
        f.Bytes = Orbit->MemoryBytes();
    }
    return f;
}

size_t TReferenceJob::MemoryBytes() const {
    std::lock_guard lock(M);
    return Orbit ? Orbit->MemoryBytes() : 0;
}
