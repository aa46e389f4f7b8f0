#pragma once

// The arbitrary precision value behind TBigFloat, for the engine files that
// compute with it directly.

#include "bigfloat.h"

#include <mpfr.h>

struct TBigFloat::Impl {
    mpfr_t V;
    explicit Impl(long bits) {
        mpfr_init2(V, bits);
        mpfr_set_zero(V, 1);
    }
    Impl(const Impl& other) {
        mpfr_init2(V, mpfr_get_prec(other.V));
        mpfr_set(V, other.V, MPFR_RNDN);
    }
    Impl& operator=(const Impl&) = delete;
    ~Impl() { mpfr_clear(V); }
};

// The value of an MPFR number as an extended-range double.
inline FloatExp FloatExpOf(const mpfr_t v) {
    if (mpfr_zero_p(v)) {
        return FloatExp();
    }
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, v, MPFR_RNDN); // 0.5 <= |m| < 1
    return FloatExp::Normalised(m, e);
}

// d, exactly, into an MPFR number of enough precision (53 bits).
inline void SetFloatExp(mpfr_t out, const FloatExp& d) {
    mpfr_set_d(out, d.M, MPFR_RNDN);
    if (!d.IsZero()) {
        mpfr_mul_2si(out, out, static_cast<long>(d.E), MPFR_RNDN);
    }
}
