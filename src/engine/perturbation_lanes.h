#pragma once

#include <cstdint>

// The contract between the perturbation batch and its lane engines, which
// are compiled with their own instruction-set flags: plain data, and the
// few rare parts of a step (merged steps, rescaling the derivative) as
// functions of the generic code, so that no inline code is shared. The
// lanes do what the scalar loop does, in the same order of operations, so
// every point comes out the same in both.

// One point's state between two iterations, as the scalar loop keeps it;
// M (the reference index), I (the iteration) and DerE are whole numbers.
struct PerturbationLane {
    double Dx = 0, Dy = 0, Dcx = 0, Dcy = 0, M = 0, I = 1;
    double DerX = 1, DerY = 0, DerE = 0;
    double EscapeX = 0, EscapeY = 0; // z where the point escaped
    int64_t Steps = 0;
    int Point = 0; // its index in the job
    int Entry = 0; // how it comes to the scalar loop (kEnter...)
};

// A point comes to the scalar loop fresh (extended-range differences start
// there), with the pass of iteration I still to do, or with it done.
enum { kEnterFresh = 0, kEnterBeforePass = 1, kEnterAfterPass = 2 };

struct PerturbationLaneJob {
    // The reference orbit: Count values, Z(0) = 0, as pairs of their real
    // and imaginary parts; a point is rebased at index Last.
    const double* Z = nullptr;
    int Last = 0;
    // With merged steps: a bound on the ratio of the single merged step's
    // radius squared to |Z(m)|^2 at every index (0: no merged steps). A lane
    // whose difference may lie inside goes through PerturbationLaneRun.
    double FirstRadius2 = 0;
    // Handed back to PerturbationLaneRun.
    const void* Context = nullptr;
    // Differences in extended range: points start in the scalar loop and
    // are in the lanes while their differences are doubles of at least
    // ExtendedBelow in a part.
    bool Extended = false;
    double ExtendedBelow = 0;
    // Interior detection, and the square of the size below which a
    // derivative ends a point (with exponent 0).
    bool Interior = false;
    double InteriorLimit2 = 0;
    // The points: dc in doubles.
    const double* Dcx = nullptr;
    const double* Dcy = nullptr;
    int N = 0;
    int MaxIter = 1; // at least 1
    // Per point: the escape iteration or -1 (inside), the iteration
    // interior detection ended it at (else 0), the steps done, z at the
    // escape.
    int32_t* Count = nullptr;
    int32_t* InteriorAt = nullptr;
    int64_t* Steps = nullptr;
    double* EscapeX = nullptr;
    double* EscapeY = nullptr;
    // Read with __atomic_load_n now and then; non-zero: give up.
    const int* AbortFlag = nullptr;
};

// The scalar loop from the lane's state (see Entry), for a point that
// starts there or whose difference may be small enough for merged steps or
// too small for doubles: passes (merged blocks or single steps, counted in
// lane.Steps) until the point ends or its single steps in doubles have run
// on long enough for the lanes again. kLaneOn when the point goes on
// (lane.I is then the iteration of its last pass), else how it ended
// (kLaneInterior: interior detection ended it at lane.I), or
// kLaneAborted.
enum { kLaneOn = 0, kLaneEscaped = 1, kLaneInside = 2, kLaneInterior = 3, kLaneAborted = 4 };
int PerturbationLaneRun(const void* context, PerturbationLane& lane, int maxIter, bool interior);
// The derivative's parts brought back to [2^-256, 2^256], its exponent
// moved to match; whether it is small enough to take the point as inside.
void PerturbationLaneKeep(double& x, double& y, double& e);
bool PerturbationLaneSmall(double x, double y, double e);

// Available only when the processor has the instruction set. False when
// the job was given up through its abort flag.
bool RunPerturbationLanesAvx2(const PerturbationLaneJob& job);
bool RunPerturbationLanesAvx512(const PerturbationLaneJob& job);
