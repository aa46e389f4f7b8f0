#include "perturbation.h"

#include "kernels_simd.h"
#include "perturbation_lanes.h"

#include <algorithm>
#include <cmath>

namespace {

// Abort is looked at this often.
constexpr int kAbortCheckEvery = 1024;

// The derivative of z(n) by z(1), (X + i Y) 2^E: E moves in steps of
// 2^8 only when the parts leave [2^-256, 2^256], so most steps are two
// complex products and a comparison.
struct TDerivative {
    double X = 1, Y = 0;
    int64_t E = 0;

    void Times(double fx, double fy) {
        const double x = X * fx - Y * fy;
        const double y = X * fy + Y * fx;
        X = x;
        Y = y;
        Keep();
    }
    void Times(const TScaledComplex& f) {
        // The factor's exponent goes into the parts, its multiple of 256
        // into E.
        const int64_t whole = f.E >= 0 ? f.E / 256 * 256 : -((-f.E + 255) / 256 * 256);
        const int rest = static_cast<int>(f.E - whole);
        Times(f.X * Pow2(rest), f.Y * Pow2(rest));
        E += whole;
    }
    bool Small() const {
        constexpr double kLimit2 = kInteriorDerivative * kInteriorDerivative;
        // The parts are at least 2^-256 (or 0): from E = 256 on, |value| >= 1.
        if (E > 0) {
            return false;
        }
        const double n = X * X + Y * Y;
        if (E == 0) {
            return n < kLimit2;
        }
        return E < -2048 || std::ldexp(n, static_cast<int>(2 * E)) < kLimit2;
    }
    void Keep() {
        constexpr double kHigh = 0x1p256, kLow = 0x1p-256;
        double big = std::fmax(std::fabs(X), std::fabs(Y));
        while (big > kHigh && std::isfinite(big)) {
            X *= kLow;
            Y *= kLow;
            big *= kLow;
            E += 256;
        }
        while (big < kLow && big != 0) {
            X *= kHigh;
            Y *= kHigh;
            big *= kHigh;
            E -= 256;
        }
    }
};

// Step i of the difference in doubles, from Z(m) to Z(m + 1), rebased when
// the point comes nearer 0 than its difference or the orbit ends: the
// point's count when it escapes or reaches maxIter, else kStepOn.
constexpr int kStepOn = -3;
inline int DoubleStep(const TReferenceOrbit& ref, int last, double dcx, double dcy, int i,
                      int maxIter, double& dx, double& dy, int& m, TPointFigures& figures) {
    const double ax = 2 * ref.X(m) + dx;
    const double ay = 2 * ref.Y(m) + dy;
    const double nx = ax * dx - ay * dy + dcx;
    const double ny = ax * dy + ay * dx + dcy;
    dx = nx;
    dy = ny;
    ++m;
    const double x = ref.X(m) + dx;
    const double y = ref.Y(m) + dy;
    const double r2 = x * x + y * y;
    if (r2 >= kEscapeBound) {
        figures.EscapeX = x;
        figures.EscapeY = y;
        return i;
    }
    if (i >= maxIter) {
        return kPerturbationInside;
    }
    if (r2 < dx * dx + dy * dy || m >= last) {
        dx = x;
        dy = y;
        m = 0;
    }
    return kStepOn;
}

// One pass of the loop at iteration i: a merged block (i moves to its last
// iteration) or a single step; kStepOn, or the point's count, with
// figures.InteriorAt set when interior detection ended it.
// Inlined wherever it is called: its state then stays in registers.
template <bool Interior>
[[gnu::always_inline]] inline int
DoubleIteration(const TReferenceOrbit& ref, int last, const TBlaTable* bla, double dcx, double dcy,
                int& i, int maxIter, double& dx, double& dy, int& m, TDerivative& der,
                TPointFigures& figures, bool* merged = nullptr) {
    if (bla != nullptr) {
        // Whole blocks of steps at once while the difference is small
        // enough; at least one ordinary step remains before the limit.
        const TBlaStep* s = bla->Lookup(m, dx * dx + dy * dy, int64_t(maxIter) - i);
        if (s != nullptr) {
            const double nx = s->Ax * dx - s->Ay * dy + (s->Bx * dcx - s->By * dcy);
            const double ny = s->Ax * dy + s->Ay * dx + (s->Bx * dcy + s->By * dcx);
            dx = nx;
            dy = ny;
            m += s->Length;
            // Iterations i .. i + Length - 1 are done; the next may be
            // another block.
            i += s->Length - 1;
            if (merged != nullptr) {
                *merged = true;
            }
            if constexpr (Interior) {
                // Along the block z stays within rounding of the
                // reference: its derivative is A.
                der.Times(s->Ax, s->Ay);
                if (der.Small()) {
                    figures.InteriorAt = i;
                    return kPerturbationInside;
                }
            }
            return kStepOn;
        }
    }
    if constexpr (Interior) {
        // z(0) = 0 starts every point: z(1) = c has derivative 1.
        if (i > 1) {
            der.Times(2 * (ref.X(m) + dx), 2 * (ref.Y(m) + dy));
        }
    }
    if (const int r = DoubleStep(ref, last, dcx, dcy, i, maxIter, dx, dy, m, figures);
        r != kStepOn) {
        return r;
    }
    if constexpr (Interior) {
        if (der.Small()) {
            figures.InteriorAt = i;
            return kPerturbationInside;
        }
    }
    return kStepOn;
}

template <bool Interior>
int CountDouble(const TReferenceOrbit& ref, double dcx, double dcy, int maxIter,
                const TKernelAbort* abort, const TBlaTable* bla, TPointFigures& figures) {
    const int last = ref.Last();
    double dx = 0, dy = 0;
    int m = 0;
    TDerivative der;
    // Blocks jump over iteration numbers: the stop is looked at by steps.
    int untilCheck = kAbortCheckEvery;
    for (int i = 1;; ++i) {
        ++figures.Steps;
        if (const int r = DoubleIteration<Interior>(ref, last, bla, dcx, dcy, i, maxIter, dx, dy, m,
                                                    der, figures);
            r != kStepOn) {
            return r;
        }
        if (--untilCheck == 0) {
            untilCheck = kAbortCheckEvery;
            if (abort != nullptr && abort->IsSet()) {
                return kPerturbationAborted;
            }
        }
    }
}

// Below this magnitude a difference needs extended range: its square, and
// the orbit values it meets, fall out of the double range. Above it doubles
// hold the step exactly as well (the tiny orbit values and a tiny dc vanish
// beside the difference).
constexpr int64_t kDoubleDifferenceExponent = -500;

const double kDoubleDifferenceMin = std::ldexp(1.0, kDoubleDifferenceExponent);

// The scaled difference is brought back to extended range beyond these.
const double kScaleHigh = std::ldexp(1.0, 64);
const double kScaleLow = std::ldexp(1.0, -64);

// The scaled form serves differences below 2^kScaledTop: with up to 2^64
// of growth before it is rescaled they stay below 2^-500.
constexpr int64_t kScaledTop = kDoubleDifferenceExponent - 64;

bool ScaledHolds(const FloatExp& x, const FloatExp& y) {
    return (x.IsZero() || x.E < kScaledTop) && (y.IsZero() || y.E < kScaledTop);
}

// Orbit values this large leave a difference below 2^-500 out of every
// rounding: at least 2^-400 in a coordinate.
bool Large(const TReferenceOrbit& ref, int n) {
    constexpr double kLarge = 0x1p-400;
    return std::fabs(ref.X(n)) >= kLarge || std::fabs(ref.Y(n)) >= kLarge;
}

bool DoubleHolds(const FloatExp& x, const FloatExp& y) {
    return (!x.IsZero() && x.E >= kDoubleDifferenceExponent) ||
           (!y.IsZero() && y.E >= kDoubleDifferenceExponent);
}

// A point iterated with extended-range differences, between two passes of
// its loop. The difference is in extended range while it is small, in
// doubles while they hold it; it moves between the forms as it grows and
// is rebased.
struct TExtendedPoint {
    const TReferenceOrbit& Ref;
    const FloatExpComplex& Dc;
    const TBlaTableExtended* Bla;
    int Last;
    double Dcx, Dcy;
    TScaledComplex Dcs;
    FloatExp Dx, Dy;
    double Ddx = 0, Ddy = 0;
    bool InDoubles = false;
    // The scaled form: the difference is (Sdx, Sdy) * 2^K, dc is (Scx, Scy)
    // * 2^K.
    bool Scaled = false;
    double Sdx = 0, Sdy = 0, Scx = 0, Scy = 0;
    int64_t K = 0;
    int M = 0;
    TDerivative Der;
    // Z(M), carried from one step to the next: each orbit value is formed
    // once a step, not twice.
    FloatExpComplex Z0;
    const FloatExp Two{2.0};
    const FloatExp Bound{static_cast<double>(kEscapeBound)};

