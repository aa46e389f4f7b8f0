/*
 * Wraps an MPFR number of chosen precision behind a pointer to Impl, whose constructor sets up the
 * mpfr_t and whose destructor clears it. Copies take over the other number's precision. Moves swap
 * the pointers, so a moved-from number is still a usable number. Arithmetic copies this number
 * first and rounds into the copy, so a result keeps this number's precision; a FloatExp operand
 * goes through a temporary 53-bit MPFR number. Text comes from mpfr_get_str's digits and decimal
 * exponent, which ToString then lays out.
 */
#include "bigfloat_impl.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {
// Runs op with d as an MPFR number (exactly: 53 bits hold it).
template <class Op> void WithFloatExp(const FloatExp& d, Op op) {
    // The temporary lives only for op's call, so op must not keep a pointer to it.
    mpfr_t value;
    mpfr_init2(value, 53);
    SetFloatExp(value, d);
    op(value);
    mpfr_clear(value);
}
} // namespace

TBigFloat::TBigFloat() : P(std::make_unique<Impl>(64)) {}

TBigFloat::TBigFloat(double value, long bits) : P(std::make_unique<Impl>(bits)) {
    mpfr_set_d(P->V, value, MPFR_RNDN);
}

TBigFloat::TBigFloat(const TBigFloat& other) : P(std::make_unique<Impl>(*other.P)) {}

// A moved-from number is 0 again rather than empty, so that every member
// stays usable.
TBigFloat::TBigFloat(TBigFloat&& other) noexcept : P(std::make_unique<Impl>(64)) {
    // other ends up with the fresh 64-bit zero, and this takes its value and precision without
    // copying them.
    std::swap(P, other.P);
}

TBigFloat& TBigFloat::operator=(const TBigFloat& other) {
    if (this != &other) {
        // Precision comes first because mpfr_set_prec drops the old value; with equal precisions,
        // mpfr_set then copies other's bits exactly.
        mpfr_set_prec(P->V, mpfr_get_prec(other.P->V));
        mpfr_set(P->V, other.P->V, MPFR_RNDN);
    }
    return *this;
}

TBigFloat& TBigFloat::operator=(TBigFloat&& other) noexcept {
    // other receives this number's former value, which its destructor later clears.
    std::swap(P, other.P);
    return *this;
}

TBigFloat::~TBigFloat() = default;

bool TBigFloat::Parse(const std::string& text, long bits, TBigFloat& out) {
    if (text.empty() || bits < MPFR_PREC_MIN || bits > MPFR_PREC_MAX) {
        return false;
    }
    // A scratch number takes the text, so that a failure leaves out untouched.
    Impl value(bits);
    // mpfr_set_str returns nonzero unless the whole text is a number, and mpfr_number_p refuses
    // NaN and the infinities.
    if (mpfr_set_str(value.V, text.c_str(), 10, MPFR_RNDN) != 0 || !mpfr_number_p(value.V)) {
        return false;
    }
    // out takes both the new value and the requested precision; its old value leaves with value's
    // destructor.
    mpfr_swap(out.P->V, value.V);
    return true;
}

long TBigFloat::Bits() const {
    return static_cast<long>(mpfr_get_prec(P->V));
}

void TBigFloat::SetBits(long bits) {
    mpfr_prec_round(P->V, bits, MPFR_RNDN);
}

std::string TBigFloat::ToString(int digits) const {
    if (mpfr_zero_p(P->V)) {
        return "0";
    }
    if (digits < 1) {
        digits = 1;
    }
    mpfr_exp_t exponent = 0;
    char* raw = mpfr_get_str(nullptr, &exponent, 10, static_cast<size_t>(digits), P->V, MPFR_RNDN);
    std::string mantissa(raw);
    mpfr_free_str(raw);
    std::string sign;
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    // Trailing zeros say nothing; the value is 0.mantissa * 10^exponent.
    while (mantissa.size() > 1 && mantissa.back() == '0') {
        mantissa.pop_back();
    }
    // Example: 1234.5 with 6 digits gives mantissa "12345" and e = 4, so "1234.5"; 0.00001 is
    // 0.1e-4, so e = -4 and it prints as "0.00001".
    const long e = static_cast<long>(exponent);
    // Exponents from -4 to 21 are printed in fixed notation; 0.000001 has e = -5 and becomes
    // "1e-6".
    if (e > -5 && e <= 21) {
        if (e <= 0) {
            return sign + "0." + std::string(static_cast<size_t>(-e), '0') + mantissa;
        }
        if (static_cast<size_t>(e) >= mantissa.size()) {
            return sign + mantissa + std::string(static_cast<size_t>(e) - mantissa.size(), '0');
        }
        return sign + mantissa.substr(0, static_cast<size_t>(e)) + "." +
               mantissa.substr(static_cast<size_t>(e));
    }
    std::string result = sign + mantissa.substr(0, 1);
    if (mantissa.size() > 1) {
        result += "." + mantissa.substr(1);
    }
    // Scientific form puts the point after the first digit, hence e - 1: mantissa "12345" with e =
    // -399 gives "1.2345e-400".
    return result + "e" + std::to_string(e - 1);
}

