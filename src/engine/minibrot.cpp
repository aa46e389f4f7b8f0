#include "minibrot.h"

#include <algorithm>
#include <cmath>

namespace {

FloatExpComplex Times(const FloatExpComplex& a, const FloatExpComplex& b) {
    return {a.X * b.X - a.Y * b.Y, a.X * b.Y + a.Y * b.X};
}

FloatExpComplex Inverse(const FloatExpComplex& a) {
    const FloatExp n = a.Norm();
    return {a.X / n, -a.Y / n};
}

// The size estimate of the copy whose nucleus has this orbit of one period:
// with l the product of 2 Z(j) and b the sum of the 1 / l along the way,
// the copy is the whole set scaled by 1 / (b l^2).
bool SizeOf(const TReferenceOrbit& orbit, int period, FloatExp& size) {
    FloatExpComplex l{FloatExp(1.0), FloatExp()};
    FloatExpComplex b = l;
    const FloatExp two(2.0);
    for (int j = 1; j < period; ++j) {
        const FloatExpComplex z = orbit.Exact(j);
        l = Times({two * z.X, two * z.Y}, l);
        if (l.Norm().IsZero()) {
            return false;
        }
        const FloatExpComplex r = Inverse(l);
        b = {b.X + r.X, b.Y + r.Y};
    }
    const FloatExp scale = Sqrt(b.Norm()) * l.Norm();
    if (scale.IsZero() || !std::isfinite(scale.M)) {
        return false;
    }
    size = FloatExp(1.0) / scale;
    return true;
}

// The period of the cycle a bounded orbit has settled on: the smallest p
// with Z(N - p) within a 2^-30 part of Z(N); 0 when there is none.
int SettledPeriod(const TReferenceOrbit& orbit) {
    const int last = orbit.Last();
    const FloatExpComplex end = orbit.Exact(last);
    const FloatExp scale = LessNonNegative(end.Norm(), FloatExp(1.0)) ? FloatExp(1.0) : end.Norm();
    const FloatExp near = scale * FloatExp(0x1p-60);
    for (int p = 1; p <= last / 2; ++p) {
        const FloatExpComplex z = orbit.Exact(last - p);
        const FloatExpComplex d{z.X - end.X, z.Y - end.Y};
        if (LessNonNegative(d.Norm(), near)) {
            return p;
        }
    }
    return 0;
}

// The copy of lowest period whose nucleus may lie in the disc.
TMinibrotSearch SearchDisc(const TBigFloat& cx, const TBigFloat& cy, const FloatExp& radius,
                           int maxPeriod, const TKernelAbort* abort, TMinibrot& out) {
    const auto stopped = [abort] { return abort != nullptr && abort->IsSet(); };
    // The period: the first return of the disc's orbit to 0.
    long bits = ReferencePrecisionBits(radius, 1);
    TReferenceOrbit orbit;
    int period = 0;
    FloatExp reach = radius.Scaled(1);
    switch (orbit.Compute(cx, cy, bits, maxPeriod, abort, &radius, maxPeriod, &period)) {
    case TReferenceOrbit::rfAborted:
        return TMinibrotSearch::Aborted;
    case TReferenceOrbit::rfComplete:
        if (orbit.Escaped()) {
            return TMinibrotSearch::NotFound;
        }
        // Bounded all along, and the disc never came back to 0: the centre
        // lies inside a component, whose attracting cycle has the period
        // of its nucleus, wherever that lies. Larger discs would each run
        // as long again before they found it.
        period = SettledPeriod(orbit);
        if (period == 0) {
            return TMinibrotSearch::NotFound;
        }
        reach = FloatExp(4.0);
        break;
    case TReferenceOrbit::rfPeriod:
        break;
    }
    // A copy is far smaller than the disc it was found in: its nucleus is
    // first found to the disc's precision, which tells the copy's size, and
    // then again to the precision that size needs. Newton's method from the
    // first nucleus settles in a few steps.
    TBigFloat x = cx, y = cy;
    FloatExp tolerance = radius.Scaled(-48);
    FloatExp size;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        TBigFloat nx, ny;
        if (!FindNucleus(x, y, period, bits, tolerance, reach, abort, nx, ny)) {
            return stopped() ? TMinibrotSearch::Aborted : TMinibrotSearch::NotFound;
        }
        x = std::move(nx);
        y = std::move(ny);
        const TReferenceOrbit::TResult r = orbit.Compute(x, y, bits, period, abort);
        if (r == TReferenceOrbit::rfAborted) {
            return TMinibrotSearch::Aborted;
        }
        if (orbit.Escaped() || !SizeOf(orbit, period, size)) {
            return TMinibrotSearch::NotFound;
        }
        // The nucleus to a 2^-48 part of the copy, in bits that hold a
        // 2^-64 part of it.
        const FloatExp wanted = size.Scaled(-48);
        if (!LessNonNegative(wanted, tolerance)) {
            break;
        }
        tolerance = wanted;
        bits = std::max(bits, ReferencePrecisionBits(size, 1));
    }
    out.Period = period;
    out.X = std::move(x);
    out.Y = std::move(y);
    out.Size = size;
    return TMinibrotSearch::Found;
}

} // namespace

int MinibrotMaxPeriod(int maxIter) {
    return std::clamp(maxIter, 10000, TReferenceJob::kMaxLength);
}

TMinibrotSearch FindNearestMinibrot(const TBigFloat& cx, const TBigFloat& cy,
                                    const FloatExp& radius, int maxPeriod,
                                    const TKernelAbort* abort, TMinibrot& out) {
    if (maxPeriod < 1 || radius.IsZero() || radius.M < 0) {
        return TMinibrotSearch::NotFound;
    }
    // Where the disc finds nothing (its centre escapes first, or no period
    // comes up), the nearest copy lies farther out: the disc grows until it
    // holds the whole set.
    const FloatExp whole(4.0);
    for (FloatExp r = radius;; r = r.Scaled(4)) {
        const TMinibrotSearch found = SearchDisc(cx, cy, r, maxPeriod, abort, out);
        if (found != TMinibrotSearch::NotFound || !LessNonNegative(r, whole)) {
            return found;
        }
    }
}