    TExtendedPoint(const TReferenceOrbit& ref, const FloatExpComplex& dc,
                   const TBlaTableExtended* bla)
        : Ref(ref), Dc(dc), Bla(bla), Last(ref.Last()), Dcx(dc.X.ToDouble()), Dcy(dc.Y.ToDouble()),
          Dcs(TScaledComplex::Of(dc.X, dc.Y)), Z0(ref.Exact(0)) {}

    void EnterScaled(const FloatExp& x, const FloatExp& y) {
        K = std::max(x.IsZero() ? INT64_MIN / 4 : x.E, y.IsZero() ? INT64_MIN / 4 : y.E);
        if (x.IsZero() && y.IsZero()) {
            K = std::max(Dc.X.IsZero() ? INT64_MIN / 4 : Dc.X.E,
                         Dc.Y.IsZero() ? INT64_MIN / 4 : Dc.Y.E);
        }
        Sdx = x.Scaled(-K).ToDouble();
        Sdy = y.Scaled(-K).ToDouble();
        Scx = Dc.X.Scaled(-K).ToDouble();
        Scy = Dc.Y.Scaled(-K).ToDouble();
        Scaled = true;
    }
    // The difference in extended range from whichever form holds it.
    void Extend() {
        if (Scaled) {
            Dx = FloatExp::Normalised(Sdx, K);
            Dy = FloatExp::Normalised(Sdy, K);
            Scaled = false;
        } else if (InDoubles) {
            Dx = FloatExp(Ddx);
            Dy = FloatExp(Ddy);
            InDoubles = false;
        }
    }
    void IntoDoublesIfTheyHold() {
        if (DoubleHolds(Dx, Dy)) {
            InDoubles = true;
            Ddx = Dx.ToDouble();
            Ddy = Dy.ToDouble();
        }
    }
    // After a step in doubles: a difference that small goes back to
    // extended range.
    void LeaveDoublesIfTooSmall() {
        if (std::fabs(Ddx) < kDoubleDifferenceMin && std::fabs(Ddy) < kDoubleDifferenceMin) {
            Extend();
            Z0 = Ref.Exact(M);
        }
    }