TBigFloat TBigFloat::FromExtended(Extended value, long bits) {
    // At least 64 bits, the long double's significand, so that mpfr_set_ld keeps every bit.
    TBigFloat result(0.0, std::max<long>(bits, 64));
    mpfr_set_ld(result.P->V, value, MPFR_RNDN);
    return result;
}

void TBigFloat::SetExtended(Extended value) {
    // Changing the precision loses the value, which the next line writes anyway.
    if (mpfr_get_prec(P->V) != 64) {
        mpfr_set_prec(P->V, 64);
    }
    mpfr_set_ld(P->V, value, MPFR_RNDN);
}

Extended TBigFloat::ToExtended() const {
    return mpfr_get_ld(P->V, MPFR_RNDN);
}

std::string TBigFloat::Digits(int digits, long& exponent) const {
    exponent = 0;
    if (mpfr_zero_p(P->V)) {
        return "0";
    }
    mpfr_exp_t e = 0;
    char* raw =
        mpfr_get_str(nullptr, &e, 10, static_cast<size_t>(std::max(digits, 1)), P->V, MPFR_RNDN);
    std::string text(raw);
    mpfr_free_str(raw);
    exponent = static_cast<long>(e);
    return text;
}

bool TBigFloat::IsZero() const {
    return mpfr_zero_p(P->V) != 0;
}

int TBigFloat::Sign() const {
    return mpfr_sgn(P->V);
}

int TBigFloat::Compare(const TBigFloat& other) const {
    return mpfr_cmp(P->V, other.P->V);
}

long TBigFloat::Exponent2() const {
    return mpfr_zero_p(P->V) ? std::numeric_limits<long>::min() / 2
                             : static_cast<long>(mpfr_get_exp(P->V));
}

TBigFloat TBigFloat::Plus(const TBigFloat& d) const {
    TBigFloat result(*this);
    mpfr_add(result.P->V, P->V, d.P->V, MPFR_RNDN);
    return result;
}

TBigFloat TBigFloat::Times(double f) const {
    TBigFloat result(*this);
    mpfr_mul_d(result.P->V, P->V, f, MPFR_RNDN);
    return result;
}

TBigFloat TBigFloat::Times(const FloatExp& f) const {
    TBigFloat result(*this);
    WithFloatExp(f, [&](mpfr_srcptr factor) { mpfr_mul(result.P->V, P->V, factor, MPFR_RNDN); });
    return result;
}

double TBigFloat::ToDouble() const {
    return mpfr_get_d(P->V, MPFR_RNDN);
}

FloatExp TBigFloat::ToFloatExp() const {
    return FloatExpOf(P->V);
}

TBigFloat TBigFloat::Plus(const FloatExp& d) const {
    TBigFloat result(*this);
    WithFloatExp(d, [&](mpfr_srcptr term) { mpfr_add(result.P->V, P->V, term, MPFR_RNDN); });
    return result;
}

FloatExp TBigFloat::Minus(const TBigFloat& other) const {
    mpfr_t difference;
    // The difference is formed at one bit above the wider operand's precision, then rounded again
    // into the FloatExp's double significand.
    mpfr_init2(difference, std::max(mpfr_get_prec(P->V), mpfr_get_prec(other.P->V)) + 1);
    mpfr_sub(difference, P->V, other.P->V, MPFR_RNDN);
    const FloatExp result = FloatExpOf(difference);
    mpfr_clear(difference);
    return result;
}
