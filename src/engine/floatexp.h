#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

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
        return std::ldexp(M, static_cast<int>(E));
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
            return d > 64 ? a : Normalised(a.M + std::ldexp(b.M, static_cast<int>(-d)), a.E);
        }
        const int64_t d = b.E - a.E;
        return d > 64 ? b : Normalised(b.M + std::ldexp(a.M, static_cast<int>(-d)), b.E);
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

struct FloatExpComplex {
    FloatExp X, Y;

    // |value|^2
    FloatExp Norm() const { return X * X + Y * Y; }
};