    // One pass of the loop at iteration i (a merged block moves i to its
    // last iteration): kStepOn, or the point's count, with
    // figures.InteriorAt set when interior detection ended it. *inDoubles
    // tells whether the pass was a single step in doubles.
    template <bool Interior>
    [[gnu::always_inline]] int Pass(int& i, int maxIter, TPointFigures& figures,
                                    bool* stepInDoubles = nullptr) {
        if (stepInDoubles != nullptr) {
            *stepInDoubles = false;
        }
        if (Bla != nullptr) {
            const int64_t most = int64_t(maxIter) - i;
            const TBlaStepExtended* s =
                InDoubles ? Bla->Lookup(M, Ddx * Ddx + Ddy * Ddy, most)
                : Scaled  ? Bla->Lookup(M, FloatExp::Normalised(Sdx * Sdx + Sdy * Sdy, 2 * K), most)
                          : Bla->Lookup(M, Dx * Dx + Dy * Dy, most);
            if (s != nullptr) {
                Extend();
                const TScaledComplex d = s->A * TScaledComplex::Of(Dx, Dy) + s->B * Dcs;
                Dx = d.Re();
                Dy = d.Im();
                M += s->Length;
                i += s->Length - 1;
                Z0 = Ref.Exact(M);
                IntoDoublesIfTheyHold();
                if constexpr (Interior) {
                    Der.Times(s->A);
                    if (Der.Small()) {
                        figures.InteriorAt = i;
                        return kPerturbationInside;
                    }
                }
                return kStepOn;
            }
        }
        if (InDoubles) {
            if (stepInDoubles != nullptr) {
                *stepInDoubles = true;
            }
            if constexpr (Interior) {
                if (i > 1) {
                    Der.Times(2 * (Ref.X(M) + Ddx), 2 * (Ref.Y(M) + Ddy));
                }
            }
            if (const int r = DoubleStep(Ref, Last, Dcx, Dcy, i, maxIter, Ddx, Ddy, M, figures);
                r != kStepOn) {
                return r;
            }
            LeaveDoublesIfTooSmall();
        } else if (M + 1 < Last && (Scaled || ScaledHolds(Dx, Dy)) && Large(Ref, M) &&
                   Large(Ref, M + 1)) {
            // A difference this small beside orbit values this large: the
            // step is linear (its square and its share of z vanish in
            // rounding), and it is a double scaled by 2^K.
            if (!Scaled) {
                EnterScaled(Dx, Dy);
            }
            const double ax = 2 * Ref.X(M);
            const double ay = 2 * Ref.Y(M);
            if constexpr (Interior) {
                if (i > 1) {
                    Der.Times(ax, ay);
                }
            }
            const double nx = ax * Sdx - ay * Sdy + Scx;
            const double ny = ax * Sdy + ay * Sdx + Scy;
            Sdx = nx;
            Sdy = ny;
            ++M;
            const double x = Ref.X(M);
            const double y = Ref.Y(M);
            if (x * x + y * y >= kEscapeBound) {
                figures.EscapeX = x;
                figures.EscapeY = y;
                return i;
            }
            if (i >= maxIter) {
                return kPerturbationInside;
            }
            const double big = std::fmax(std::fabs(Sdx), std::fabs(Sdy));
            if (big > kScaleHigh || (big < kScaleLow && big != 0)) {
                // Back to extended range, which finds the difference's new
                // scale, or its way into doubles.
                Extend();
                Z0 = Ref.Exact(M);
                IntoDoublesIfTheyHold();
            }
        } else {
            if (Scaled) {
                Extend();
                Z0 = Ref.Exact(M);
            }
            if constexpr (Interior) {
                if (i > 1) {
                    Der.Times(TScaledComplex::Of(Two * (Z0.X + Dx), Two * (Z0.Y + Dy)));
                }
            }
            const FloatExp ax = Two * Z0.X + Dx;
            const FloatExp ay = Two * Z0.Y + Dy;
            const FloatExp nx = ax * Dx - ay * Dy + Dc.X;
            const FloatExp ny = ax * Dy + ay * Dx + Dc.Y;
            Dx = nx;
            Dy = ny;
            ++M;
            const FloatExpComplex z1 = Ref.Exact(M);
            const FloatExp x = z1.X + Dx;
            const FloatExp y = z1.Y + Dy;
            const FloatExp r2 = x * x + y * y;
            if (!LessNonNegative(r2, Bound)) {
                figures.EscapeX = x.ToDouble();
                figures.EscapeY = y.ToDouble();
                return i;
            }
            if (i >= maxIter) {
                return kPerturbationInside;
            }
            if (LessNonNegative(r2, Dx * Dx + Dy * Dy) || M >= Last) {
                Dx = x;
                Dy = y;
                M = 0;
                Z0 = Ref.Exact(0);
            } else {
                Z0 = z1;
            }
            IntoDoublesIfTheyHold();
        }
        if constexpr (Interior) {
            if (Der.Small()) {
                figures.InteriorAt = i;
                return kPerturbationInside;
            }
        }
        return kStepOn;
    }
};

template <bool Interior>
int CountExtended(const TReferenceOrbit& ref, const FloatExpComplex& dc, int maxIter,
                  const TKernelAbort* abort, const TBlaTableExtended* bla, TPointFigures& figures) {
    TExtendedPoint point(ref, dc, bla);
    for (int i = 1;; ++i) {
        ++figures.Steps;
        if (const int r = point.Pass<Interior>(i, maxIter, figures); r != kStepOn) {
            return r;
        }
        if (i % kAbortCheckEvery == 0 && abort != nullptr && abort->IsSet()) {
            return kPerturbationAborted;
        }
    }
}

// What the lane engines hand back for the rare parts of a step.
struct TLaneContext {
    const TReferenceOrbit* Ref = nullptr;
    const TBlaTable* Bla = nullptr;
    const TKernelAbort* Abort = nullptr;
    // Extended-range differences: the points' dc and the merged steps.
    const FloatExpComplex* Dc = nullptr;
    const TBlaTableExtended* BlaExtended = nullptr;
};

} // namespace

