// The lane engine on AVX-512: eight doubles per vector. Compiled with the
// AVX-512 flags; called only after the processor was found to have them.
#include "kernels_simd_core.h"
#include "perturbation_lanes.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Avx512Ops {
    using D = __m512d;
    static constexpr int kWidth = 8;

    static D Set1(double v) { return _mm512_set1_pd(v); }
    static D Load(const double* p) { return _mm512_loadu_pd(p); }
    static void Store(double* p, D v) { _mm512_storeu_pd(p, v); }
    static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    // The masked form: the plain one trips GCC's uninitialised-value warning.
    static D Trunc(D v) {
        return _mm512_mask_roundscale_pd(v, 0xFF, v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    }

    // v with lane b set to value, or with the lanes of bits set to zero.
    static D SetLane(D v, int b, double value) {
        return _mm512_mask_mov_pd(v, static_cast<__mmask8>(1u << b), _mm512_set1_pd(value));
    }
    static D ZeroLanes(D v, unsigned bits) {
        return _mm512_maskz_mov_pd(static_cast<__mmask8>(~bits), v);
    }

    using M = __mmask8;
    static M NoLanes() { return 0; }
    static M Or(M a, M b) { return _kor_mask8(a, b); }
    static unsigned Bits(M m) { return m; }
    static M MaskFromBits(unsigned bits) { return static_cast<M>(bits); }

    // Lanes of `active` with a >= b (false for NaN, as in the scalar test).
    static M AtLeast(M active, D a, D b) {
        return _mm512_mask_cmp_pd_mask(active, a, b, _CMP_GE_OQ);
    }

    // Lanes of `active` with !(a < b): true for NaN.
    static M NotBelow(M active, D a, D b) {
        return _mm512_mask_cmp_pd_mask(active, a, b, _CMP_NLT_UQ);
    }

    static unsigned ZeroX(D x) { return _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ); }

    // For the perturbation lanes. Comparisons are ordered (false for NaN),
    // within the lanes of `active`.
    static M And(M a, M b) { return _kand_mask8(a, b); }
    static M AndNot(M a, M b) { return _kandn_mask8(b, a); } // a and not b
    static M Lt(M active, D a, D b) { return _mm512_mask_cmp_pd_mask(active, a, b, _CMP_LT_OQ); }
    static M Le(M active, D a, D b) { return _mm512_mask_cmp_pd_mask(active, a, b, _CMP_LE_OQ); }
    static M Ge(M active, D a, D b) { return AtLeast(active, a, b); }
    static M Eq(M active, D a, D b) { return _mm512_mask_cmp_pd_mask(active, a, b, _CMP_EQ_OQ); }
    // a where the mask is clear, b where it is set.
    static D Blend(M m, D a, D b) { return _mm512_mask_blend_pd(m, a, b); }
    // The masked forms: the plain ones trip GCC's uninitialised-value warning.
    static D Max(D a, D b) { return _mm512_mask_max_pd(a, 0xFF, a, b); }
    static D Abs(D v) { return _mm512_abs_pd(v); }
    // x = pairs[2 index], y = pairs[2 index + 1] for whole-number indices
    // held as doubles: each lane's pair in one load, the lanes sorted out by
    // shuffles, which this processor family does far faster than two
    // gathers.
    static void GatherPairs(const double* pairs, D index, D& x, D& y) {
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                           _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), 0xFF, index));
        const auto pair = [pairs, &at](int lane) {
            return _mm_loadu_pd(pairs + 2 * static_cast<ptrdiff_t>(at[lane]));
        };
        // The masked forms: the plain ones trip GCC's uninitialised-value
        // warning.
        const auto four = [&pair](int a, int b, int c, int d) {
            const __m512d low = _mm512_castpd256_pd512(_mm256_set_m128d(pair(b), pair(a)));
            return _mm512_mask_insertf64x4(low, 0xFF, low, _mm256_set_m128d(pair(d), pair(c)), 1);
        };
        // Lanes 0, 2, 4, 6 beside 1, 3, 5, 7: unpacking pairs them up again.
        const D even = four(0, 2, 4, 6);
        const D odd = four(1, 3, 5, 7);
        x = _mm512_mask_unpacklo_pd(even, 0xFF, even, odd);
        y = _mm512_mask_unpackhi_pd(even, 0xFF, even, odd);
    }

    static unsigned BothZero(D x, D y) {
        const D zero = _mm512_setzero_pd();
        return _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(x, zero, _CMP_EQ_OQ), y, zero,
                                       _CMP_EQ_OQ);
    }

    // Lanes where x equals one of count history entries, stride doubles apart.
    // Written as "differs from every entry": a masked compare then narrows
    // the lanes in one instruction per entry, in four independent chains.
    static unsigned AnyEqualX(D x, const double* hx, int stride, int count) {
        __mmask8 d0 = 0xFF, d1 = 0xFF, d2 = 0xFF, d3 = 0xFF;
        int k = 0;
        for (; k + 4 <= count; k += 4) {
            d0 = _mm512_mask_cmp_pd_mask(d0, x, _mm512_load_pd(hx + k * stride), _CMP_NEQ_UQ);
            d1 = _mm512_mask_cmp_pd_mask(d1, x, _mm512_load_pd(hx + (k + 1) * stride), _CMP_NEQ_UQ);
            d2 = _mm512_mask_cmp_pd_mask(d2, x, _mm512_load_pd(hx + (k + 2) * stride), _CMP_NEQ_UQ);
            d3 = _mm512_mask_cmp_pd_mask(d3, x, _mm512_load_pd(hx + (k + 3) * stride), _CMP_NEQ_UQ);
        }
        for (; k < count; ++k) {
            d0 = _mm512_mask_cmp_pd_mask(d0, x, _mm512_load_pd(hx + k * stride), _CMP_NEQ_UQ);
        }
        return ~static_cast<unsigned>(d0 & d1 & d2 & d3) & 0xFFu;
    }

    // Lanes where (x, y) equals one of count history entries.
    static unsigned AnyEqual(D x, D y, const double* hx, const double* hy, int stride, int count) {
        __mmask8 m = 0;
        for (int k = 0; k < count; ++k) {
            m |= _mm512_mask_cmp_pd_mask(
                _mm512_cmp_pd_mask(x, _mm512_load_pd(hx + k * stride), _CMP_EQ_OQ), y,
                _mm512_load_pd(hy + k * stride), _CMP_EQ_OQ);
        }
        return m;
    }
};

} // namespace

#include "perturbation_lanes_core.h"

bool RunLanesAvx512(const SimdJob& job) {
    return RunLanes<Avx512Ops, 4>(job);
}

// Two vectors: more spill the state of a step out of the registers.
bool RunPerturbationLanesAvx512(const PerturbationLaneJob& job) {
    return RunPerturbationLanes<Avx512Ops, 2>(job);
}

#else

bool RunLanesAvx512(const SimdJob&) {
    return false;
}

bool RunPerturbationLanesAvx512(const PerturbationLaneJob&) {
    return false;
}

#endif
