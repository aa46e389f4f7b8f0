#pragma once

// The perturbation lane engine shared by the instruction-set files, included
// after their operations are defined. Internal linkage only, like the other
// lane engine: code compiled with wide instruction-set flags must never
// replace a generic function at link time.

#include "perturbation_lanes.h"

#include <cstdint>

namespace {

// One lane per point, U vectors of V::kWidth lanes side by side. Every
// round each busy lane does one pass of the scalar loop: the single step of
// the difference in the vectors, with the same operations in the same order
// as the scalar code, so the results are the scalar ones bit for bit. What
// is rare goes to the generic code one lane at a time, between the rounds:
// a derivative to rescale, a point that ended, and a lane whose difference
// may be small enough for merged steps (in shallow views it never is): that
// point runs in the scalar loop until its single steps run on again, so
// deep views, where merged steps carry most points, lose nothing to the
// lanes. A lane whose point ended takes the next one at once, so the
// vectors stay full until the last points.
template <class V, int U, bool Interior, bool Merged, bool Extended> class PerturbationLaneEngine {
public:
    using D = typename V::D;
    using M = typename V::M;
    static constexpr int W = V::kWidth;
    static constexpr int L = U * W;

    explicit PerturbationLaneEngine(const PerturbationLaneJob& job) : job_(job) {}

    bool Run() {
        for (int u = 0; u < U; ++u) {
            active_[u] = 0;
        }
        // Filled as if in a round before the first, which ends by
        // counting the next iteration.
        for (int l = 0; l < L && !aborted_; ++l) {
            Fill(l, -1);
        }
        if (aborted_) {
            return false;
        }
        for (int l = 0; l < L; ++l) {
            it_[l] += 1;
        }
        if (busy_ == 0) {
            return true;
        }
        D dx[U], dy[U], dcx[U], dcy[U], m[U], it[U], zx[U], zy[U], derX[U], derY[U], derE[U];
        M act[U];
        // The lanes' state goes into the vectors at the start and after the
        // rare parts of a round have changed it.
        bool load = true;
        const D zero = V::Set1(0.0);
        const D one = V::Set1(1.0);
        const D two = V::Set1(2.0);
        const D four = V::Set1(4.0);
        const D maxIt = V::Set1(static_cast<double>(job_.MaxIter));
        const D last = V::Set1(static_cast<double>(job_.Last));
        const D z0x = V::Set1(job_.Z[0]);
        const D z0y = V::Set1(job_.Z[1]);
        const D high = V::Set1(0x1p511);
        const D low = V::Set1(0x1p-510);
        const D limit2 = V::Set1(job_.InteriorLimit2);
        const D radius2 = V::Set1(job_.FirstRadius2);
        const D smallest = V::Set1(0x1p-900);
        const D below = V::Set1(job_.ExtendedBelow);

        for (int64_t round = 0;; ++round) {
            if ((round & 1023) == 0 && job_.AbortFlag != nullptr &&
                __atomic_load_n(job_.AbortFlag, __ATOMIC_RELAXED) != 0) {
                return false;
            }
            if (load) {
                for (int u = 0; u < U; ++u) {
                    dx[u] = V::Load(&dx_[u * W]);
                    dy[u] = V::Load(&dy_[u * W]);
                    dcx[u] = V::Load(&dcx_[u * W]);
                    dcy[u] = V::Load(&dcy_[u * W]);
                    m[u] = V::Load(&m_[u * W]);
                    it[u] = V::Load(&it_[u * W]);
                    zx[u] = V::Load(&zx_[u * W]);
                    zy[u] = V::Load(&zy_[u * W]);
                    derX[u] = V::Load(&derX_[u * W]);
                    derY[u] = V::Load(&derY_[u * W]);
                    derE[u] = V::Load(&derE_[u * W]);
                    act[u] = V::MaskFromBits(active_[u]);
                }
                load = false;
            }
            unsigned events = 0;
            unsigned mergedB[U], escapedB[U], exhaustedB[U], smallB[U], checkB[U], keepB[U];
            unsigned tinyB[U];
#pragma GCC unroll 4
            for (int u = 0; u < U; ++u) {
                M merged = V::NoLanes();
                if constexpr (Merged) {
                    // Every lane that may be within the first merged step's
                    // radius, eps |Z(m)|, goes to the scalar loop, which
                    // decides: a little more than the radius (its rounding;
                    // where its square would be subnormal, 2^-1006) costs
                    // nothing, and no gather is needed. Subnormal operands
                    // would cost a microcode assist each; the first step
                    // (from Z(0) = 0) has none.
                    const D d2 = V::Add(V::Mul(dx[u], dx[u]), V::Mul(dy[u], dy[u]));
                    const D z2 = V::Add(V::Mul(zx[u], zx[u]), V::Mul(zy[u], zy[u]));
                    const D bound = V::Mul(V::Max(z2, smallest), radius2);
                    merged = V::Lt(V::Lt(V::Lt(act[u], one, it[u]), d2, bound), it[u], maxIt);
                }
                const M plain = V::AndNot(act[u], merged);
                M keep = V::NoLanes();
                if constexpr (Interior) {
                    // z(1) = c has derivative 1: from the second step on.
                    const D fx = V::Mul(two, V::Add(zx[u], dx[u]));
                    const D fy = V::Mul(two, V::Add(zy[u], dy[u]));
                    const D nX = V::Sub(V::Mul(derX[u], fx), V::Mul(derY[u], fy));
                    const D nY = V::Add(V::Mul(derX[u], fy), V::Mul(derY[u], fx));
                    const M mul = V::Lt(plain, one, it[u]);
                    derX[u] = V::Blend(mul, derX[u], nX);
                    derY[u] = V::Blend(mul, derY[u], nY);
                }
                const D ax = V::Add(V::Mul(two, zx[u]), dx[u]);
                const D ay = V::Add(V::Mul(two, zy[u]), dy[u]);
                const D nx = V::Add(V::Sub(V::Mul(ax, dx[u]), V::Mul(ay, dy[u])), dcx[u]);
                const D ny = V::Add(V::Add(V::Mul(ax, dy[u]), V::Mul(ay, dx[u])), dcy[u]);
                const D m1 = V::Add(m[u], one);
                D z1x, z1y;
                V::GatherPairs(job_.Z, m1, z1x, z1y);
                const D x = V::Add(z1x, nx);
                const D y = V::Add(z1y, ny);
                const D r2 = V::Add(V::Mul(x, x), V::Mul(y, y));
                const M escaped = V::Ge(plain, r2, four);
                const M rest = V::AndNot(plain, escaped);
                const M exhausted = V::Ge(rest, it[u], maxIt);
                const M on = V::AndNot(rest, exhausted);
                const D nd2 = V::Add(V::Mul(nx, nx), V::Mul(ny, ny));
                const M rebase = V::Or(V::Lt(on, r2, nd2), V::Ge(on, m1, last));
                dx[u] = V::Blend(rebase, V::Blend(plain, dx[u], nx), x);
                dy[u] = V::Blend(rebase, V::Blend(plain, dy[u], ny), y);
                m[u] = V::Blend(rebase, V::Blend(plain, m[u], m1), zero);
                zx[u] = V::Blend(rebase, V::Blend(plain, zx[u], z1x), z0x);
                zy[u] = V::Blend(rebase, V::Blend(plain, zy[u], z1y), z0y);
                M small = V::NoLanes(), check = V::NoLanes();
                if constexpr (Interior) {
                    // The parts leave [2^-256, 2^256] (the scalar loop then
                    // rescales them, exactly) only where |derivative|^2 is
                    // beyond these; such lanes, and those with another
                    // exponent than 0 (rare), are decided one by one.
                    const D n = V::Add(V::Mul(derX[u], derX[u]), V::Mul(derY[u], derY[u]));
                    keep = V::Or(V::Lt(on, high, n), V::Lt(on, n, low));
                    const M plainE = V::Eq(on, derE[u], zero);
                    small = V::AndNot(V::Lt(plainE, n, limit2), keep);
                    check = V::Or(keep, V::AndNot(on, plainE));
                }
                M tiny = V::NoLanes();
                if constexpr (Extended) {
                    // Too small for doubles: back to extended range.
                    tiny = V::Lt(V::Lt(on, V::Abs(dx[u]), below), V::Abs(dy[u]), below);
                }
                tinyB[u] = V::Bits(tiny);
                mergedB[u] = V::Bits(merged);
                escapedB[u] = V::Bits(escaped);
                exhaustedB[u] = V::Bits(exhausted);
                smallB[u] = V::Bits(small);
                checkB[u] = V::Bits(check);
                keepB[u] = V::Bits(keep);
                events |=
                    mergedB[u] | escapedB[u] | exhaustedB[u] | smallB[u] | checkB[u] | tinyB[u];
            }
            if (events != 0) {
                for (int u = 0; u < U; ++u) {
                    merged_[u] = mergedB[u];
                    escaped_[u] = escapedB[u];
                    exhausted_[u] = exhaustedB[u];
                    small_[u] = smallB[u];
                    check_[u] = checkB[u];
                    keep_[u] = keepB[u];
                    tiny_[u] = tinyB[u];
                    V::Store(&dx_[u * W], dx[u]);
                    V::Store(&dy_[u * W], dy[u]);
                    V::Store(&m_[u * W], m[u]);
                    V::Store(&it_[u * W], it[u]);
                    V::Store(&zx_[u * W], zx[u]);
                    V::Store(&zy_[u * W], zy[u]);
                    V::Store(&derX_[u * W], derX[u]);
                    V::Store(&derY_[u * W], derY[u]);
                    V::Store(&derE_[u * W], derE[u]);
                }
                Between(round);
                if (aborted_) {
                    return false;
                }
                if (busy_ == 0) {
                    return true;
                }
                // The round ends as below, in the lanes' state.
                for (int l = 0; l < L; ++l) {
                    it_[l] += 1;
                }
                load = true;
                continue;
            }
            for (int u = 0; u < U; ++u) {
                it[u] = V::Add(it[u], one);
            }
        }
    }

private:
    // The rare parts of the round just done, lane by lane.
    void Between(int64_t round) {
        for (int u = 0; u < U && !aborted_; ++u) {
            for (int b = 0; b < W && !aborted_; ++b) {
                const unsigned bit = 1u << b;
                if ((active_[u] & bit) == 0) {
                    continue;
                }
                const int l = u * W + b;
                if ((escaped_[u] & bit) != 0) {
                    End(l, round, static_cast<int32_t>(it_[l]), 0, zx_[l] + dx_[l],
                        zy_[l] + dy_[l]);
                    continue;
                }
                if ((exhausted_[u] & bit) != 0) {
                    End(l, round, -1, 0, 0, 0);
                    continue;
                }
                if ((small_[u] & bit) != 0) {
                    End(l, round, -1, static_cast<int32_t>(it_[l]), 0, 0);
                    continue;
                }
                if ((check_[u] & bit) != 0) {
                    if ((keep_[u] & bit) != 0) {
                        PerturbationLaneKeep(derX_[l], derY_[l], derE_[l]);
                    }
                    if (PerturbationLaneSmall(derX_[l], derY_[l], derE_[l])) {
                        End(l, round, -1, static_cast<int32_t>(it_[l]), 0, 0);
                        continue;
                    }
                }
                if ((merged_[u] & bit) != 0) {
                    ToScalar(l, round, kEnterBeforePass);
                } else if ((tiny_[u] & bit) != 0) {
                    ToScalar(l, round, kEnterAfterPass);
                }
            }
        }
    }

    // The lane's point in the scalar loop; it ends there or comes back.
    void ToScalar(int l, int64_t round, int entry) {
        PerturbationLane lane;
        const int r = RunScalar(l, entry, lane);
        if (r == kLaneOn) {
            return;
        }
        Ended(l, round, r, lane);
        Fill(l, round);
    }

    // Runs the scalar loop from the lane's state; while the point goes on
    // the lane holds its new state.
    int RunScalar(int l, int entry, PerturbationLane& lane) {
        lane.Dx = dx_[l];
        lane.Dy = dy_[l];
        lane.Dcx = dcx_[l];
        lane.Dcy = dcy_[l];
        lane.M = m_[l];
        lane.I = it_[l];
        lane.DerX = derX_[l];
        lane.DerY = derY_[l];
        lane.DerE = derE_[l];
        lane.Point = point_[l];
        lane.Entry = entry;
        const int r = PerturbationLaneRun(job_.Context, lane, job_.MaxIter, Interior);
        // The rounds count the passes the lanes made; a pass still to do in
        // this round is the scalar loop's first.
        start_[l] -= lane.Steps - (entry == kEnterBeforePass ? 1 : 0);
        if (r == kLaneAborted) {
            aborted_ = true;
        } else if (r == kLaneOn) {
            dx_[l] = lane.Dx;
            dy_[l] = lane.Dy;
            m_[l] = lane.M;
            it_[l] = lane.I;
            const auto at = static_cast<int64_t>(lane.M);
            zx_[l] = job_.Z[2 * at];
            zy_[l] = job_.Z[2 * at + 1];
            derX_[l] = lane.DerX;
            derY_[l] = lane.DerY;
            derE_[l] = lane.DerE;
        }
        return r;
    }

    // Records how the scalar loop ended the lane's point.
    void Ended(int l, int64_t round, int r, const PerturbationLane& lane) {
        switch (r) {
        case kLaneEscaped:
            Record(l, round, static_cast<int32_t>(lane.I), 0, lane.EscapeX, lane.EscapeY);
            break;
        case kLaneInterior:
            Record(l, round, -1, static_cast<int32_t>(lane.I), 0, 0);
            break;
        case kLaneInside:
            Record(l, round, -1, 0, 0, 0);
            break;
        default: // aborted: nothing to record
            break;
        }
    }

    void Record(int l, int64_t round, int32_t count, int32_t interiorAt, double ex, double ey) {
        const int p = point_[l];
        job_.Count[p] = count;
        job_.InteriorAt[p] = interiorAt;
        job_.Steps[p] = round - start_[l] + 1;
        job_.EscapeX[p] = ex;
        job_.EscapeY[p] = ey;
    }

    void End(int l, int64_t round, int32_t count, int32_t interiorAt, double ex, double ey) {
        Record(l, round, count, interiorAt, ex, ey);
        Fill(l, round);
    }

    // The lane takes the next point (in round `round`; the round's end
    // makes it the first iteration), or idles on harmless values (index 0
    // keeps its gathers inside the orbit). Extended-range differences start
    // in the scalar loop, and a point may end there.
    void Fill(int l, int64_t round) {
        const int u = l / W;
        const unsigned bit = 1u << (l % W);
        for (;;) {
            const bool was = (active_[u] & bit) != 0;
            dx_[l] = dy_[l] = 0;
            m_[l] = 0;
            it_[l] = 0;
            zx_[l] = job_.Z[0];
            zy_[l] = job_.Z[1];
            derX_[l] = 1;
            derY_[l] = derE_[l] = 0;
            start_[l] = round + 1;
            if (next_ >= job_.N) {
                point_[l] = -1;
                dcx_[l] = dcy_[l] = 0;
                active_[u] &= ~bit;
                busy_ -= was ? 1 : 0;
                return;
            }
            point_[l] = next_;
            dcx_[l] = job_.Dcx[next_];
            dcy_[l] = job_.Dcy[next_];
            ++next_;
            active_[u] |= bit;
            busy_ += was ? 0 : 1;
            if constexpr (!Extended) {
                return;
            }
            it_[l] = 1;
            PerturbationLane lane;
            const int r = RunScalar(l, kEnterFresh, lane);
            if (r == kLaneOn || r == kLaneAborted) {
                return;
            }
            // It ended in the round before the lanes' next.
            Ended(l, round, r, lane);
        }
    }

    const PerturbationLaneJob& job_;
    alignas(64) double dx_[L], dy_[L], dcx_[L], dcy_[L], m_[L], it_[L], zx_[L], zy_[L];
    alignas(64) double derX_[L], derY_[L], derE_[L];
    int point_[L];
    int64_t start_[L];
    unsigned active_[U], merged_[U], escaped_[U], exhausted_[U], small_[U], check_[U], keep_[U];
    unsigned tiny_[U];
    int next_ = 0;
    int busy_ = 0;
    bool aborted_ = false;
};

template <class V, int U, bool Extended>
bool RunPerturbationLanesOf(const PerturbationLaneJob& job) {
    const bool merged = job.FirstRadius2 > 0;
    if (job.Interior) {
        return merged ? PerturbationLaneEngine<V, U, true, true, Extended>(job).Run()
                      : PerturbationLaneEngine<V, U, true, false, Extended>(job).Run();
    }
    return merged ? PerturbationLaneEngine<V, U, false, true, Extended>(job).Run()
                  : PerturbationLaneEngine<V, U, false, false, Extended>(job).Run();
}

template <class V, int U> bool RunPerturbationLanes(const PerturbationLaneJob& job) {
    return job.Extended ? RunPerturbationLanesOf<V, U, true>(job)
                        : RunPerturbationLanesOf<V, U, false>(job);
}

} // namespace