namespace {

// Lanes come back to the vectors after this many single steps in a row.
constexpr int kPlainRun = 64;

// How a lane's point comes out of the scalar loop.
int LaneResult(int r, const TPointFigures& f, PerturbationLane& lane) {
    if (r == kStepOn) {
        return kLaneOn;
    }
    if (f.InteriorAt > 0) {
        return kLaneInterior;
    }
    if (r == kPerturbationInside) {
        return kLaneInside;
    }
    lane.EscapeX = f.EscapeX;
    lane.EscapeY = f.EscapeY;
    return kLaneEscaped;
}

// Passes from iteration i until the point ends, or its single steps in
// doubles have run on kPlainRun times in a row and `inLanes` holds; false
// when aborted.
template <class Pass, class InLanes>
bool RunPasses(const TLaneContext& c, PerturbationLane& lane, int& i, int& r, Pass pass,
               InLanes inLanes) {
    int plain = 0;
    lane.Steps = 0;
    for (;; ++i) {
        ++lane.Steps;
        bool single = false;
        r = pass(i, single);
        if (r != kStepOn) {
            return true;
        }
        plain = single ? plain + 1 : 0;
        if (plain >= kPlainRun && inLanes()) {
            return true;
        }
        if (lane.Steps % kAbortCheckEvery == 0 && c.Abort != nullptr && c.Abort->IsSet()) {
            return false;
        }
    }
}

template <bool Interior> int LaneRun(const TLaneContext& c, PerturbationLane& lane, int maxIter) {
    int i = static_cast<int>(lane.I);
    int m = static_cast<int>(lane.M);
    TDerivative der;
    der.X = lane.DerX;
    der.Y = lane.DerY;
    der.E = static_cast<int64_t>(lane.DerE);
    TPointFigures f;
    const int last = c.Ref->Last();
    int r = kStepOn;
    const auto pass = [&](int& at, bool& single) {
        bool merged = false;
        const int result = DoubleIteration<Interior>(*c.Ref, last, c.Bla, lane.Dcx, lane.Dcy, at,
                                                     maxIter, lane.Dx, lane.Dy, m, der, f, &merged);
        single = !merged;
        return result;
    };
    if (!RunPasses(c, lane, i, r, pass, [] { return true; })) {
        return kLaneAborted;
    }
    lane.I = i;
    lane.M = m;
    lane.DerX = der.X;
    lane.DerY = der.Y;
    lane.DerE = static_cast<double>(der.E);
    return LaneResult(r, f, lane);
}

template <bool Interior>
int ExtendedLaneRun(const TLaneContext& c, PerturbationLane& lane, int maxIter) {
    TExtendedPoint point(*c.Ref, c.Dc[lane.Point], c.BlaExtended);
    int i = 1;
    if (lane.Entry != kEnterFresh) {
        // From the lanes, which hold a difference in doubles.
        point.InDoubles = true;
        point.Ddx = lane.Dx;
        point.Ddy = lane.Dy;
        point.M = static_cast<int>(lane.M);
        point.Der.X = lane.DerX;
        point.Der.Y = lane.DerY;
        point.Der.E = static_cast<int64_t>(lane.DerE);
        i = static_cast<int>(lane.I) + (lane.Entry == kEnterAfterPass ? 1 : 0);
        // What the end of the pass in the lanes left to do.
        point.LeaveDoublesIfTooSmall();
    }
    TPointFigures f;
    int r = kStepOn;
    const auto pass = [&](int& at, bool& single) {
        return point.Pass<Interior>(at, maxIter, f, &single);
    };
    if (!RunPasses(c, lane, i, r, pass, [&] { return point.InDoubles; })) {
        return kLaneAborted;
    }
    lane.I = i;
    lane.M = point.M;
    lane.Dx = point.Ddx;
    lane.Dy = point.Ddy;
    lane.DerX = point.Der.X;
    lane.DerY = point.Der.Y;
    lane.DerE = static_cast<double>(point.Der.E);
    return LaneResult(r, f, lane);
}

} // namespace

