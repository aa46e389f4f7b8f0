#pragma once

// The lane engine shared by the instruction-set files. Included only by those
// files; everything here has internal linkage so that code compiled with wide
// instruction-set flags never replaces a generic function at link time.

#include "kernelbounds.h"
#include "kernels_simd_lanes.h"

#include <cstdint>

namespace {

constexpr int kRound = 25; // the cycle check runs every 25 iterations

// The vector form of the fixed-point kernel computes on doubles that hold the
// integers exactly: while a point is inside |z|^2 < 2 the coordinates stay
// below 2^15, products below 2^30 and the squares of the next iterate below
// 2^34, far inside the 53 bits of a double. Scaling by powers of two and
// truncating is then exactly the shift with the sign handled as in the scalar
// code. An orbit that would leave 32 bits has a square of at least 2^30 and
// escapes in both forms at the same iteration (a c near 2^31 units has an
// inexact first square, but one far above the bound).
constexpr double kFixedBound = kFixedEscapeBound;
constexpr double kFixedHalfScale = 1.0 / kFixedScale;
constexpr double kFixedProductScale = 2.0 / kFixedScale;

// In double arithmetic the escape test runs once per block of five steps: for
// a vector with a lane at or beyond kNearEscape (or NaN) at the end of a
// block, the test of every step of the block runs again on the iterates the
// block stored, so every point still ends at the iteration of the scalar
// kernel.
// No escape inside a block can go unseen at its end: once |z|^2 >= 4 with
// |c| <= 2, the next |z| is at least |z|^2 - |c| >= |z|, short of rounding,
// and the rounding can lower 2 - |z| by at most a few ulps per step, times
// four each step after (about 1e-13 over a block); with |c| > 2 the point
// escapes at the first step at |z| = |c|, beyond which |z| only grows. So at
// the end of the block |z|^2 is far above 3.99, infinite or NaN. Fixed point
// escapes at |z|^2 >= 2, where an orbit may still come back, so it keeps the
// test at every step.
constexpr int kBlock = 5; // divides 25, so the cycle check ends a block
constexpr double kNearEscape = 3.99;

// The cycle check can only find an orbit that never escapes: a match means
// the orbit repeats from an earlier iterate, none of which escaped. So while
// the points of a job escape and none repeats, the engine skips the check's
// comparisons: a point that then escapes ends exactly as with the check, and
// one that reaches MaxIter or is found repeating without every check having
// run goes on the job's list to be computed again with all checks. Deep
// views of slowly escaping points spend a quarter of their time on checks
// that never find anything.
constexpr int kSpeculateAfter = 64; // escapes before the first skip
constexpr int kSpeculateRatio = 64; // escapes per point computed again
// A point that has missed checks is given up for computing again once it is
// older than twice the slowest escape of its job so far (and this many
// iterations): a point inside the set would otherwise run to MaxIter, which
// may be a billion, where the check would have stopped it early.
constexpr int kGiveUpAtLeast = 1000;

// One lane per point; U vectors of V::kWidth lanes run side by side so that
// the latency of one iteration is hidden behind the others.
//
// Lanes move in rounds of 25 iterations: a point only enters a lane at the
// start of a round, so every busy lane of a round is at the same iteration
// modulo 25 and the cycle check is one vector operation at the end of the
// round. A lane whose point ends mid-round idles until the round ends.
//
// The orbit history is a ring over the steps of the engine, written every step
// for all lanes, two halves of 25 steps by the parity of the round. The
// scalar kernel compares the current iterate at i = 25k with the 50 iterates
// before it and with the zeros of never written slots (slot 50 is never
// written, so (0, 0) always matches). The order of the slots does not change
// the outcome, so at the end of round r a lane compares with
//   - steps 1..24 of round r (its own last 24 iterates),
//   - all 25 steps of round r-1, if the lane was busy then,
//   - step 25 of round r-2, if the lane was busy then,
//   - (0, 0).
// Slots written for a lane's previous point are masked out by the lane's age.
template <class V, int U> class LaneEngine {
public:
    using D = typename V::D;
    using M = typename V::M;
    static constexpr int W = V::kWidth;
    static constexpr int L = U * W;
    static constexpr unsigned kFull = (1u << W) - 1;
    static constexpr int64_t kNever = INT64_MAX;

    explicit LaneEngine(const SimdJob& job) : job_(job) {
        lastAge_ = (job.maxIter - 1) / kRound;
        lastStep_ = job.maxIter - kRound * lastAge_;
        for (int l = 0; l < L; ++l) {
            point_[l] = -1;
            start_[l] = 0;
            lx_[l] = ly_[l] = lx2_[l] = ly2_[l] = lcx_[l] = lcy_[l] = 0;
        }
        for (int u = 0; u < U; ++u) {
            active_[u] = 0;
            unchecked_[u] = 0;
        }
        Load();
    }

    template <bool Fixed> bool Run() {
        int used = U; // vectors 0..used-1 hold all busy lanes
        for (int64_t round = 0;; ++round) {
            if (job_.abortFlag != nullptr && __atomic_load_n(job_.abortFlag, __ATOMIC_RELAXED)) {
                return false;
            }
            speculate_ = job_.redo != nullptr && escaped_ >= kSpeculateAfter &&
                         (looped_ + *job_.redoCount) * kSpeculateRatio < escaped_;
            if (next_ < job_.n) {
                if (AnyIdle()) {
                    Refill(round);
                }
            } else {
                used = Compact(used);
            }
            if (!AnyActive()) {
                return true;
            }
            if (job_.rounds != nullptr) {
                ++*job_.rounds;
            }
            switch (used) {
            case 1:
                round = RunRound<Fixed, 1>(round);
                break;
            case 2:
                round = RunRound<Fixed, (U > 2 ? 2 : U)>(round);
                break;
            case 3:
                round = RunRound<Fixed, (U > 3 ? 3 : U)>(round);
                break;
            default:
                round = RunRound<Fixed, U>(round);
                break;
            }
        }
    }

private:
    void Load() {
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            x_[u] = V::Load(lx_ + u * W);
            y_[u] = V::Load(ly_ + u * W);
            x2_[u] = V::Load(lx2_ + u * W);
            y2_[u] = V::Load(ly2_ + u * W);
            cx_[u] = V::Load(lcx_ + u * W);
            cy_[u] = V::Load(lcy_ + u * W);
        }
    }

