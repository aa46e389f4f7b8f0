#include "bigfloat.h"
#include "deepviews.h"
#include "dsmandel.h"
#include "kernels.h"
#include "kernels_simd.h"
#include "perturbation.h"
#include "referenceorbit.h"
#include "viewwait.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- Extended-range numbers -------------------------------------------

// What MPFR makes of a FloatExp, as text with 15 digits.
std::string Text(const FloatExp& v) {
    mpfr_t m;
    mpfr_init2(m, 64);
    mpfr_set_d(m, v.M, MPFR_RNDN);
    mpfr_mul_2si(m, m, static_cast<long>(v.E), MPFR_RNDN);
    char buffer[64];
    mpfr_snprintf(buffer, sizeof buffer, "%.14Re", m);
    mpfr_clear(m);
    return buffer;
}

TEST(FloatExpTest, ArithmeticFarBeyondTheDoubleRange) {
    const FloatExp tiny = FloatExp(1.5).Scaled(-3000); // 1.5 * 2^-3000
    EXPECT_EQ(Text(tiny * tiny), Text(FloatExp(2.25).Scaled(-6000)));
    EXPECT_EQ(Text(tiny + tiny), Text(FloatExp(3.0).Scaled(-3000)));
    EXPECT_TRUE((tiny - tiny).IsZero());
    // A term more than 64 binary places below leaves the sum alone.
    EXPECT_EQ(Text(FloatExp(1.0) + tiny), Text(FloatExp(1.0)));
    EXPECT_EQ(tiny.ToDouble(), 0.0);
    EXPECT_EQ(FloatExp(3.0).Scaled(5000).ToDouble(), INFINITY);
    EXPECT_NEAR(tiny.Log2(), -3000 + std::log2(1.5), 1e-9);
    EXPECT_TRUE(LessNonNegative(tiny, FloatExp(1e-300)));
    EXPECT_FALSE(LessNonNegative(FloatExp(4.0), FloatExp(4.0)));
    EXPECT_TRUE(LessNonNegative(FloatExp(), tiny));
}

// Inside the double range every operation is the double operation.
TEST(FloatExpTest, InTheDoubleRangeItIsTheDouble) {
    const double values[] = {0.1, -3.75, 1e-300, 2.5e307, -7e-12, 1.0 / 3};
    for (double a : values) {
        for (double b : values) {
            SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
            if (std::isfinite(a * b) && std::fabs(a * b) > 1e-300) {
                EXPECT_EQ((FloatExp(a) * FloatExp(b)).ToDouble(), a * b);
            }
            if (std::isfinite(a + b)) {
                EXPECT_EQ((FloatExp(a) + FloatExp(b)).ToDouble(), a + b);
            }
        }
    }
}

// --- Numbers with as many digits as a view needs -------------------------

TEST(BigFloatTest, ReadsAndWritesEveryDigit) {
    std::string digits = "-0.";
    for (int i = 0; i < 1000; ++i) {
        digits += static_cast<char>('0' + (i * 7 + 3) % 10);
    }
    TBigFloat v;
    ASSERT_TRUE(TBigFloat::Parse(digits, 3400, v));
    EXPECT_EQ(v.ToString(1000), digits);
    ASSERT_TRUE(TBigFloat::Parse("1E-400", 64, v));
    EXPECT_EQ(v.ToString(5), "1e-400");
    EXPECT_NEAR(v.ToFloatExp().Log2(), -400 * std::log2(10.0), 1e-9);
    ASSERT_TRUE(TBigFloat::Parse("-0.75", 64, v));
    EXPECT_EQ(v.ToString(17), "-0.75");
    EXPECT_EQ(TBigFloat(123456.0).ToString(17), "123456");
}

TEST(BigFloatTest, TextThatIsNoNumberIsRefused) {
    TBigFloat v(5.0);
    for (const char* text : {"", "x", "1.5.2", "nan", "inf", "-@Inf@", "1e", "0x10", "1 2"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TBigFloat::Parse(text, 64, v));
    }
    EXPECT_EQ(v.ToDouble(), 5.0);
}

TEST(BigFloatTest, ADifferenceKeepsItsDigitsAtAnyDepth) {
    TBigFloat a, b;
    ASSERT_TRUE(TBigFloat::Parse("0.25000000000000000000000000000000000000001", 400, a));
    ASSERT_TRUE(TBigFloat::Parse("0.25", 400, b));
    EXPECT_EQ(Text(a.Minus(b)), Text(FloatExp(1.0) * FloatExp(1e-41)));
    const TBigFloat back = b.Plus(FloatExp(1e-41));
    EXPECT_EQ(back.ToString(45), "0.25000000000000000000000000000000000000001");
}

// --- The reference orbit -------------------------------------------------