int PerturbationLaneRun(const void* context, PerturbationLane& lane, int maxIter, bool interior) {
    const auto& c = *static_cast<const TLaneContext*>(context);
    if (c.Dc != nullptr) {
        return interior ? ExtendedLaneRun<true>(c, lane, maxIter)
                        : ExtendedLaneRun<false>(c, lane, maxIter);
    }
    return interior ? LaneRun<true>(c, lane, maxIter) : LaneRun<false>(c, lane, maxIter);
}

void PerturbationLaneKeep(double& x, double& y, double& e) {
    TDerivative der;
    der.X = x;
    der.Y = y;
    der.E = static_cast<int64_t>(e);
    der.Keep();
    x = der.X;
    y = der.Y;
    e = static_cast<double>(der.E);
}

bool PerturbationLaneSmall(double x, double y, double e) {
    TDerivative der;
    der.X = x;
    der.Y = y;
    der.E = static_cast<int64_t>(e);
    return der.Small();
}

int PerturbationCount(const TReferenceOrbit& ref, const FloatExpComplex& dc, int maxIter,
                      bool extendedRange, const TKernelAbort* abort, const TPerturbationAids& aids,
                      TPointFigures* figures) {
    TPointFigures f;
    if (ref.Count() < 2 || maxIter < 1) {
        // No orbit to follow (an empty or aborted reference).
        if (figures != nullptr) {
            *figures = f;
        }
        return kPerturbationAborted;
    }
    int count = 0;
    if (extendedRange) {
        count = aids.InteriorDetection
                    ? CountExtended<true>(ref, dc, maxIter, abort, aids.BlaExtended, f)
                    : CountExtended<false>(ref, dc, maxIter, abort, aids.BlaExtended, f);
    } else {
        const double dcx = dc.X.ToDouble();
        const double dcy = dc.Y.ToDouble();
        count = aids.InteriorDetection
                    ? CountDouble<true>(ref, dcx, dcy, maxIter, abort, aids.Bla, f)
                    : CountDouble<false>(ref, dcx, dcy, maxIter, abort, aids.Bla, f);
    }
    if (figures != nullptr) {
        *figures = f;
    }
    return count;
}

