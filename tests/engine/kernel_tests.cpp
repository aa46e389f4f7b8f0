/*
 * Checks the escape-time kernels one point at a time. Each kernel is driven through
 * ComputeWithMode on a 2 x 2 grid whose pixel (0, 0) sits exactly on the chosen point c. The
 * result is checked two ways: the colour index returned, and the KernelCounters it adds to
 * (escapes, cycles, iteration sums, slow escapes). The other tests pin down the iteration loop
 * IterateUpTo, the pixel-to-plane mapping, and how far double and 80-bit arithmetic can resolve.
 */
#include "kernels.h"

#include <gtest/gtest.h>

namespace {

// The defaults are those of the point cases. MaxIter 255 and ColorCount 255 give index (i mod 255)
// + 1 for an escape at i, and 216 is the slow-escape threshold.
KernelParams Params(int maxIter = 255, int colorCount = 255, int threshold = 216) {
    KernelParams p;
    p.MaxIter = maxIter;
    p.ColorCount = colorCount;
    p.HighIterThreshold = threshold;
    return p;
}

enum class K { Integer, Double, Extended };

// The kernel of `mode` at the point c: pixel (0, 0) maps to (XMin, YMin)
// exactly.
uint8_t At(TdsComputeMode mode, Extended cx, Extended cy, KernelParams p, KernelCounters& s) {
    // XMax = XMin + 1 over two pixels gives a pixel step of one unit, so pixel 0 lands on cx with
    // no rounding.
    p.XMin = cx;
    p.XMax = cx + 1;
    p.YMin = cy;
    p.YMax = cy + 1;
    p.ImageWidth = p.ImageHeight = 2;
    return ComputeWithMode(mode, p, 0, 0, s);
}

// The point is taken as a double and widened to Extended, so every kernel sees the same c.
uint8_t RunKernel(K k, double cx, double cy, const KernelParams& p, KernelCounters& s) {
    return At(k == K::Integer ? cmInteger : k == K::Double ? cmDouble : cmExtended, cx, cy, p, s);
}

struct PointCase {
    const char* name;
    K kernel;
    double cx, cy;
    uint8_t index;
    int32_t outside, loop;
    int64_t iterTotal;
};

void PrintTo(const PointCase& c, std::ostream* os) {
    *os << c.name;
}

class KernelPoints : public ::testing::TestWithParam<PointCase> {};

TEST_P(KernelPoints, ClassifiesAndCounts) {
    const PointCase& c = GetParam();
    KernelCounters s;
    EXPECT_EQ(RunKernel(c.kernel, c.cx, c.cy, Params(), s), c.index);
    EXPECT_EQ(s.OutsideCount, c.outside);
    EXPECT_EQ(s.LoopCount, c.loop);
    EXPECT_EQ(s.IterTotal, c.iterTotal);
    // Only one point is run, so an escaped point's count is at once the sum, the minimum, the
    // maximum and the last escape.
    if (c.outside) {
        EXPECT_EQ(s.IterSum, c.iterTotal);
        EXPECT_EQ(s.MinIteration, c.iterTotal);
        EXPECT_EQ(s.MaxIteration, c.iterTotal);
        EXPECT_EQ(s.LastEscapeIter, c.iterTotal);
    } else {
        // A point that never escapes leaves MinIteration at its starting value, the largest int,
        // and IterSum at 0.
        EXPECT_EQ(s.IterSum, 0);
        EXPECT_EQ(s.MinIteration, 2147483647);
    }
}

// Escape at i gives index (i mod 255) + 1 and adds i to the sums; a cycle found
// at i adds i to the total only; the limit adds MaxIter.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, KernelPoints,
    ::testing::Values(PointCase{"OneInt", K::Integer, 1, 0, 3, 1, 0, 2},
                      PointCase{"OneDbl", K::Double, 1, 0, 3, 1, 0, 2},
                      PointCase{"OneExt", K::Extended, 1, 0, 3, 1, 0, 2},
                      PointCase{"HalfInt", K::Integer, 0.5, 0, 5, 1, 0, 4},
                      PointCase{"HalfDbl", K::Double, 0.5, 0, 6, 1, 0, 5},
                      PointCase{"HalfExt", K::Extended, 0.5, 0, 6, 1, 0, 5},
                      PointCase{"MinusTwoInt", K::Integer, -2, 0, 2, 1, 0, 1},
                      PointCase{"MinusTwoDbl", K::Double, -2, 0, 2, 1, 0, 1},
                      PointCase{"MinusTwoExt", K::Extended, -2, 0, 2, 1, 0, 1},
                      PointCase{"ZeroInt", K::Integer, 0, 0, 0, 0, 1, 25},
                      PointCase{"ZeroDbl", K::Double, 0, 0, 0, 0, 1, 25},
                      PointCase{"ZeroExt", K::Extended, 0, 0, 0, 0, 1, 25},
                      PointCase{"MinusOneInt", K::Integer, -1, 0, 0, 0, 1, 25},
                      PointCase{"MinusOneDbl", K::Double, -1, 0, 0, 0, 1, 25},
                      PointCase{"MinusOneExt", K::Extended, -1, 0, 0, 0, 1, 25},
                      PointCase{"CuspDbl", K::Double, 0.25, 0, 0, 0, 0, 255},
                      PointCase{"CuspInt", K::Integer, 0.25, 0, 0, 0, 1, 150},
                      // c itself has no 32-bit fixed-point form: escapes at once.
                      PointCase{"HugeInt", K::Integer, 1e6, 0, 2, 1, 0, 1},
                      PointCase{"HugeImagInt", K::Integer, 0, -2e5, 2, 1, 0, 1},
                      // The first square would leave 32 bits (|x| > 46340 units).
                      PointCase{"SquareOverflowInt", K::Integer, 2.9, 0, 2, 1, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The scalar kernels count with IterateUpTo: its count must end at the
// largest int (counting past it never ends).
TEST(Kernels, TheIterationCountReachesEveryLimit) {
    // INT32_MAX is included because an int loop counter that stepped past the limit would wrap and
    // never stop. The steps are counted in int64_t so that they can reach the limit.
    for (const int limit : {1, 2, 1000, INT32_MAX}) {
        int64_t steps = 0;
        int last = 0;
        EXPECT_EQ(IterateUpTo(limit,
                              [&](int i) {
                                  ++steps;
                                  last = i;
                                  return kIterateOn;
                              }),
                  kIterateDone);
        EXPECT_EQ(steps, limit);
        EXPECT_EQ(last, limit);
    }
    // Any value other than kIterateOn ends the loop at once and is handed back as the result.
    EXPECT_EQ(IterateUpTo(INT32_MAX, [](int i) { return i == 7 ? 42 : kIterateOn; }), 42);
}

// c = 1 escapes at 2, and 2 mod 2 + 1 = 1.
TEST(Kernels, EscapeCountMultipleOfColourCountGivesIndexOne) {
    KernelCounters s;
    // c = 1 escapes at 2.
    EXPECT_EQ(At(cmDouble, 1, 0, Params(255, 2), s), 1);
    // 16 colours: counts 5 and 21 share index 6 (c = 0.5 escapes at 5).
    EXPECT_EQ(At(cmDouble, 0.5, 0, Params(255, 16), s), 6);
}

// The loop never runs. No escape is recorded, and IterTotal still adds the limit as given, so a
// limit of -7 adds -7.
TEST(Kernels, NoIterationWhenLimitIsZeroOrLess) {
    for (int limit : {0, -7}) {
        for (K k : {K::Integer, K::Double, K::Extended}) {
            KernelCounters s;
            EXPECT_EQ(RunKernel(k, 1, 0, Params(limit), s), 0);
            EXPECT_EQ(s.IterTotal, limit);
            EXPECT_EQ(s.OutsideCount, 0);
        }
    }
}

// c = 1 escapes at 2. A threshold of 2 counts it as a slow escape (2 >= 2), and a threshold of 3
// does not.
TEST(Kernels, SlowEscapeThresholdAcceptsEquality) {
    for (K k : {K::Double, K::Extended}) {
        KernelCounters at, above;
        RunKernel(k, 1, 0, Params(255, 255, 2), at);
        RunKernel(k, 1, 0, Params(255, 255, 3), above);
        EXPECT_EQ(at.HighIterCount, 1);
        EXPECT_EQ(above.HighIterCount, 0);
    }
    KernelCounters integer;
    At(cmInteger, 1, 0, Params(255, 255, 1), integer);
    EXPECT_EQ(integer.HighIterCount, 0) << "the fixed-point kernel never counts slow escapes";
}

// One set of counters collects across calls. IterTotal is 2 + 5 + 25 = 32, while IterSum counts
// only the escapes (2 + 5 = 7). LastEscapeIter keeps the latest escape, 5, not the largest.
TEST(Kernels, CountersAccumulateOverPoints) {
    KernelCounters s;
    const KernelParams p = Params();
    At(cmDouble, 1, 0, p, s);   // escapes at 2
    At(cmDouble, 0.5, 0, p, s); // escapes at 5
    At(cmDouble, 0, 0, p, s);   // cycle at 25
    EXPECT_EQ(s.OutsideCount, 2);
    EXPECT_EQ(s.MinIteration, 2);
    EXPECT_EQ(s.MaxIteration, 5);
    EXPECT_EQ(s.IterSum, 7);
    EXPECT_EQ(s.IterTotal, 32);
    EXPECT_EQ(s.LastEscapeIter, 5);
}

// The step is (XMax - XMin) / (ImageWidth - 1), so the last pixel hits XMax exactly. Here it is 3
// / 6 = 0.5, and pixel 2 is -2 + 1 = -1.
TEST(Kernels, PixelMappingReachesTheFarEdges) {
    KernelParams p;
    p.XMin = -2;
    p.XMax = 1;
    p.YMin = -1.5L;
    p.YMax = 1.5L;
    p.ImageWidth = 7;
    p.ImageHeight = 5;
    EXPECT_EQ(PixelToCx(p, 0), -2);
    EXPECT_EQ(PixelToCx(p, 6), 1);
    EXPECT_EQ(PixelToCy(p, 0), -1.5L);
    EXPECT_EQ(PixelToCy(p, 4), 1.5L);
    EXPECT_EQ(PixelToCx(p, 2), -1);
}

// The static_assert stops the build where long double is not 80-bit, since the second expectation
// needs the extra bits.
TEST(Kernels, ExtendedResolvesWhatDoubleCannot) {
    static_assert(kHasExtendedPrecision, "these tests expect an 80-bit long double");
    // Two pixels 1e-18 apart near -1.25 are one double but two extended values.
    KernelParams p = Params(1000);
    p.XMin = -1.2500000000000000001L;
    p.XMax = -1.2500000000000000000L + 1e-18L;
    p.YMin = 0.3L;
    p.YMax = 0.3L + 1e-18L;
    p.ImageWidth = 3;
    p.ImageHeight = 3;
    EXPECT_EQ(static_cast<double>(PixelToCx(p, 0)), static_cast<double>(PixelToCx(p, 2)));
    EXPECT_NE(PixelToCx(p, 0), PixelToCx(p, 2));
}

// Each volatile store forces its value out at double precision. This gives a reference loop with
// no wider intermediate values, for the kernel's result to be compared against.
TEST(Kernels, DoubleKernelRoundsEveryOperation) {
    // A point whose orbit depends on the last bit: the result must be the
    // same as a loop written with explicit double temporaries.
    const double cx = -0.743643887037151, cy = 0.131825904205330;
    KernelCounters s;
    const uint8_t index = At(cmDouble, cx, cy, Params(5000, 255, 4250), s);
    double x = 0, y = 0, x2 = 0, y2 = 0;
    int escapedAt = 0;
    for (int i = 1; i <= 5000; ++i) {
        volatile double t = x2 - y2;
        t = t + cx;
        volatile double xy = 2 * x * y;
        y = xy + cy;
        x = t;
        volatile double a = x * x;
        volatile double b = y * y;
        x2 = a;
        y2 = b;
        if (x2 + y2 >= 4) {
            escapedAt = i;
            break;
        }
    }
    if (escapedAt) {
        EXPECT_EQ(s.LastEscapeIter, escapedAt);
        EXPECT_EQ(index, escapedAt % 255 + 1);
    } else {
        EXPECT_EQ(s.OutsideCount, 0);
    }
}

} // namespace