// C = -1 + e gives Z(2) = -e + e^2: the orbit passes within e of 0, far
// closer than a double can hold.
TEST(ReferenceOrbitTest, ValuesNearZeroKeepTheirDigits) {
    TBigFloat cx, cy;
    ASSERT_TRUE(TBigFloat::Parse("-0." + std::string(467, '9'), 1700, cx)); // -1 + 1e-467
    TReferenceOrbit ref;
    ASSERT_EQ(ref.Compute(cx, cy, 1700, 10), TReferenceOrbit::rfComplete);
    EXPECT_EQ(ref.Count(), 11); // bounded: Z(0) … Z(10)
    EXPECT_FALSE(ref.Escaped());
    EXPECT_EQ(ref.X(2), 0.0);
    const FloatExpComplex z2 = ref.Exact(2);
    EXPECT_NEAR(z2.X.Log2(), -467 * std::log2(10.0), 1e-6);
    EXPECT_LT(z2.X.M, 0);
    EXPECT_TRUE(z2.Y.IsZero());
    EXPECT_EQ(ref.Exact(1).X.ToDouble(), -1.0);
}

TEST(ReferenceOrbitTest, EndsWhereTheOrbitEscapesAndHoldsItsMemory) {
    TReferenceOrbit ref;
    ASSERT_EQ(ref.Compute(TBigFloat(0.5), TBigFloat(0.0), 64, 1000), TReferenceOrbit::rfComplete);
    // 0, 0.5, 0.75, 1.0625, 1.62890625, 3.1533…: |Z(5)|^2 >= 4.
    EXPECT_TRUE(ref.Escaped());
    EXPECT_EQ(ref.Last(), 5);
    EXPECT_EQ(ref.X(4), 1.62890625);

    // A bounded orbit of a million iterations is 16 bytes an iteration.
    ASSERT_EQ(ref.Compute(TBigFloat(-0.1), TBigFloat(0.0), 128, 1000000),
              TReferenceOrbit::rfComplete);
    EXPECT_EQ(ref.Count(), 1000001);
    EXPECT_LT(ref.MemoryBytes(), 17u * 1000001u);
}

TEST(ReferenceOrbitTest, StopsWhenAskedAndThenHoldsNothing) {
    TKernelAbort abort;
    TReferenceOrbit ref;
    std::atomic<bool> started{false};
    TReferenceOrbit::TResult result = TReferenceOrbit::rfComplete;
    std::thread worker([&] {
        started = true;
        result = ref.Compute(TBigFloat(-0.1), TBigFloat(0.0), 3000, 100000000, &abort);
    });
    while (!started) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    abort.Set(true);
    worker.join();
    EXPECT_EQ(result, TReferenceOrbit::rfAborted);
    EXPECT_EQ(ref.Count(), 0);
    EXPECT_EQ(PerturbationCount(ref, {}, 100, false), kPerturbationAborted);
}

TEST(ReferenceOrbitTest, PrecisionFollowsThePixelSpacing) {
    EXPECT_EQ(ReferencePrecisionBits(FloatExp(4.0), 640), 64 + 8);
    const FloatExp deep = FloatExp(1.0).Scaled(-3000);
    EXPECT_EQ(ReferencePrecisionBits(deep, 1024), 3000 + 10 + 64);
}

// --- Perturbation against direct iteration --------------------------------

// Escape count of c by plain iteration in MPFR (the oracle): counted from 1,
// escaped when |z|^2 >= 4 after the update, kPerturbationInside otherwise.
int DirectCount(const mpfr_t cx, const mpfr_t cy, long bits, int maxIter) {
    mpfr_t x, y, x2, y2, t;
    for (mpfr_ptr v : {x, y, x2, y2, t}) {
        mpfr_init2(v, bits);
        mpfr_set_zero(v, 1);
    }
    int result = kPerturbationInside;
    for (int i = 1; i <= maxIter; ++i) {
        mpfr_mul(t, x, y, MPFR_RNDN);
        mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
        mpfr_add(y, t, cy, MPFR_RNDN);
        mpfr_sub(t, x2, y2, MPFR_RNDN);
        mpfr_add(x, t, cx, MPFR_RNDN);
        mpfr_sqr(x2, x, MPFR_RNDN);
        mpfr_sqr(y2, y, MPFR_RNDN);
        mpfr_add(t, x2, y2, MPFR_RNDN);
        if (mpfr_cmp_ui(t, 4) >= 0) {
            result = i;
            break;
        }
    }
    for (mpfr_ptr v : {x, y, x2, y2, t}) {
        mpfr_clear(v);
    }
    return result;
}

struct DeepView {
    const char* name;
    const char* re;
    const char* im;
    double widthMantissa;
    int widthExponent10; // width = mantissa * 10^exponent
    int maxIter;
    int width, height;
    bool insideFound = false;
};

void PrintTo(const DeepView& v, std::ostream* os) {
    *os << v.name;
}

// The difference of pixel (x, y) from the centre: the picture's mapping,
// XMin + x (XMax - XMin) / (W - 1) with the centre in the middle, row 0 at
// YMin.
FloatExpComplex PixelOffset(const FloatExp& width, const FloatExp& height, int x, int y, int w,
                            int h) {
    return {width * FloatExp(static_cast<double>(x) / (w - 1) - 0.5),
            height * FloatExp(static_cast<double>(y) / (h - 1) - 0.5)};
}

// Where the oracle's count is that of all 8 neighbours, no rounding can
// excuse a difference: every such pixel must agree.
void ExpectRightWhereFlat(const std::vector<int>& direct, const std::vector<int>& perturbed, int w,
                          int h) {
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const size_t at = static_cast<size_t>(y * w + x);
            bool flat = true;
            for (int dy = -1; flat && dy <= 1; ++dy) {
                for (int dx = -1; flat && dx <= 1; ++dx) {
                    flat = direct[static_cast<size_t>((y + dy) * w + x + dx)] == direct[at];
                }
            }
            if (flat) {
                EXPECT_EQ(perturbed[at], direct[at]) << "pixel " << x << ", " << y;
            }
        }
    }
}

