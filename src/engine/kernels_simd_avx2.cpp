// The lane engine on AVX2: four doubles per vector. Compiled with the AVX2
// flag; called only after the processor was found to have it.
#include "kernels_simd_core.h"
#include "perturbation_lanes.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Avx2Ops {
    using D = __m256d;
    static constexpr int kWidth = 4;

    static D Set1(double v) { return _mm256_set1_pd(v); }
    static D Load(const double* p) { return _mm256_loadu_pd(p); }
    static void Store(double* p, D v) { _mm256_storeu_pd(p, v); }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D Trunc(D v) { return _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }

    // Masks are vectors of all-ones or all-zero lanes.
    using M = __m256d;
    static M NoLanes() { return _mm256_setzero_pd(); }
    static M Or(M a, M b) { return _mm256_or_pd(a, b); }
    static unsigned Bits(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
    static M MaskFromBits(unsigned bits) {
        const __m256i lane = _mm256_setr_epi64x(1, 2, 4, 8);
        const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(bits), lane);
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(set, lane));
    }

    // v with lane b set to value, or with the lanes of bits set to zero.
    static D SetLane(D v, int b, double value) {
        return _mm256_blendv_pd(v, _mm256_set1_pd(value), MaskFromBits(1u << b));
    }
    static D ZeroLanes(D v, unsigned bits) { return _mm256_andnot_pd(MaskFromBits(bits), v); }

    // Lanes of `active` with a >= b (false for NaN, as in the scalar test).
    static M AtLeast(M active, D a, D b) {
        return _mm256_and_pd(active, _mm256_cmp_pd(a, b, _CMP_GE_OQ));
    }

    // Lanes of `active` with !(a < b): true for NaN.
    static M NotBelow(M active, D a, D b) {
        return _mm256_and_pd(active, _mm256_cmp_pd(a, b, _CMP_NLT_UQ));
    }

    static unsigned ZeroX(D x) { return Bits(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ)); }

    // For the perturbation lanes. Comparisons are ordered (false for NaN),
    // within the lanes of `active`.
    static M And(M a, M b) { return _mm256_and_pd(a, b); }
    static M AndNot(M a, M b) { return _mm256_andnot_pd(b, a); } // a and not b
    static M Lt(M active, D a, D b) {
        return _mm256_and_pd(active, _mm256_cmp_pd(a, b, _CMP_LT_OQ));
    }
    static M Le(M active, D a, D b) {
        return _mm256_and_pd(active, _mm256_cmp_pd(a, b, _CMP_LE_OQ));
    }
    static M Ge(M active, D a, D b) { return AtLeast(active, a, b); }
    static M Eq(M active, D a, D b) {
        return _mm256_and_pd(active, _mm256_cmp_pd(a, b, _CMP_EQ_OQ));
    }
    // a where the mask is clear, b where it is set.
    static D Blend(M m, D a, D b) { return _mm256_blendv_pd(a, b, m); }
    static D Max(D a, D b) { return _mm256_max_pd(a, b); }
    static D Abs(D v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
    // x = pairs[2 index], y = pairs[2 index + 1] for whole-number indices
    // held as doubles: each lane's pair in one load, the lanes sorted out by
    // shuffles, faster than two gathers.
    static void GatherPairs(const double* pairs, D index, D& x, D& y) {
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm256_cvttpd_epi32(index));
        const auto pair = [pairs, &at](int lane) {
            return _mm_loadu_pd(pairs + 2 * static_cast<ptrdiff_t>(at[lane]));
        };
        // Lanes 0, 2 beside 1, 3: unpacking pairs them up again.
        const D even = _mm256_set_m128d(pair(2), pair(0));
        const D odd = _mm256_set_m128d(pair(3), pair(1));
        x = _mm256_unpacklo_pd(even, odd);
        y = _mm256_unpackhi_pd(even, odd);
    }

    static unsigned BothZero(D x, D y) {
        const D zero = _mm256_setzero_pd();
        return Bits(
            _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_EQ_OQ), _mm256_cmp_pd(y, zero, _CMP_EQ_OQ)));
    }

    // Lanes where x equals one of count history entries, stride doubles apart.
    static unsigned AnyEqualX(D x, const double* hx, int stride, int count) {
        D m = _mm256_setzero_pd();
        for (int k = 0; k < count; ++k) {
            m = _mm256_or_pd(m, _mm256_cmp_pd(x, _mm256_load_pd(hx + k * stride), _CMP_EQ_OQ));
        }
        return Bits(m);
    }

    // Lanes where (x, y) equals one of count history entries.
    static unsigned AnyEqual(D x, D y, const double* hx, const double* hy, int stride, int count) {
        D m = _mm256_setzero_pd();
        for (int k = 0; k < count; ++k) {
            m = _mm256_or_pd(
                m, _mm256_and_pd(_mm256_cmp_pd(x, _mm256_load_pd(hx + k * stride), _CMP_EQ_OQ),
                                 _mm256_cmp_pd(y, _mm256_load_pd(hy + k * stride), _CMP_EQ_OQ)));
        }
        return Bits(m);
    }
};

} // namespace

#include "perturbation_lanes_core.h"

// Three vectors side by side hide the latency of a step; with sixteen
// registers, four would spill.
bool RunLanesAvx2(const SimdJob& job) {
    return RunLanes<Avx2Ops, 3>(job);
}

// Two vectors hide the latency of a step (measured: half as fast again
// as one; three gain nothing).
bool RunPerturbationLanesAvx2(const PerturbationLaneJob& job) {
    return RunPerturbationLanes<Avx2Ops, 2>(job);
}

#else

bool RunLanesAvx2(const SimdJob&) {
    return false;
}

bool RunPerturbationLanesAvx2(const PerturbationLaneJob&) {
    return false;
}

#endif