namespace {

// What each point of a batch came to, kept per thread between batches.
struct TBatchScratch {
    std::vector<FloatExpComplex> Dc;
    std::vector<double> Dcx, Dcy, EscapeX, EscapeY;
    std::vector<int32_t> Count, InteriorAt;
    std::vector<int64_t> Steps;

    void Resize(int n) {
        const auto size = static_cast<size_t>(n);
        Dc.resize(size);
        Dcx.resize(size);
        Dcy.resize(size);
        EscapeX.resize(size);
        EscapeY.resize(size);
        Count.resize(size);
        InteriorAt.resize(size);
        Steps.resize(size);
    }
};

// The points in vector lanes, with the scalar loop's results: false when
// the job was given up.
bool LaneBatch(const TReferenceOrbit& ref, const TPerturbationAids& aids, int maxIter, int n,
               bool extended, TKernelIsa isa, const TKernelAbort* abort, TBatchScratch& b) {
    TLaneContext context{&ref, aids.Bla, abort};
    PerturbationLaneJob job;
    job.Z = ref.Data();
    job.Last = ref.Last();
    const bool merged = extended ? aids.BlaExtended != nullptr : aids.Bla != nullptr;
    // The extended-range table's radii are those of a double's rounding.
    job.FirstRadius2 = !merged    ? 0
                       : extended ? TBlaTable::FirstRadius2Bound(TBlaTable::kRoundingUnit)
                                  : aids.Bla->FirstRadius2Bound();
    if (extended) {
        context.Dc = b.Dc.data();
        context.BlaExtended = aids.BlaExtended;
        job.Extended = true;
        job.ExtendedBelow = kDoubleDifferenceMin;
    }
    job.Context = &context;
    job.Interior = aids.InteriorDetection;
    job.InteriorLimit2 = kInteriorDerivative * kInteriorDerivative;
    job.Dcx = b.Dcx.data();
    job.Dcy = b.Dcy.data();
    job.N = n;
    job.MaxIter = maxIter;
    job.Count = b.Count.data();
    job.InteriorAt = b.InteriorAt.data();
    job.Steps = b.Steps.data();
    job.EscapeX = b.EscapeX.data();
    job.EscapeY = b.EscapeY.data();
    job.AbortFlag = abort != nullptr ? &abort->Flag : nullptr;
    return isa == TKernelIsa::Avx512 ? RunPerturbationLanesAvx512(job)
                                     : RunPerturbationLanesAvx2(job);
}

} // namespace