class PerturbationOracle : public ::testing::TestWithParam<DeepView> {};

TEST_P(PerturbationOracle, CountsAgreeWithDirectIteration) {
    const DeepView& v = GetParam();
    // 10^e as 2^(e log2 10), then the mantissa.
    mpfr_t ten;
    mpfr_init2(ten, 64);
    mpfr_set_ui(ten, 10, MPFR_RNDN);
    mpfr_pow_si(ten, ten, v.widthExponent10, MPFR_RNDN);
    long e2 = 0;
    const double m2 = mpfr_get_d_2exp(&e2, ten, MPFR_RNDN);
    mpfr_clear(ten);
    const FloatExp width = FloatExp::Normalised(m2, e2) * FloatExp(v.widthMantissa);
    const FloatExp height = width * FloatExp(static_cast<double>(v.height - 1) / (v.width - 1));
    const long bits = ReferencePrecisionBits(width, v.width);
    TBigFloat cx, cy;
    ASSERT_TRUE(TBigFloat::Parse(v.re, bits, cx));
    ASSERT_TRUE(TBigFloat::Parse(v.im, bits, cy));
    TReferenceOrbit ref;
    ASSERT_EQ(ref.Compute(cx, cy, bits, v.maxIter), TReferenceOrbit::rfComplete);
    const bool extendedRange = LessNonNegative(width * FloatExp(1.0 / (v.width - 1)),
                                               FloatExp(kPerturbationDoubleSpacing));

    std::vector<int> direct(static_cast<size_t>(v.width * v.height));
    std::vector<int> perturbed(direct.size());
    // The oracle reads the centre itself.
    mpfr_t ox, oy, px, py, d;
    mpfr_init2(ox, bits);
    mpfr_init2(oy, bits);
    ASSERT_EQ(mpfr_set_str(ox, v.re, 10, MPFR_RNDN), 0);
    ASSERT_EQ(mpfr_set_str(oy, v.im, 10, MPFR_RNDN), 0);
    mpfr_init2(px, bits + 64);
    mpfr_init2(py, bits + 64);
    mpfr_init2(d, 53);
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) {
            const FloatExpComplex dc = PixelOffset(width, height, x, y, v.width, v.height);
            const size_t at = static_cast<size_t>(y * v.width + x);
            perturbed[at] = PerturbationCount(ref, dc, v.maxIter, extendedRange);
            mpfr_set_d(d, dc.X.M, MPFR_RNDN);
            mpfr_mul_2si(d, d, static_cast<long>(dc.X.E), MPFR_RNDN);
            mpfr_add(px, ox, d, MPFR_RNDN);
            mpfr_set_d(d, dc.Y.M, MPFR_RNDN);
            mpfr_mul_2si(d, d, static_cast<long>(dc.Y.E), MPFR_RNDN);
            mpfr_add(py, oy, d, MPFR_RNDN);
            direct[at] = DirectCount(px, py, bits + 64, v.maxIter);
        }
    }
    for (mpfr_ptr v : {ox, oy, px, py}) {
        mpfr_clear(v);
    }
    mpfr_clear(d);

    int agree = 0, escaped = 0;
    std::vector<int> distinct;
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) {
            const size_t at = static_cast<size_t>(y * v.width + x);
            agree += direct[at] == perturbed[at];
            escaped += direct[at] != kPerturbationInside;
            if (std::find(distinct.begin(), distinct.end(), direct[at]) == distinct.end()) {
                distinct.push_back(direct[at]);
            }
        }
    }
    ExpectRightWhereFlat(direct, perturbed, v.width, v.height);

    // Merged steps (bilinear approximation) jump over the linear part of
    // each orbit and land on the same counts, in doubles and in extended
    // range.
    {
        const FloatExp dcMax = Sqrt(width * width + height * height).Scaled(-1);
        const TBlaTable bla(ref, dcMax.ToDouble());
        const TBlaTableExtended blaExtended(ref, dcMax);
        TPerturbationAids aids;
        aids.Bla = &bla;
        aids.BlaExtended = &blaExtended;
        int blaDiffers = 0;
        for (int y = 0; y < v.height; ++y) {
            for (int x = 0; x < v.width; ++x) {
                const FloatExpComplex dc = PixelOffset(width, height, x, y, v.width, v.height);
                blaDiffers += PerturbationCount(ref, dc, v.maxIter, extendedRange, nullptr, aids) !=
                              perturbed[static_cast<size_t>(y * v.width + x)];
            }
        }
        EXPECT_EQ(blaDiffers, 0);
    }

    // The same view through the program's own path: its value type, the
    // reference one worker computes for the others, two workers and the
    // rectangle guessing. Its colours are those of the oracle's counts.
    TDSMandel view;
    view.MaxIterAuto = false;
    view.SetThreadCount(2);
    view.SetBounds(0, 0, v.width, v.height);
    view.SetMaxIter(v.maxIter);
    view.ComputeMode = cmPerturbation;
    view.SetKeepIterations(true);
    view.SetView(
        TDSView::FromCenter(cx, cy, TBigFloat(1.0).Times(width), TBigFloat(1.0).Times(height)));
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    std::vector<int> shown(direct.size());
    int colourAgree = 0;
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) {
            const size_t at = static_cast<size_t>(y * v.width + x);
            const int index = direct[at] < 0 ? 0 : direct[at] % view.ColorCount + 1;
            const bool same = view.Image.pixel(x, y) == view.ColorTable[index];
            colourAgree += same;
            // Compared as counts where the colours agree, so that the flat
            // pixels' rule applies to the picture too.
            shown[at] = same ? direct[at] : -2;
        }
    }
    ExpectRightWhereFlat(direct, shown, v.width, v.height);
    EXPECT_GE(colourAgree * 100, static_cast<int>(direct.size()) * 99)
        << colourAgree << " of " << direct.size() << " pixels of the view's picture agree";
    // Its iteration map holds the oracle's counts (-1 inside) where the
    // colours say so.
    const std::vector<int32_t>& map = view.IterationMap();
    ASSERT_EQ(map.size(), direct.size());
    ExpectRightWhereFlat(direct, std::vector<int>(map.begin(), map.end()), v.width, v.height);
    int mapAgree = 0;
    for (size_t at = 0; at < map.size(); ++at) {
        mapAgree += map[at] == direct[at];
    }
    EXPECT_GE(mapAgree * 1000, static_cast<int>(direct.size()) * 999)
        << mapAgree << " of " << direct.size() << " counts of the view agree";
    if (v.insideFound) {
        // Interior detection ended the bulb's points before MaxIter.
        EXPECT_GT(view.Statistic->LoopCount, 0);
    }
    // The view must show structure for the comparison to mean anything.
    EXPECT_GT(escaped, 0);
    EXPECT_GT(distinct.size(), 10u);
    EXPECT_GE(agree * 1000, static_cast<int>(direct.size()) * 999)
        << agree << " of " << direct.size() << " pixels agree";
}

