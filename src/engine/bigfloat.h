#pragma once

#include "floatexp.h"

#include <memory>
#include <string>

// A real number with as many bits as a deep view needs. The arbitrary
// precision library stays behind this type (bigfloat_impl.h is for the few
// engine files that compute with it).
class TBigFloat {
public:
    TBigFloat(); // 0, with 64 bits
    explicit TBigFloat(double value, long bits = 64);
    TBigFloat(const TBigFloat& other);
    TBigFloat(TBigFloat&& other) noexcept;
    TBigFloat& operator=(const TBigFloat& other);
    TBigFloat& operator=(TBigFloat&& other) noexcept;
    ~TBigFloat();

    // Reads a decimal number ("-1.25", "1e-400", "0.0001234…" with any
    // number of digits) rounded to `bits`; false (and `out` unchanged) for a
    // text that is not a finite number.
    static bool Parse(const std::string& text, long bits, TBigFloat& out);

    long Bits() const;
    // Changes the precision, rounding the value to the new one.
    void SetBits(long bits);

    // Decimal, with `digits` significant digits, in the shortest of fixed
    // and scientific notation ("-0.75", "1.2345e-400").
    std::string ToString(int digits) const;
    double ToDouble() const;
    FloatExp ToFloatExp() const;

    // this + d, rounded to this number's precision.
    TBigFloat Plus(const FloatExp& d) const;
    // this - other, as the nearest extended-range double.
    FloatExp Minus(const TBigFloat& other) const;

    struct Impl;
    Impl& Raw() { return *P; }
    const Impl& Raw() const { return *P; }

private:
    std::unique_ptr<Impl> P;
};