    void Save() {
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            V::Store(lx_ + u * W, x_[u]);
            V::Store(ly_ + u * W, y_[u]);
            V::Store(lx2_ + u * W, x2_[u]);
            V::Store(ly2_ + u * W, y2_[u]);
            V::Store(lcx_ + u * W, cx_[u]);
            V::Store(lcy_ + u * W, cy_[u]);
        }
    }

    bool AnyActive() const {
        unsigned any = 0;
        for (int u = 0; u < U; ++u) {
            any |= active_[u];
        }
        return any != 0;
    }

    bool AnyIdle() const {
        unsigned all = kFull;
        for (int u = 0; u < U; ++u) {
            all &= active_[u];
        }
        return all != kFull;
    }

    bool Busy(int l) const {
        return active_[l / W] >> (l % W) & 1;
    }

    // New points into the idle lanes, straight into the vectors: a vector
    // stored, patched lane by lane and loaded again would stall on the
    // store-to-load forwarding of every register.
    void Refill(int64_t round) {
        bool filled = false;
        for (int u = 0; u < U && next_ < job_.n; ++u) {
            unsigned idle = ~active_[u] & kFull;
            if (!idle) {
                continue;
            }
            unsigned fresh = 0;
            while (idle && next_ < job_.n) {
                const int b = __builtin_ctz(idle);
                idle &= idle - 1;
                const int l = u * W + b;
                point_[l] = next_;
                start_[l] = round;
                cx_[u] = V::SetLane(cx_[u], b, job_.cx[next_]);
                cy_[u] = V::SetLane(cy_[u], b, job_.cy[next_]);
                fresh |= 1u << b;
                ++next_;
            }
            x_[u] = V::ZeroLanes(x_[u], fresh);
            y_[u] = V::ZeroLanes(y_[u], fresh);
            x2_[u] = V::ZeroLanes(x2_[u], fresh);
            y2_[u] = V::ZeroLanes(y2_[u], fresh);
            active_[u] |= fresh;
            unchecked_[u] &= ~fresh;
            filled = true;
        }
        if (filled && round + lastAge_ < nextExhaust_) {
            nextExhaust_ = round + lastAge_;
        }
    }

    // Once no points are waiting, the last slow points are moved into the
    // first vectors (with their history) so that the engine stops iterating
    // empty vectors. Returns the number of vectors still in use.
    int Compact(int used) {
        int busy = 0;
        for (int u = 0; u < U; ++u) {
            busy += __builtin_popcount(active_[u]);
        }
        const int need = (busy + W - 1) / W;
        if (need >= used) {
            return used;
        }
        Save();
        int to = 0;
        for (int from = need * W; from < used * W; ++from) {
            if (!Busy(from)) {
                continue;
            }
            while (Busy(to)) {
                ++to;
            }
            lx_[to] = lx_[from];
            ly_[to] = ly_[from];
            lx2_[to] = lx2_[from];
            ly2_[to] = ly2_[from];
            lcx_[to] = lcx_[from];
            lcy_[to] = lcy_[from];
            point_[to] = point_[from];
            start_[to] = start_[from];
            if (unchecked_[from / W] >> (from % W) & 1) {
                unchecked_[to / W] |= 1u << (to % W);
            } else {
                unchecked_[to / W] &= ~(1u << (to % W));
            }
            // Slots not yet written are copied as bytes; they are never compared.
            for (int h = 0; h < 2; ++h) {
                for (int k = 0; k < kRound; ++k) {
                    __builtin_memcpy(&hx_[h][k][to], &hx_[h][k][from], sizeof(double));
                    __builtin_memcpy(&hy_[h][k][to], &hy_[h][k][from], sizeof(double));
                }
            }
            point_[from] = -1;
            active_[from / W] &= ~(1u << (from % W));
            active_[to / W] |= 1u << (to % W);
        }
        Load();
        return need;
    }

    // Records the outcome of the points in the lanes of `bits` of vector u.
    // A point that ends without an escape after a skipped check is computed
    // again instead.
    void Finish(int u, unsigned bits, int32_t code) {
        ended_ |= bits != 0;
        active_[u] &= ~bits;
        while (bits) {
            const int b = __builtin_ctz(bits);
            bits &= bits - 1;
            const int l = u * W + b;
            if (unchecked_[u] >> b & 1) {
                job_.redo[(*job_.redoCount)++] = point_[l];
            } else {
                job_.result[job_.target[point_[l]]] = code;
            }
            point_[l] = -1;
        }
    }

    // Like Finish, with the iteration number of each lane at step s of round:
    // sign 1 for an escape, -1 for a cycle found.
    void FinishAt(int u, unsigned bits, int64_t round, int s, int sign) {
        ended_ |= bits != 0;
        if (sign > 0) {
            escaped_ += __builtin_popcount(bits);
        } else {
            looped_ += __builtin_popcount(bits);
            const unsigned again = bits & unchecked_[u];
            if (again) {
                Finish(u, again, 0);
                bits &= ~again;
            }
        }
        active_[u] &= ~bits;
        while (bits) {
            const int b = __builtin_ctz(bits);
            bits &= bits - 1;
            const int l = u * W + b;
            const int i = static_cast<int>(kRound * (round - start_[l])) + s;
            if (i > slowestEscape_ && sign > 0) {
                slowestEscape_ = i;
            }
            job_.result[job_.target[point_[l]]] = sign * i;
            point_[l] = -1;
        }
    }

    // The cycle check at the end of a round on the iterates x, y, or the note
    // that it was skipped.
    template <int K> void EndOfRoundCheck(int64_t round, const D (&x)[K], const D (&y)[K]) {
#pragma GCC unroll 8
        for (int u = 0; u < K; ++u) {
            x_[u] = x[u];
            y_[u] = y[u];
        }
        if (speculate_) {
            for (int u = 0; u < K; ++u) {
                unchecked_[u] |= active_[u];
            }
            if ((round & 7) == 0) {
                GiveUpOld<K>(round);
            }
        } else {
            CheckCycles<K>(round);
        }
    }

    // Lanes that missed checks and run longer than the job's escapes make
    // it likely that their points are inside: they are computed again.
    template <int K> void GiveUpOld(int64_t round) {
        const int64_t twice = 2 * int64_t(slowestEscape_);
        const int64_t limit = twice > kGiveUpAtLeast ? twice : kGiveUpAtLeast;
        for (int u = 0; u < K; ++u) {
            unsigned old = 0;
            for (unsigned bits = unchecked_[u] & active_[u]; bits; bits &= bits - 1) {
                const int b = __builtin_ctz(bits);
                if (kRound * (round - start_[u * W + b]) > limit) {
                    old |= 1u << b;
                }
            }
            if (old) {
                Finish(u, old, 0);
            }
        }
    }

    // The lanes that reach MaxIter in this round.
    void LastRoundLanes(int64_t round, unsigned* last) {
        for (int u = 0; u < U; ++u) {
            last[u] = 0;
        }
        if (round < nextExhaust_) {
            return;
        }
        nextExhaust_ = kNever;
        for (int l = 0; l < L; ++l) {
            if (!Busy(l)) {
                continue;
            }
            const int64_t at = start_[l] + lastAge_;
            if (at == round) {
                last[l / W] |= 1u << (l % W);
            } else if (at < nextExhaust_) {
                nextExhaust_ = at;
            }
        }
    }

    // Runs round `round` and returns the last round run: the double rounds
    // go on by themselves while nothing happens that needs the caller.
    template <bool Fixed, int K> int64_t RunRound(int64_t round) {
        unsigned last[U];
        LastRoundLanes(round, last);
        if constexpr (!Fixed) {
            unsigned any = 0;
            for (int u = 0; u < U; ++u) {
                any |= last[u];
            }
            if (any == 0) {
                return RunBlocks<K>(round);
            }
        }
        const int half = static_cast<int>(round & 1);
        double(*const hx)[U * W] = hx_[half];
        double(*const hy)[U * W] = hy_[half];
        const D bound = V::Set1(Fixed ? kFixedBound : kEscapeBound);

        // The state lives in locals for the round so that it stays in registers.
        D x[K], y[K], x2[K], y2[K], cx[K], cy[K];
        M active[K];
        LoadState<K>(x, y, x2, y2, cx, cy, active);
        bool complete = false;
        for (int s = 1; s <= kRound; ++s) {
            M escaped = V::NoLanes();
#pragma GCC unroll 8
            for (int u = 0; u < K; ++u) {
                if constexpr (Fixed) {
                    const D nx = V::Add(
                        cx[u], V::Trunc(V::Mul(V::Sub(x2[u], y2[u]), V::Set1(kFixedHalfScale))));
                    const D ny = V::Add(
                        V::Trunc(V::Mul(V::Mul(x[u], y[u]), V::Set1(kFixedProductScale))), cy[u]);
                    x[u] = nx;
                    y[u] = ny;
                    x2[u] = V::Mul(nx, nx);
                    y2[u] = V::Mul(ny, ny);
                } else {
                    Step(x[u], y[u], x2[u], y2[u], cx[u], cy[u]);
                }
                escaped = V::Or(escaped, V::AtLeast(active[u], V::Add(x2[u], y2[u]), bound));
            }
            if (__builtin_expect(V::Bits(escaped) != 0, 0)) {
                // Which vectors: asked again, as this is rare.
                for (int u = 0; u < K; ++u) {
                    const unsigned bits =
                        V::Bits(V::AtLeast(active[u], V::Add(x2[u], y2[u]), bound));
                    if (bits) {
                        FinishAt(u, bits, round, s, 1);
                        active[u] = V::MaskFromBits(active_[u]);
                    }
                }
                if (!AnyActive()) {
                    break; // nothing left in this round; new points start a fresh one
                }
            }
            if (s == kRound) {
                EndOfRoundCheck<K>(round, x, y);
                for (int u = 0; u < K; ++u) {
                    active[u] = V::MaskFromBits(active_[u]);
                }
            }
#pragma GCC unroll 8
            for (int u = 0; u < K; ++u) {
                V::Store(hx[s - 1] + u * W, x[u]);
                V::Store(hy[s - 1] + u * W, y[u]);
            }
            if (s == lastStep_) {
                for (int u = 0; u < K; ++u) {
                    Finish(u, last[u] & active_[u], 0);
                    active[u] = V::MaskFromBits(active_[u]);
                }
                if (!AnyActive()) {
                    complete = s == kRound;
                    break;
                }
            }
            complete = s == kRound;
        }
        complete_ = complete ? complete_ + 1 : 0;
        SaveState<K>(x, y, x2, y2);
        return round;
    }

    // The vector state into locals of the caller, indexed by constants only
    // so that it stays in registers, and back.
    template <int K>
    __attribute__((always_inline)) void LoadState(D (&x)[K], D (&y)[K], D (&x2)[K], D (&y2)[K],
                                                  D (&cx)[K], D (&cy)[K], M (&active)[K]) const {
#pragma GCC unroll 8
        for (int u = 0; u < K; ++u) {
            x[u] = x_[u];
            y[u] = y_[u];
            x2[u] = x2_[u];
            y2[u] = y2_[u];
            cx[u] = cx_[u];
            cy[u] = cy_[u];
            active[u] = V::MaskFromBits(active_[u]);
        }
    }

    template <int K>
    __attribute__((always_inline)) void SaveState(const D (&x)[K], const D (&y)[K],
                                                  const D (&x2)[K], const D (&y2)[K]) {
#pragma GCC unroll 8
        for (int u = 0; u < K; ++u) {
            x_[u] = x[u];
            y_[u] = y[u];
            x2_[u] = x2[u];
            y2_[u] = y2[u];
        }
    }

    // One double step of vector state, the scalar kernel's operations in its order.
    static void Step(D& x, D& y, D& x2, D& y2, D cx, D cy) {
        const D nx = V::Add(V::Sub(x2, y2), cx);
        const D ny = V::Add(V::Mul(V::Add(x, x), y), cy);
        x = nx;
        y = ny;
        x2 = V::Mul(nx, nx);
        y2 = V::Mul(ny, ny);
    }

    // Double rounds in which no lane reaches MaxIter, in blocks of kBlock
    // steps with the escape test at the end of each block. The iterate of
    // step 25 is kept aside until the cycle check has read the slot it goes
    // to (step 25 of two rounds ago). The rounds go on here, with the state
    // in registers, until a point ends, a lane is about to reach MaxIter or
    // the job is given up; returns the last round run.
    template <int K> int64_t RunBlocks(int64_t round) {
        D x[K], y[K], x2[K], y2[K], cx[K], cy[K];
        M active[K];
        LoadState<K>(x, y, x2, y2, cx, cy, active);
        for (;;) {
            const int half = static_cast<int>(round & 1);
            double(*const hx)[U * W] = hx_[half];
            double(*const hy)[U * W] = hy_[half];
            ended_ = false;
            bool complete = true;
            for (int s0 = 1; s0 <= kRound; s0 += kBlock) {
#pragma GCC unroll 5
                for (int k = 0; k < kBlock; ++k) {
                    const int s = s0 + k;
                    double* const sx = s < kRound ? hx[s - 1] : tailX_;
                    double* const sy = s < kRound ? hy[s - 1] : tailY_;
#pragma GCC unroll 8
                    for (int u = 0; u < K; ++u) {
                        Step(x[u], y[u], x2[u], y2[u], cx[u], cy[u]);
                        V::Store(sx + u * W, x[u]);
                        V::Store(sy + u * W, y[u]);
                    }
                }
                // The state is indexed by constants only, so that it stays in
                // registers.
                const D nearBound = V::Set1(kNearEscape);
                unsigned near[K];
                unsigned any = 0;
#pragma GCC unroll 8
                for (int u = 0; u < K; ++u) {
                    near[u] = V::Bits(V::NotBelow(active[u], V::Add(x2[u], y2[u]), nearBound));
                    any |= near[u];
                }
                if (__builtin_expect(any == 0, 1)) {
                    continue;
                }
                for (int u = 0; u < K; ++u) {
                    if (near[u] != 0) {
                        EndEscapes(u, round, s0);
                    }
                }
#pragma GCC unroll 8
                for (int u = 0; u < K; ++u) {
                    active[u] = V::MaskFromBits(active_[u]);
                }
                if (!AnyActive()) {
                    complete = false; // new points start a fresh round
                    break;
                }
            }
            if (complete) {
                EndOfRoundCheck<K>(round, x, y);
                for (int u = 0; u < K; ++u) {
                    V::Store(hx[kRound - 1] + u * W, V::Load(tailX_ + u * W));
                    V::Store(hy[kRound - 1] + u * W, V::Load(tailY_ + u * W));
                }
            }
            complete_ = complete ? complete_ + 1 : 0;
            if (!complete || ended_ || round + 1 >= nextExhaust_ ||
                (job_.abortFlag != nullptr && __atomic_load_n(job_.abortFlag, __ATOMIC_RELAXED))) {
                break;
            }
            ++round;
            if (job_.rounds != nullptr) {
                ++*job_.rounds;
            }
        }
        SaveState<K>(x, y, x2, y2);
        return round;
    }

    // The lanes of vector u that escaped in block s0..s0+4 end at the step
    // where they did: the test of each step again, on the iterates the block
    // stored (the squares and their sum come out as in the step itself).
    __attribute__((noinline)) void EndEscapes(int u, int64_t round, int s0) {
        const int half = static_cast<int>(round & 1);
        const D bound = V::Set1(kEscapeBound);
        const M active = V::MaskFromBits(active_[u]);
        // All steps first, without branches: the step at which a lane
        // escapes defeats branch prediction.
        unsigned at[kBlock];
        unsigned escaped = 0;
#pragma GCC unroll 5
        for (int k = 0; k < kBlock; ++k) {
            const int s = s0 + k;
            const double* const sx = s < kRound ? hx_[half][s - 1] : tailX_;
            const double* const sy = s < kRound ? hy_[half][s - 1] : tailY_;
            const D x = V::Load(sx + u * W);
            const D y = V::Load(sy + u * W);
            at[k] =
                V::Bits(V::AtLeast(active, V::Add(V::Mul(x, x), V::Mul(y, y)), bound)) & ~escaped;
            escaped |= at[k];
        }
        for (int k = 0; k < kBlock && escaped != 0; ++k) {
            if (at[k]) {
                FinishAt(u, at[k], round, s0 + k, 1);
            }
        }
    }

    // The lanes of vector u busy since the round `rounds` before this one.
    unsigned BusySince(int u, int64_t round, int rounds) const {
        unsigned bits = 0;
        for (int b = 0; b < W; ++b) {
            bits |= unsigned(round - start_[u * W + b] >= rounds) << b;
        }
        return bits & active_[u];
    }

    // At the end of a round, before the last iterate is stored. A first pass
    // compares x alone with every slot that holds anything yet, whatever
    // point wrote it; only a lane with a match is looked at exactly.
    template <int K> void CheckCycles(int64_t round) {
        const int cur = static_cast<int>(round & 1);
        const double(*const cx)[U * W] = hx_[cur];
        const double(*const cy)[U * W] = hy_[cur];
        const double(*const px)[U * W] = hx_[1 - cur];
        const double(*const py)[U * W] = hy_[1 - cur];
        // Step 25 of round r-2 is there only if rounds r-2 and r-1 ran to the end.
        const int older = complete_ >= 2 ? kRound : kRound - 1;
        for (int u = 0; u < K; ++u) {
            if (!active_[u]) {
                continue;
            }
            const D x = x_[u];
            const D y = y_[u];
            const double* const cxu = cx[0] + u * W;
            const double* const pxu = px[0] + u * W;
            unsigned maybe = V::AnyEqualX(x, cxu, L, older) | V::ZeroX(x);
            if (complete_ >= 1) {
                maybe |= V::AnyEqualX(x, pxu, L, kRound);
            }
            maybe &= active_[u];
            if (!maybe) {
                continue;
            }
            const unsigned busy1 = BusySince(u, round, 1);
            const unsigned busy2 = BusySince(u, round, 2);
            unsigned found = V::BothZero(x, y);
            found |= V::AnyEqual(x, y, cxu, cy[0] + u * W, L, kRound - 1);
            if (busy1 & ~found) {
                found |= busy1 & V::AnyEqual(x, y, pxu, py[0] + u * W, L, kRound);
            }
            if (busy2 & ~found) {
                found |=
                    busy2 & V::AnyEqual(x, y, cx[kRound - 1] + u * W, cy[kRound - 1] + u * W, L, 1);
            }
            found &= active_[u];
            if (found) {
                FinishAt(u, found, round, kRound, -1);
            }
        }
    }

    const SimdJob& job_;
    int lastAge_ = 0;              // the age in rounds at which a lane reaches MaxIter...
    int lastStep_ = 1;             // ...at this step of the round (1..25)
    int next_ = 0;                 // the next point to enter a lane
    int64_t nextExhaust_ = kNever; // no lane reaches MaxIter before this round
    int complete_ = 0;             // rounds before this one that ran all 25 steps
    bool speculate_ = false;       // skip the cycle check's comparisons this round
    bool ended_ = false;           // a point ended in this round
    int escaped_ = 0;              // points of the job that escaped so far
    int slowestEscape_ = 0;        // ... the highest iteration at which one did
    int looped_ = 0;               // ... and that were found repeating

    D x_[U], y_[U], x2_[U], y2_[U], cx_[U], cy_[U];
    unsigned active_[U];
    unsigned unchecked_[U]; // lanes whose point missed a cycle check
    int point_[L];
    int64_t start_[L]; // the round in which the lane's point entered

    // The history ring: [parity of the round][step - 1][lane].
    alignas(64) double hx_[2][kRound][L];
    alignas(64) double hy_[2][kRound][L];
    alignas(64) double tailX_[L], tailY_[L]; // step 25 until the cycle check has run

    alignas(64) double lx_[L], ly_[L], lx2_[L], ly2_[L], lcx_[L], lcy_[L];
};

template <class V, int U> bool RunLanes(const SimdJob& job) {
    LaneEngine<V, U> engine(job);
    if (job.fixedPoint) {
        return engine.template Run<true>();
    }
    return engine.template Run<false>();
}

} // namespace