// The flake's centre (a deep published view) at two widths in the double
// range of differences, and the Misiurewicz point i at a width whose
// differences only extended-range numbers hold.
INSTANTIATE_TEST_SUITE_P(
    Views, PerturbationOracle,
    ::testing::Values(DeepView{"Width1e30", kFlakeRe, kFlakeIm, 1, -30, 20000, 24, 18},
                      DeepView{"Width1e100", kFlakeRe, kFlakeIm, 1, -100, 20000, 24, 18},
                      DeepView{"Width1e400", "0", "1", 3, -400, 5000, 24, 18},
                      // The reference escapes long before most points: they go on from
                      // its start.
                      DeepView{"ReferenceEscapesFirst", "-0.75", "0.1", 5, -2, 2000, 24, 18},
                      // The period-4 bulb and the set around it: a nucleus'
                      // orbit for reference, and points found inside.
                      DeepView{"InsideABulb", "-1.3107026413368328", "0", 3, -1, 5000, 24, 18,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// At width 1e-14 the 80-bit kernel is near the end of its digits: against
// direct iteration, perturbation in doubles is right at least as often.
TEST(PerturbationTest, AtWidth1e14ItIsAsRightAsTheExtendedKernel) {
    if (!kHasExtendedPrecision) {
        GTEST_SKIP() << "no 80-bit arithmetic on this machine";
    }
    const Extended cx = -0.743643887037151L, cy = 0.131825904205330L, width = 1e-14L;
    KernelParams p;
    p.ImageWidth = 32;
    p.ImageHeight = 24;
    p.MaxIter = 5000;
    p.XMin = cx - width / 2;
    p.XMax = cx + width / 2;
    const Extended height = width * (p.ImageHeight - 1) / (p.ImageWidth - 1);
    p.YMin = cy - height / 2;
    p.YMax = cy + height / 2;
    // The reference sits exactly on the 80-bit centre.
    char text[2][96];
    std::snprintf(text[0], sizeof text[0], "%.70Lg", cx);
    std::snprintf(text[1], sizeof text[1], "%.70Lg", cy);
    TBigFloat rx, ry;
    ASSERT_TRUE(TBigFloat::Parse(text[0], 128, rx));
    ASSERT_TRUE(TBigFloat::Parse(text[1], 128, ry));
    TReferenceOrbit ref;
    ASSERT_EQ(ref.Compute(rx, ry, 128, p.MaxIter), TReferenceOrbit::rfComplete);

    const int w = p.ImageWidth, h = p.ImageHeight;
    std::vector<int> direct(static_cast<size_t>(w * h)), perturbed(direct.size());
    int extendedRight = 0, perturbedRight = 0, escaped = 0;
    mpfr_t ox, oy;
    mpfr_init2(ox, 200);
    mpfr_init2(oy, 200);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = static_cast<size_t>(y * w + x);
            mpfr_set_ld(ox, PixelToCx(p, x), MPFR_RNDN);
            mpfr_set_ld(oy, PixelToCy(p, y), MPFR_RNDN);
            direct[at] = DirectCount(ox, oy, 200, p.MaxIter);
            KernelCounters s;
            ComputeWithMode(cmExtended, p, x, y, s);
            const int extended = s.OutsideCount == 1 ? s.MaxIteration : kPerturbationInside;
            const FloatExpComplex dc{FloatExp(static_cast<double>(PixelToCx(p, x) - cx)),
                                     FloatExp(static_cast<double>(PixelToCy(p, y) - cy))};
            perturbed[at] = PerturbationCount(ref, dc, p.MaxIter, false);
            extendedRight += extended == direct[at];
            perturbedRight += perturbed[at] == direct[at];
            escaped += direct[at] != kPerturbationInside;
        }
    }
    mpfr_clear(ox);
    mpfr_clear(oy);
    ExpectRightWhereFlat(direct, perturbed, w, h);
    EXPECT_GT(escaped, w * h / 2);
    EXPECT_GE(perturbedRight, extendedRight);
    EXPECT_GE(perturbedRight * 200, w * h * 199)
        << perturbedRight << " of " << w * h << " pixels right";
}

// --- Nucleus references --------------------------------------------------

// Z(period) at C, to see that a nucleus is one.
FloatExp OrbitEnd(const TBigFloat& cx, const TBigFloat& cy, int period, long bits) {
    TReferenceOrbit ref;
    EXPECT_EQ(ref.Compute(cx, cy, bits, period), TReferenceOrbit::rfComplete);
    return Sqrt(ref.Exact(period).Norm());
}

struct NucleusCase {
    const char* name;
    const char* re;
    const char* im;
    int period;
    double nucleusRe, nucleusIm;
};

void PrintTo(const NucleusCase& c, std::ostream* os) {
    *os << c.name;
}

class Nucleus : public ::testing::TestWithParam<NucleusCase> {};

TEST_P(Nucleus, NewtonSettlesOnIt) {
    const NucleusCase& c = GetParam();
    constexpr long kBits = 300;
    TBigFloat cx, cy, nx, ny;
    ASSERT_TRUE(TBigFloat::Parse(c.re, kBits, cx));
    ASSERT_TRUE(TBigFloat::Parse(c.im, kBits, cy));
    ASSERT_TRUE(FindNucleus(cx, cy, c.period, kBits, FloatExp(1.0).Scaled(-280), FloatExp(0.5),
                            nullptr, nx, ny));
    EXPECT_NEAR(nx.ToDouble(), c.nucleusRe, 1e-15);
    EXPECT_NEAR(ny.ToDouble(), c.nucleusIm, 1e-15);
    // Its orbit comes back to 0 within the last bits.
    EXPECT_LT(OrbitEnd(nx, ny, c.period, kBits).Log2(), -270);
    // A start from which Newton's steps leave the reach gives up.
    EXPECT_FALSE(FindNucleus(cx, cy, c.period, kBits, FloatExp(1.0).Scaled(-280), FloatExp(1e-6),
                             nullptr, nx, ny));
}

INSTANTIATE_TEST_SUITE_P(
    Components, Nucleus,
    ::testing::Values(NucleusCase{"Airship", "-1.76", "0", 3, -1.7548776662466927, 0},
                      NucleusCase{"Rabbit", "-0.1", "0.7", 3, -0.12256116687665362,
                                  0.74486176661974424},
                      NucleusCase{"PeriodFour", "-1.3", "0", 4, -1.3107026413368329, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Following a disc with the orbit finds the lowest period whose nucleus may
// lie in it; a disc outside the set has none.
TEST(PeriodSearch, TheDiscTellsThePeriodOfTheMinibrotInIt) {
    const long bits = 640;
    TBigFloat cx, cy;
    ASSERT_TRUE(TBigFloat::Parse(kFlakeRe, bits, cx));
    ASSERT_TRUE(TBigFloat::Parse(kFlakeIm, bits, cy));
    const FloatExp radius = FloatExp(1.8e-157).Scaled(-1);
    TReferenceOrbit ref;
    int period = 0;
    EXPECT_EQ(ref.Compute(cx, cy, bits, 1000000, nullptr, &radius, 100000, &period),
              TReferenceOrbit::rfPeriod);
    EXPECT_EQ(period, 7884);
    // Not looked for beyond maxPeriod: the orbit is computed to its end.
    EXPECT_EQ(ref.Compute(cx, cy, bits, 1000000, nullptr, &radius, 5000, &period),
              TReferenceOrbit::rfComplete);
    EXPECT_TRUE(ref.Escaped());
    EXPECT_EQ(ref.Last(), 35170);

    TBigFloat ox(0.3, bits), oy(0.0, bits);
    const FloatExp small(1e-10);
    EXPECT_EQ(ref.Compute(ox, oy, bits, 1000, nullptr, &small, 1000, &period),
              TReferenceOrbit::rfComplete);
    EXPECT_TRUE(ref.Escaped());
}

// The minibrot of period 7884 beside the flake, with its boundary in view:
// the program's fast path (a nucleus' orbit of one period, merged steps,
// interior detection) against the plain iteration at the view's centre.
TEST(PeriodicReference, AMinibrotAsThePlainIterationSeesIt) {
    const long bits = 700;
    TBigFloat fx, fy, nx, ny;
    ASSERT_TRUE(TBigFloat::Parse(kFlakeRe, bits, fx));
    ASSERT_TRUE(TBigFloat::Parse(kFlakeIm, bits, fy));
    ASSERT_TRUE(FindNucleus(fx, fy, 7884, bits, FloatExp(1.0).Scaled(-680), FloatExp(1e-150),
                            nullptr, nx, ny));
    const TBigFloat width(2e-168), height(1.5e-168);
    struct Run {
        std::vector<int32_t> Map;
        int Period = -1;
        int64_t Loop = -1;
        int64_t Inside = -1;
    };
    const auto render = [&](bool fast) {
        TDSMandel view;
        view.MaxIterAuto = false;
        view.SetThreadCount(2);
        view.SetBounds(0, 0, 40, 30);
        view.SetMaxIter(200000);
        view.ComputeMode = cmPerturbation;
        view.FastPerturbation = fast;
        view.SetKeepIterations(true);
        // A little off the nucleus, as a view found by hand would be.
        view.SetView(TDSView::FromCenter(nx.Plus(FloatExp(3e-170)), ny.Plus(FloatExp(-2e-170)),
                                         width, height));
        view.Start();
        EXPECT_TRUE(WaitFinished(view));
        Run r;
        r.Map = view.IterationMap();
        r.Period = view.Reference()->Figures().Period;
        r.Loop = view.Statistic->LoopCount;
        r.Inside = view.Statistic->InsideCount();
        return r;
    };
    const Run fast = render(true);
    const Run plain = render(false);
    EXPECT_EQ(fast.Period, 7884);
    EXPECT_EQ(plain.Period, 0);
    EXPECT_GT(fast.Loop, 0);
    EXPECT_EQ(plain.Loop, 0);
    EXPECT_GT(plain.Inside, 10);
    EXPECT_EQ(fast.Inside, plain.Inside);
    ASSERT_EQ(fast.Map.size(), plain.Map.size());
    size_t agree = 0;
    for (size_t i = 0; i < fast.Map.size(); ++i) {
        agree += fast.Map[i] == plain.Map[i];
    }
    EXPECT_GE(agree * 1000, fast.Map.size() * 999) << agree << " of " << fast.Map.size();
}

// --- Vector lanes -------------------------------------------------------

// Every pixel of the picture, row by row.
void Grid(const KernelParams& p, std::vector<int>& xs, std::vector<int>& ys) {
    for (int y = 0; y < p.ImageHeight; ++y) {
        for (int x = 0; x < p.ImageWidth; ++x) {
            xs.push_back(x);
            ys.push_back(y);
        }
    }
}

struct LaneView {
    const char* name;
    const char* re;
    const char* im;
    const char* width;
    int maxIter;
    bool fast; // merged steps, interior detection, nucleus references
};

void PrintTo(const LaneView& v, std::ostream* os) {
    *os << v.name;
}

class PerturbationLanes : public ::testing::TestWithParam<LaneView> {};

// Every lane engine gives the scalar loop's picture: the same counts, the
// same smooth colours (z at the escape), the same statistics down to the
// steps done and the points found inside, the same guesses.
TEST_P(PerturbationLanes, GiveTheScalarLoopsPicture) {
    const LaneView& v = GetParam();
    struct Run {
        QImage Image;
        std::vector<int32_t> Map;
        KernelCounters Counts;
        int32_t Guessed = 0;
    };
    const auto render = [&](TKernelIsa isa) {
        ForceKernelIsa(isa);
        TBigFloat cx, cy, width;
        EXPECT_TRUE(TBigFloat::Parse(v.re, 600, cx));
        EXPECT_TRUE(TBigFloat::Parse(v.im, 600, cy));
        EXPECT_TRUE(TBigFloat::Parse(v.width, 600, width));
        TDSMandel view;
        view.MaxIterAuto = false;
        // One worker: the order of the batches, and with it every counter,
        // is the same in each run.
        view.SetThreadCount(1);
        view.SetBounds(0, 0, 61, 45);
        view.SetMaxIter(v.maxIter);
        view.ComputeMode = cmPerturbation;
        view.FastPerturbation = v.fast;
        view.SetKeepIterations(true);
        view.SetSmoothColouring({true, 0.25, 1.5});
        view.SetView(TDSView::FromCenter(cx, cy, width, width.Times(0.75)));
        view.Start();
        EXPECT_TRUE(WaitFinished(view));
        Run r;
        r.Image = view.Image.copy();
        r.Map = view.IterationMap();
        r.Counts = *view.Statistic;
        r.Guessed = view.Statistic->GuessedCount;
        return r;
    };
    const Run scalar = render(TKernelIsa::Scalar);
    EXPECT_GT(scalar.Counts.OutsideCount, 0);
    for (const TKernelIsa isa : {TKernelIsa::Avx2, TKernelIsa::Avx512}) {
        if (static_cast<int>(BestKernelIsa()) < static_cast<int>(isa)) {
            continue;
        }
        SCOPED_TRACE(isa == TKernelIsa::Avx2 ? "AVX2" : "AVX-512");
        const Run lanes = render(isa);
        EXPECT_TRUE(lanes.Image == scalar.Image);
        EXPECT_EQ(lanes.Map, scalar.Map);
        EXPECT_EQ(lanes.Counts.OutsideCount, scalar.Counts.OutsideCount);
        EXPECT_EQ(lanes.Counts.LoopCount, scalar.Counts.LoopCount);
        EXPECT_EQ(lanes.Counts.HighIterCount, scalar.Counts.HighIterCount);
        EXPECT_EQ(lanes.Counts.MinIteration, scalar.Counts.MinIteration);
        EXPECT_EQ(lanes.Counts.MaxIteration, scalar.Counts.MaxIteration);
        EXPECT_EQ(lanes.Counts.IterSum, scalar.Counts.IterSum);
        EXPECT_EQ(lanes.Counts.IterTotal, scalar.Counts.IterTotal);
        EXPECT_EQ(lanes.Counts.LastEscapeIter, scalar.Counts.LastEscapeIter);
        EXPECT_EQ(lanes.Counts.Steps, scalar.Counts.Steps);
        EXPECT_EQ(lanes.Guessed, scalar.Guessed);
    }
    ForceKernelIsa(BestKernelIsa());
}

INSTANTIATE_TEST_SUITE_P(Views, PerturbationLanes,
                         ::testing::Values(
                             // Single steps only: the differences are never small enough for a
                             // merged one.
                             LaneView{"Seahorse1e14", "-0.743643887037151", "0.131825904205330",
                                      "1e-14", 5000, true},
                             LaneView{"Seahorse1e14Plain", "-0.743643887037151",
                                      "0.131825904205330", "1e-14", 5000, false},
                             // Merged steps from the start; points rebased as they pass near 0.
                             LaneView{"Flake1e30", kFlakeRe, kFlakeIm, "1e-30", 20000, true},
                             // A nucleus' orbit of one period, wrapped around; interior detection.
                             LaneView{"InsideABulb", "-1.3107026413368328", "0", "0.3", 5000, true},
                             // The reference escapes before most points: they go on from its start.
                             LaneView{"ReferenceEscapesFirst", "-0.75", "0.1", "0.05", 2000, true},
                             // Differences in extended range: points start in the scalar loop,
                             // come to the lanes once doubles hold them, and go back when they
                             // become too small for doubles.
                             LaneView{"Misiurewicz1e290", "0", "1", "1e-290", 5000, true},
                             LaneView{"Misiurewicz1e400", "0", "1", "3e-400", 5000, true},
                             LaneView{"Misiurewicz1e400Plain", "0", "1", "3e-400", 5000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Points beside the nucleus of the flake's minibrot of period 7884, at
// extended-range distances, against a reference inside it 1e-172 away:
// their differences are doubles for thousands of steps (the lanes take
// them), and every period the point passes so near 0 that the rebased
// difference falls below 2^-500, where the loop takes differences back to
// extended range, until interior detection ends it. The lanes hand such
// points to the scalar loop and take them back, at the right iteration.
TEST(PerturbationLanesExtended, DifferencesLeaveTheDoublesAndComeBack) {
    const long bits = 1200;
    TBigFloat sx, sy, nx, ny;
    ASSERT_TRUE(TBigFloat::Parse(kFlakeRe, bits, sx));
    ASSERT_TRUE(TBigFloat::Parse(kFlakeIm, bits, sy));
    ASSERT_TRUE(FindNucleus(sx, sy, 7884, bits, FloatExp(1.0).Scaled(-1150), FloatExp(1e-150),
                            nullptr, nx, ny));
    TReferenceOrbit ref;
    const FloatExp away(1e-172);
    ASSERT_EQ(ref.Compute(nx.Plus(away), ny.Plus(away), bits, 40000), TReferenceOrbit::rfComplete);
    KernelParams p;
    p.ImageWidth = 12;
    p.ImageHeight = 8;
    p.MaxIter = 40000;
    p.ColorCount = 255;
    p.HighIterThreshold = 30000;
    // Pixels 1e-330 apart, beyond the doubles' range, from the nucleus on.
    const FloatExp step = FloatExp(1e-300) * FloatExp(1e-30);
    TPerturbationMap map;
    map.OffsetX = FloatExp(0.0) - away;
    map.OffsetY = FloatExp(0.0) - away;
    map.StepX = map.StepY = step;
    map.ExtendedRange = true;
    map.DcMax = away.Scaled(1);
    const TBlaTableExtended bla(ref, map.DcMax);
    std::vector<int> xs, ys;
    Grid(p, xs, ys);
    const int n = static_cast<int>(xs.size());
    for (const bool merged : {false, true}) {
        TPerturbationAids aids;
        aids.BlaExtended = merged ? &bla : nullptr;
        aids.InteriorDetection = true;
        const auto run = [&](TKernelIsa isa, std::vector<uint8_t>& out,
                             std::vector<int32_t>& counts, KernelCounters& s) {
            ForceKernelIsa(isa);
            out.assign(xs.size(), 0);
            counts.assign(xs.size(), 0);
            return PerturbationBatch(ref, map, p, xs.data(), ys.data(), n, out.data(),
                                     counts.data(), s, nullptr, aids);
        };
        std::vector<uint8_t> scalarOut;
        std::vector<int32_t> scalarCounts;
        KernelCounters scalar;
        ASSERT_TRUE(run(TKernelIsa::Scalar, scalarOut, scalarCounts, scalar));
        EXPECT_EQ(scalar.LoopCount, n);
        for (const TKernelIsa isa : {TKernelIsa::Avx2, TKernelIsa::Avx512}) {
            if (static_cast<int>(BestKernelIsa()) < static_cast<int>(isa)) {
                continue;
            }
            SCOPED_TRACE(std::string(isa == TKernelIsa::Avx2 ? "AVX2" : "AVX-512") +
                         (merged ? " merged" : ""));
            std::vector<uint8_t> out;
            std::vector<int32_t> counts;
            KernelCounters s;
            ASSERT_TRUE(run(isa, out, counts, s));
            EXPECT_EQ(out, scalarOut);
            EXPECT_EQ(counts, scalarCounts);
            EXPECT_EQ(s.LoopCount, scalar.LoopCount);
            EXPECT_EQ(s.IterTotal, scalar.IterTotal);
            EXPECT_EQ(s.Steps, scalar.Steps);
        }
    }
    ForceKernelIsa(BestKernelIsa());
}

// A table made with looser radii (to measure what they would change) is
// followed by the lanes as by the scalar loop: they hand a point over by
// the table's own radius.
TEST(PerturbationLanesLooseRadii, FollowTheTable) {
    TBigFloat cx, cy;
    ASSERT_TRUE(TBigFloat::Parse("-0.743643887037151", 128, cx));
    ASSERT_TRUE(TBigFloat::Parse("0.131825904205330", 128, cy));
    TReferenceOrbit ref;
    ASSERT_EQ(ref.Compute(cx, cy, 128, 5000), TReferenceOrbit::rfComplete);
    KernelParams p;
    p.ImageWidth = 40;
    p.ImageHeight = 30;
    p.MaxIter = 5000;
    TPerturbationMap map;
    map.StepX = map.StepY = FloatExp(1e-14 / 39);
    map.OffsetX = FloatExp(-0.5e-14);
    map.OffsetY = FloatExp(-0.375e-14);
    map.DcMax = FloatExp(0.625e-14);
    const TBlaTable loose(ref, map.DcMax.ToDouble(), 0x1p-24);
    TPerturbationAids aids;
    aids.Bla = &loose;
    std::vector<int> xs, ys;
    Grid(p, xs, ys);
    const int n = static_cast<int>(xs.size());
    const auto run = [&](TKernelIsa isa, std::vector<int32_t>& counts, KernelCounters& s) {
        ForceKernelIsa(isa);
        std::vector<uint8_t> out(xs.size());
        counts.assign(xs.size(), 0);
        return PerturbationBatch(ref, map, p, xs.data(), ys.data(), n, out.data(), counts.data(), s,
                                 nullptr, aids);
    };
    std::vector<int32_t> scalarCounts;
    KernelCounters scalar;
    ASSERT_TRUE(run(TKernelIsa::Scalar, scalarCounts, scalar));
    // At this width a double's rounding merges no step; these radii do.
    EXPECT_LT(scalar.Steps, scalar.IterTotal / 2);
    for (const TKernelIsa isa : {TKernelIsa::Avx2, TKernelIsa::Avx512}) {
        if (static_cast<int>(BestKernelIsa()) < static_cast<int>(isa)) {
            continue;
        }
        SCOPED_TRACE(isa == TKernelIsa::Avx2 ? "AVX2" : "AVX-512");
        std::vector<int32_t> counts;
        KernelCounters s;
        ASSERT_TRUE(run(isa, counts, s));
        EXPECT_EQ(counts, scalarCounts);
        EXPECT_EQ(s.Steps, scalar.Steps);
    }
    ForceKernelIsa(BestKernelIsa());
}

// A stop gives the batch up in the lanes too, however long its points run.
TEST(PerturbationLanesStop, TheAbortFlagEndsTheBatch) {
    TBigFloat cx, cy;
    ASSERT_TRUE(TBigFloat::Parse("-1.3107026413368328", 128, cx));
    ASSERT_TRUE(TBigFloat::Parse("0", 128, cy));
    TReferenceOrbit ref;
    ASSERT_EQ(ref.Compute(cx, cy, 128, 1000), TReferenceOrbit::rfComplete);
    KernelParams p;
    p.ImageWidth = 16;
    p.ImageHeight = 16;
    p.MaxIter = 1000000000;
    TPerturbationMap map;
    map.StepX = map.StepY = FloatExp(1e-6);
    std::vector<int> xs(256), ys(256);
    for (int i = 0; i < 256; ++i) {
        xs[static_cast<size_t>(i)] = i % 16;
        ys[static_cast<size_t>(i)] = i / 16;
    }
    std::vector<uint8_t> out(256);
    std::vector<int32_t> counts(256);
    TKernelAbort abort;
    abort.Set(true);
    for (const TKernelIsa isa : {TKernelIsa::Scalar, TKernelIsa::Avx2, TKernelIsa::Avx512}) {
        ForceKernelIsa(isa);
        KernelCounters s;
        // Inside points without interior detection would run a billion
        // iterations each.
        EXPECT_FALSE(PerturbationBatch(ref, map, p, xs.data(), ys.data(), 256, out.data(),
                                       counts.data(), s, &abort));
        EXPECT_EQ(s.OutsideCount + s.Steps, 0);
    }
    ForceKernelIsa(BestKernelIsa());
}

} // namespace
