#pragma once

#include "bigfloat.h"
#include "floatexp.h"
#include "kernels.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The orbit of one point of the plane, Z(0) = 0, Z(n+1) = Z(n)^2 + C,
// computed in as many bits as the view needs and kept as the doubles the
// per-point differences are iterated against.
class TReferenceOrbit {
public:
    // How a computation ended.
    enum TResult { rfComplete, rfAborted, rfPeriod };

    // Computes Z(0) … Z(N) at `bits` of precision, where N is the first n
    // with |Z(n)|^2 >= 4, or maxIter when the orbit stays bounded that long.
    // `abort` is looked at every few iterations; an aborted orbit holds
    // nothing.
    // With a `ballRadius`, the orbit of the disc of that radius around C is
    // followed too (as a centre and a radius that bounds it) up to
    // `maxPeriod`; the first n at which the disc may hold 0 is the lowest
    // period of a component whose nucleus may lie in it: the computation
    // stops there with rfPeriod and *period = n.
    TResult Compute(const TBigFloat& cx, const TBigFloat& cy, long bits, int maxIter,
                    const TKernelAbort* abort = nullptr, const FloatExp* ballRadius = nullptr,
                    int maxPeriod = 0, int* period = nullptr);

    // The orbit of a nucleus of this period: Z(Period) is (within its
    // precision) 0 again, and points that reach the end go on from the
    // start. 0 for other orbits.
    int Period() const { return FPeriod; }
    // Where the orbit's C lies from the point its job was asked for.
    const FloatExpComplex& Shift() const { return FShift; }
    void SetPeriodic(int period, const FloatExpComplex& shift) {
        FPeriod = period;
        FShift = shift;
    }

    // N: the last index held (0 when empty).
    int Last() const { return Count() == 0 ? 0 : Count() - 1; }
    int Count() const { return static_cast<int>(Z.size() / 2); }
    bool Escaped() const { return FEscaped; }
    int MaxIter() const { return FMaxIter; }
    long Bits() const { return FBits; }
    const TBigFloat& CenterX() const { return Cx; }
    const TBigFloat& CenterY() const { return Cy; }

    double X(int n) const { return Z[2 * static_cast<size_t>(n)]; }
    double Y(int n) const { return Z[2 * static_cast<size_t>(n) + 1]; }
    // X(0), Y(0), X(1), Y(1), ...: a step reads both parts of a value at
    // once.
    const double* Data() const { return Z.data(); }
    // Z(n) in extended range: exact to the double's 53 bits even where the
    // orbit comes closer to 0 than a double can hold.
    FloatExpComplex Exact(int n) const;

    // The bytes the orbit holds.
    size_t MemoryBytes() const;

    // Below this magnitude an orbit value is also kept in extended range.
    static constexpr double kTinyMagnitude = 1e-290;

private:
    std::vector<double> Z;
    // The values below kTinyMagnitude, by index (ascending).
    std::vector<int> TinyIndex;
    std::vector<FloatExpComplex> TinyValue;
    TBigFloat Cx, Cy;
    long FBits = 0;
    int FMaxIter = 0;
    bool FEscaped = false;
    int FPeriod = 0;
    FloatExpComplex FShift;
};

// The nucleus of the component of period `period` near (cx, cy), by
// Newton's method on Z(period) = 0 at `bits`; false when it does not settle
// within `tolerance` in a few dozen steps, strays beyond `reach` from the
// start, or `abort` is set.
bool FindNucleus(const TBigFloat& cx, const TBigFloat& cy, int period, long bits,
                 const FloatExp& tolerance, const FloatExp& reach, const TKernelAbort* abort,
                 TBigFloat& nx, TBigFloat& ny);

// The precision a reference needs for a view `width` wide that is
// `pixelsAcross` pixels wide: the pixel spacing's bits and 64 more.
long ReferencePrecisionBits(const FloatExp& width, int pixelsAcross);

class TBlaTable;
class TBlaTableExtended;

// The reference orbit of a picture, computed once by the first worker that
// needs it while the others wait for it, and kept for the pictures after it
// that it serves.
class TReferenceJob {
public:
    // The longest orbit kept: 16 bytes an iteration, so at most 256 MiB.
    // Points that go on longer rebase onto its start, as they do when an
    // orbit escapes before them.
    static constexpr int kMaxLength = 1 << 24;

    // An orbit of at most maxIter (and kMaxLength) iterations. With a
    // `periodRadius` (not 0), a component whose nucleus lies within it of
    // (cx, cy) gives the reference instead: one period at its nucleus, found
    // by Newton's method to `nucleusTolerance`, when its period is well
    // below maxIter.
    TReferenceJob(const TBigFloat& cx, const TBigFloat& cy, long bits, int maxIter,
                  const FloatExp& periodRadius = FloatExp(),
                  const FloatExp& nucleusTolerance = FloatExp());

    // The orbit; the first caller computes it. Null when `abort` stopped the
    // computation (the next call begins it again).
    std::shared_ptr<const TReferenceOrbit> Get(const TKernelAbort* abort);
    // The merged steps of the complete orbit for pictures whose |dc| is at
    // most dcMax; made by the first caller and kept while dcMax stays
    // within a factor of 2 of the one they were made for.
    std::shared_ptr<const TBlaTable> Bla(double dcMax);
    std::shared_ptr<const TBlaTableExtended> BlaExtended(const FloatExp& dcMax);

    // True when the complete orbit serves a view around (cx, cy) whose
    // references need `bits`, `width` x `height` wide, at `maxIter`: its
    // precision suffices, its centre lies within the view's reach and it is
    // long enough (or ended by escaping). While workers compute only.
    bool Serves(const TBigFloat& cx, const TBigFloat& cy, const FloatExp& width,
                const FloatExp& height, long bits, int maxIter) const;

    const TBigFloat& CenterX() const { return Cx; }
    const TBigFloat& CenterY() const { return Cy; }
    long Bits() const { return FBits; }
    // The bytes of the orbit (0 until it is complete).
    size_t MemoryBytes() const;

    // What the complete orbit cost and holds, for the figures of a picture.
    struct TFigures {
        bool Complete = false;
        long Bits = 0;
        int Iterations = 0; // the last index held
        bool Escaped = false;
        int Period = 0;                 // of a nucleus' orbit
        double NucleusMilliseconds = 0; // finding the period and nucleus
        double Milliseconds = 0;        // of the computation that completed it
        size_t Bytes = 0;
    };
    TFigures Figures() const;

private:
    std::shared_ptr<TReferenceOrbit> ComputeOrbit(const TKernelAbort* abort);

    const TBigFloat Cx, Cy;
    const long FBits;
    const int FMaxIter;
    const FloatExp PeriodRadius, NucleusTolerance;
    mutable std::mutex M;
    std::shared_ptr<const TReferenceOrbit> Orbit;
    double ComputeMilliseconds = 0;
    double NucleusMilliseconds = 0;
    std::shared_ptr<const TBlaTable> BlaTable;
    std::shared_ptr<const TBlaTableExtended> BlaTableExtended;
};
