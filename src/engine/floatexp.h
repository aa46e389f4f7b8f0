#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// 2^e for -1022 <= e <= 1023, without a call: the deep-zoom loops scale by
// powers of two at almost every step.
inline double Pow2(int e) {
    return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

// m 2^e, exactly as std::ldexp gives it.
inline double Ldexp(double m, int64_t e) {
    return e >= -1022 && e <= 1023
               ? m * Pow2(static_cast<int>(e))
               : std::ldexp(m, static_cast<int>(std::clamp<int64_t>(e, -100000, 100000)));
}

// A double with an exponent of its own: the mantissa keeps the double's 53
// bits, the exponent has 63, so differences of 1e-5000 and far beyond are
// held without underflow. Every operation rounds once, as the double
// operation on the mantissas does.
struct FloatExp {
    double M = 0;  // 0, or 1 <= |M| < 2
    int64_t E = 0; // the value is M * 2^E

    constexpr FloatExp() = default;
    explicit FloatExp(double value) { *this = Normalised(value, 0); }

    // m * 2^e, brought to the normal form.
    static FloatExp Normalised(double m, int64_t e) {
        FloatExp r;
        if (m == 0 || !std::isfinite(m)) {
            r.M = m;
            r.E = 0;
            return r;
        }
        // The exponent from the bits of a normal number; frexp for the rest.
        const int field = static_cast<int>((std::bit_cast<uint64_t>(m) >> 52) & 0x7ff);
        if (field > 0 && field < 2046) {
            const int k = field - 1023; // 2^k <= |m| < 2^(k+1)
            r.M = m * Pow2(-k);
            r.E = e + k;
            return r;
        }
        int k = 0;
        const double f = std::frexp(m, &k); // 0.5 <= |f| < 1
        r.M = f * 2;
        r.E = e + k - 1;
        return r;
    }

    bool IsZero() const { return M == 0; }

    // The nearest double: 0 below the double range, infinite above it.
    double ToDouble() const {
        if (M == 0) {
            return M;
        }
        if (E > 1100) {
            return M > 0 ? std::numeric_limits<double>::infinity()
                         : -std::numeric_limits<double>::infinity();
        }
        if (E < -1100) {
            return M > 0 ? 0.0 : -0.0;
        }
        return Ldexp(M, E);
    }

    // log2 |value| (minus infinity for 0).
    double Log2() const {
        return M == 0 ? -std::numeric_limits<double>::infinity()
                      : static_cast<double>(E) + std::log2(std::fabs(M));
    }

    FloatExp operator-() const {
        FloatExp r = *this;
        r.M = -r.M;
        return r;
    }
    FloatExp Abs() const {
        FloatExp r = *this;
        r.M = std::fabs(r.M);
        return r;
    }
    // value * 2^k, exactly.
    FloatExp Scaled(int64_t k) const {
        FloatExp r = *this;
        if (r.M != 0) {
            r.E += k;
        }
        return r;
    }

    friend FloatExp operator*(const FloatExp& a, const FloatExp& b) {
        return Normalised(a.M * b.M, a.E + b.E);
    }
    friend FloatExp operator+(const FloatExp& a, const FloatExp& b) {
        if (a.M == 0) {
            return b;
        }
        if (b.M == 0) {
            return a;
        }
        // The smaller term is shifted exactly; beyond 64 bits it is below
        // the larger one's rounding and leaves it as it is.
        if (a.E >= b.E) {
            const int64_t d = a.E - b.E;
            return d > 64 ? a : Normalised(a.M + b.M * Pow2(static_cast<int>(-d)), a.E);
        }
        const int64_t d = b.E - a.E;
        return d > 64 ? b : Normalised(b.M + a.M * Pow2(static_cast<int>(-d)), b.E);
    }
    friend FloatExp operator-(const FloatExp& a, const FloatExp& b) { return a + (-b); }

    // Order of values that are both >= 0.
    friend bool LessNonNegative(const FloatExp& a, const FloatExp& b) {
        if (a.M == 0 || b.M == 0) {
            return a.M < b.M;
        }
        return a.E != b.E ? a.E < b.E : a.M < b.M;
    }
};

// The square root of a value >= 0.
inline FloatExp Sqrt(const FloatExp& a) {
    if (a.M <= 0) {
        return FloatExp();
    }
    // An even exponent halves exactly.
    const int64_t odd = a.E & 1;
    return FloatExp::Normalised(std::sqrt(odd ? a.M * 2 : a.M), (a.E - odd) / 2);
}

inline FloatExp operator/(const FloatExp& a, const FloatExp& b) {
    return FloatExp::Normalised(a.M / b.M, a.E - b.E);
}

struct FloatExpComplex {
    FloatExp X, Y;

    // |value|^2
    FloatExp Norm() const { return X * X + Y * Y; }
};
