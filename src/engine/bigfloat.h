#pragma once

#include "dstypes.h"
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

    // The long double exactly (64 bits and more keep every bit of it).
    static TBigFloat FromExtended(Extended value, long bits = 64);
    // The same in place, with 64 bits: no new number is made.
    void SetExtended(Extended value);
    // The nearest long double (0 or infinite beyond its range).
    Extended ToExtended() const;

    // The decimal digits of the value rounded to `digits` significant ones:
    // "-" for a negative value, then the digits; the value is
    // 0.d1d2... x 10^exponent. Zero gives "0" and exponent 0.
    std::string Digits(int digits, long& exponent) const;

    bool IsZero() const;
    // -1, 0 or 1.
    int Sign() const;
    // Order of the values.
    int Compare(const TBigFloat& other) const;
    friend bool operator==(const TBigFloat& a, const TBigFloat& b) { return a.Compare(b) == 0; }
    // e with 2^(e-1) <= |value| < 2^e; a very small number for 0.
    long Exponent2() const;

    // this + d, rounded to this number's precision.
    TBigFloat Plus(const FloatExp& d) const;
    TBigFloat Plus(const TBigFloat& d) const;
    // this * f, rounded to this number's precision.
    TBigFloat Times(double f) const;
    TBigFloat Times(const FloatExp& f) const;
    // this - other, as the nearest extended-range double.
    FloatExp Minus(const TBigFloat& other) const;

    struct Impl;
    Impl& Raw() { return *P; }
    const Impl& Raw() const { return *P; }

private:
    std::unique_ptr<Impl> P;
};