bool PerturbationBatch(const TReferenceOrbit& ref, const TPerturbationMap& map,
                       const KernelParams& p, const int* xs, const int* ys, int n, uint8_t* out,
                       int32_t* iterations, KernelCounters& s, const TKernelAbort* abort,
                       const TPerturbationAids& aids, double* continuous) {
    if (n <= 0) {
        return true;
    }
    thread_local TBatchScratch b;
    b.Resize(n);
    for (int i = 0; i < n; ++i) {
        b.Dc[i] = {map.DcX(xs[i]), map.DcY(ys[i])};
        b.Dcx[i] = b.Dc[i].X.ToDouble();
        b.Dcy[i] = b.Dc[i].Y.ToDouble();
    }
    const TKernelIsa isa = ActiveKernelIsa();
    if (p.MaxIter < 1) {
        // Nothing to iterate: every point is taken as inside.
        std::fill(b.Count.begin(), b.Count.end(), kPerturbationInside);
        std::fill(b.InteriorAt.begin(), b.InteriorAt.end(), 0);
        std::fill(b.Steps.begin(), b.Steps.end(), 0);
    } else if (ref.Count() < 2) {
        // No orbit to follow (an empty or aborted reference).
        return false;
    } else if (isa != TKernelIsa::Scalar) {
        if (!LaneBatch(ref, aids, p.MaxIter, n, map.ExtendedRange, isa, abort, b)) {
            return false;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            TPointFigures f;
            const int count =
                PerturbationCount(ref, b.Dc[i], p.MaxIter, map.ExtendedRange, abort, aids, &f);
            if (count == kPerturbationAborted) {
                return false;
            }
            b.Count[i] = count;
            b.InteriorAt[i] = f.InteriorAt;
            b.Steps[i] = f.Steps;
            b.EscapeX[i] = f.EscapeX;
            b.EscapeY[i] = f.EscapeY;
        }
    }
    // The counters in the points' order. Points that reach MaxIter are
    // inside; points that interior detection ends are inside too and
    // counted in LoopCount, as the cycle check of the other arithmetics
    // counts the points it proves periodic. Past the escape only the size
    // of z matters: C in doubles serves.
    const double cx = ref.CenterX().ToDouble();
    const double cy = ref.CenterY().ToDouble();
    KernelCounters all;
    for (int i = 0; i < n; ++i) {
        KernelCounters t;
        t.Steps = b.Steps[i];
        if (b.InteriorAt[i] > 0) {
            out[i] = KernelCount::Looped(b.InteriorAt[i], t);
        } else if (b.Count[i] == kPerturbationInside) {
            out[i] = KernelCount::Exhausted(p, t);
        } else {
            out[i] = KernelCount::Escaped(b.Count[i], p, t, true);
        }
        iterations[i] = t.OutsideCount ? t.LastEscapeIter
                        : t.LoopCount  ? kIterationsLooped
                                       : kIterationsExhausted;
        if (continuous != nullptr) {
            continuous[i] = t.OutsideCount
                                ? ContinuousFrom(b.EscapeX[i], b.EscapeY[i], cx + b.Dcx[i],
                                                 cy + b.Dcy[i], iterations[i])
                                : -1;
        }
        all += t;
        if (t.OutsideCount) {
            all.LastEscapeIter = t.LastEscapeIter;
        }
    }
    const int32_t last = all.OutsideCount ? all.LastEscapeIter : s.LastEscapeIter;
    s += all;
    s.LastEscapeIter = last;
    return true;
}

// A step of the difference is linear while its square stays below the
// rounding of the rest: |d| < eps |Z| (eps: a double's unit of rounding,
// unless the table is made to measure a looser one).
// Merging x then y: A = Ay Ax, B = Ay Bx + By, and y's radius shrunk by
// what x adds from dc, seen through x.
TBlaTable::TBlaTable(const TReferenceOrbit& ref, double dcMax, double epsilon)
    : FDcMax(dcMax), FEpsilon(epsilon) {
    const int last = ref.Last();
    if (last < 2) {
        return;
    }
    // Steps m -> m+1 for m = 0 .. last-2: a block never reaches the orbit's
    // last value, where it escapes or ends.
    std::vector<TBlaStep> level(static_cast<size_t>(last - 1));
    for (int m = 0; m < last - 1; ++m) {
        TBlaStep& s = level[static_cast<size_t>(m)];
        s.Ax = 2 * ref.X(m);
        s.Ay = 2 * ref.Y(m);
        s.Bx = 1;
        s.By = 0;
        const double r = epsilon * std::hypot(ref.X(m), ref.Y(m));
        s.R2 = r * r;
        s.Length = 1;
    }
    Levels.push_back(std::move(level));
    while (Levels.back().size() >= 2) {
        const std::vector<TBlaStep>& below = Levels.back();
        std::vector<TBlaStep> up(below.size() / 2);
        for (size_t i = 0; i < up.size(); ++i) {
            const TBlaStep& x = below[2 * i];
            const TBlaStep& y = below[2 * i + 1];
            TBlaStep& z = up[i];
            z.Ax = y.Ax * x.Ax - y.Ay * x.Ay;
            z.Ay = y.Ax * x.Ay + y.Ay * x.Ax;
            z.Bx = (y.Ax * x.Bx - y.Ay * x.By) + y.Bx;
            z.By = (y.Ax * x.By + y.Ay * x.Bx) + y.By;
            const double ax = std::hypot(x.Ax, x.Ay);
            const double ry = std::sqrt(y.R2) - std::hypot(x.Bx, x.By) * dcMax;
            double r = std::sqrt(x.R2);
            if (ax > 0) {
                r = std::min(r, ry / ax);
            }
            r = std::max(r, 0.0);
            z.R2 = r * r;
            z.Length = x.Length + y.Length;
        }
        Levels.push_back(std::move(up));
    }
}

size_t TBlaTable::MemoryBytes() const {
    size_t bytes = 0;
    for (const auto& level : Levels) {
        bytes += level.size() * sizeof(TBlaStep);
    }
    return bytes;
}

// The same merging in extended range; a single step's radius comes from the
// orbit value in extended range, which may lie far below the double range.
TBlaTableExtended::TBlaTableExtended(const TReferenceOrbit& ref, const FloatExp& dcMax)
    : FDcMax(dcMax) {
    const FloatExp epsilon2 = FloatExp(0x1p-53) * FloatExp(0x1p-53);
    const int last = ref.Last();
    if (last < 2) {
        return;
    }
    std::vector<TBlaStepExtended> level(static_cast<size_t>(last - 1));
    for (int m = 0; m < last - 1; ++m) {
        TBlaStepExtended& s = level[static_cast<size_t>(m)];
        const FloatExpComplex z = ref.Exact(m);
        s.A = TScaledComplex::Of(z.X.Scaled(1), z.Y.Scaled(1));
        s.B = TScaledComplex::Normalised(1, 0, 0);
        s.R2 = epsilon2 * z.Norm();
        s.R2Double = s.R2.ToDouble();
        s.Length = 1;
    }
    Levels.push_back(std::move(level));
    while (Levels.back().size() >= 2) {
        const std::vector<TBlaStepExtended>& below = Levels.back();
        std::vector<TBlaStepExtended> up(below.size() / 2);
        for (size_t i = 0; i < up.size(); ++i) {
            const TBlaStepExtended& x = below[2 * i];
            const TBlaStepExtended& y = below[2 * i + 1];
            TBlaStepExtended& z = up[i];
            z.A = y.A * x.A;
            z.B = y.A * x.B + y.B;
            const FloatExp ax = Sqrt(x.A.Norm());
            const FloatExp ry = Sqrt(y.R2) - Sqrt(x.B.Norm()) * dcMax;
            FloatExp r = Sqrt(x.R2);
            if (ry.M <= 0) {
                r = FloatExp();
            } else if (!ax.IsZero()) {
                const FloatExp through = ry / ax;
                if (LessNonNegative(through, r)) {
                    r = through;
                }
            }
            z.R2 = r * r;
            z.R2Double = z.R2.ToDouble();
            z.Length = x.Length + y.Length;
        }
        Levels.push_back(std::move(up));
    }
}

size_t TBlaTableExtended::MemoryBytes() const {
    size_t bytes = 0;
    for (const auto& level : Levels) {
        bytes += level.size() * sizeof(TBlaStepExtended);
    }
    return bytes;
}
