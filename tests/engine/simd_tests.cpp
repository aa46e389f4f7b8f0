#include "kernels_simd.h"
#include "kernels_simd_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct ViewCase {
    const char* name;
    Extended xmin, xmax, ymin, ymax;
    int width, height;
    int maxIter, colors, threshold;
};

void PrintTo(const ViewCase& v, std::ostream* os) {
    *os << v.name;
}

KernelParams ToParams(const ViewCase& v) {
    KernelParams p;
    p.XMin = v.xmin;
    p.XMax = v.xmax;
    p.YMin = v.ymin;
    p.YMax = v.ymax;
    p.ImageWidth = v.width;
    p.ImageHeight = v.height;
    p.MaxIter = v.maxIter;
    p.ColorCount = v.colors;
    p.HighIterThreshold = v.threshold;
    return p;
}

// A view given by its centre and width, the height following the picture's
// aspect.
ViewCase Centred(const char* name, Extended cx, Extended cy, Extended width, int w, int h,
                 int maxIter, int colors, int threshold) {
    const Extended height = width * h / w;
    return {name, cx - width / 2, cx + width / 2, cy - height / 2, cy + height / 2, w,
            h,    maxIter,        colors,         threshold};
}

const char* IsaName(TKernelIsa isa) {
    switch (isa) {
    case TKernelIsa::Scalar:
        return "Scalar";
    case TKernelIsa::Avx2:
        return "Avx2";
    default:
        return "Avx512";
    }
}

const char* ModeName(TdsComputeMode mode) {
    switch (mode) {
    case cmInteger:
        return "integer";
    case cmDouble:
        return "double";
    default:
        return "extended";
    }
}

bool Has(TKernelIsa isa) {
    return static_cast<int>(isa) <= static_cast<int>(BestKernelIsa());
}

::testing::AssertionResult SameCounters(const KernelCounters& a, const KernelCounters& e) {
    auto fail = [](const char* field, int64_t got, int64_t want) {
        return ::testing::AssertionFailure()
               << field << " is " << got << ", the scalar kernels give " << want;
    };
    if (a.OutsideCount != e.OutsideCount) {
        return fail("OutsideCount", a.OutsideCount, e.OutsideCount);
    }
    if (a.LoopCount != e.LoopCount) {
        return fail("LoopCount", a.LoopCount, e.LoopCount);
    }
    if (a.HighIterCount != e.HighIterCount) {
        return fail("HighIterCount", a.HighIterCount, e.HighIterCount);
    }
    if (a.MinIteration != e.MinIteration) {
        return fail("MinIteration", a.MinIteration, e.MinIteration);
    }
    if (a.MaxIteration != e.MaxIteration) {
        return fail("MaxIteration", a.MaxIteration, e.MaxIteration);
    }
    if (a.IterSum != e.IterSum) {
        return fail("IterSum", a.IterSum, e.IterSum);
    }
    if (a.IterTotal != e.IterTotal) {
        return fail("IterTotal", a.IterTotal, e.IterTotal);
    }
    if (a.LastEscapeIter != e.LastEscapeIter) {
        return fail("LastEscapeIter", a.LastEscapeIter, e.LastEscapeIter);
    }
    return ::testing::AssertionSuccess();
}

// The picture in row order, computed by the scalar kernels one point at a
// time, with the counters as they stand after each point.
struct Reference {
    std::vector<int> xs, ys;
    std::vector<uint8_t> out;
    std::vector<int32_t> iterations;
    std::vector<KernelCounters> after;
};

// What a batch reports of a point that changed the counters from `before`
// to `after`: its escape count, or that the cycle check caught it, or that it
// reached MaxIter.
int32_t Reported(const KernelCounters& before, const KernelCounters& after) {
    return after.OutsideCount != before.OutsideCount ? after.LastEscapeIter
           : after.LoopCount != before.LoopCount     ? kIterationsLooped
                                                     : kIterationsExhausted;
}

Reference ScalarPicture(TdsComputeMode mode, const KernelParams& p, KernelCounters s = {}) {
    Reference r;
    for (int y = 0; y < p.ImageHeight; ++y) {
        for (int x = 0; x < p.ImageWidth; ++x) {
            const KernelCounters before = s;
            r.xs.push_back(x);
            r.ys.push_back(y);
            r.out.push_back(ComputeWithMode(mode, p, x, y, s));
            r.iterations.push_back(Reported(before, s));
            r.after.push_back(s);
        }
    }
    return r;
}

// Like ScalarPicture, for the pixels of the given row-major indices in that order.
Reference ScalarPoints(TdsComputeMode mode, const KernelParams& p,
                       const std::vector<int>& indices) {
    Reference r;
    KernelCounters s;
    for (int index : indices) {
        const KernelCounters before = s;
        r.xs.push_back(index % p.ImageWidth);
        r.ys.push_back(index / p.ImageWidth);
        r.out.push_back(ComputeWithMode(mode, p, r.xs.back(), r.ys.back(), s));
        r.iterations.push_back(Reported(before, s));
        r.after.push_back(s);
    }
    return r;
}

// Computes the picture in consecutive batches of the given lengths (the last
// one repeated) and compares everything with the reference, the counters
// after every batch.
void ExpectSameAsScalar(TdsComputeMode mode, const KernelParams& p, const Reference& ref,
                        const std::vector<int>& lengths, KernelCounters s = {}) {
    const int n = static_cast<int>(ref.xs.size());
    std::vector<uint8_t> out(n, 0xEE);
    std::vector<int32_t> iterations(n, -7);
    size_t next = 0;
    for (int at = 0; at < n;) {
        const int len = std::min(lengths[std::min(next, lengths.size() - 1)], n - at);
        ++next;
        ComputeBatch(mode, p, ref.xs.data() + at, ref.ys.data() + at, len, out.data() + at,
                     iterations.data() + at, s);
        at += len;
        ASSERT_TRUE(SameCounters(s, ref.after[at - 1]))
            << ModeName(mode) << ", after the batch that ends at point " << at - 1;
    }
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(out[i], ref.out[i])
            << ModeName(mode) << ", index of pixel (" << ref.xs[i] << ", " << ref.ys[i] << ")";
        ASSERT_EQ(iterations[i], ref.iterations[i]) << ModeName(mode) << ", escape count of pixel ("
                                                    << ref.xs[i] << ", " << ref.ys[i] << ")";
    }
}

class SimdIsa : public ::testing::Test {
protected:
    void TearDown() override { ForceKernelIsa(BestKernelIsa()); }
};

// Every instruction set the processor has, the scalar one included.
std::vector<TKernelIsa> Isas() {
    std::vector<TKernelIsa> isas;
    for (TKernelIsa isa : {TKernelIsa::Scalar, TKernelIsa::Avx2, TKernelIsa::Avx512}) {
        if (Has(isa)) {
            isas.push_back(isa);
        }
    }
    return isas;
}

const Extended kSeaX = -0.743643887037151L;
const Extended kSeaY = 0.131825904205330L;
const Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();
const Extended kInf = std::numeric_limits<Extended>::infinity();

const ViewCase kViews[] = {
    Centred("FullSet", -0.75L, 0, 16.0L / 3, 40, 30, 255, 255, 216),
    Centred("FullSet16ColoursSlowFrom5", -0.75L, 0, 16.0L / 3, 21, 15, 255, 16, 5),
    Centred("Seahorse5e-3", kSeaX, kSeaY, 0.005L, 32, 24, 1000, 255, 850),
    Centred("Seahorse1e-11", kSeaX, kSeaY, 1e-11L, 20, 15, 5000, 36, 4000),
    Centred("MostlyInside", -0.2L, 0, 1.5L, 24, 18, 20000, 63, 20000),
    // Steps of 0.25: the set holds c = -2, -1, 0 and 0.25 exactly, where
    // the escape tests meet equality and the orbits repeat.
    {"ExactGrid", -2, 0.5L, -0.5L, 0.5L, 11, 5, 255, 255, 2},
    {"ExactGridThreshold150", -2, 0.5L, -0.5L, 0.5L, 11, 5, 1000, 255, 150},
    // MaxIter at and around the multiples of 25, where a lane runs out in
    // the same iteration as the cycle check, or one before or after.
    {"GridMaxIter1", -2, 0.5L, -0.5L, 0.5L, 11, 5, 1, 255, 1},
    {"GridMaxIter24", -2, 0.5L, -0.5L, 0.5L, 11, 5, 24, 255, 2},
    {"GridMaxIter25", -2, 0.5L, -0.5L, 0.5L, 11, 5, 25, 255, 2},
    {"GridMaxIter26", -2, 0.5L, -0.5L, 0.5L, 11, 5, 26, 255, 2},
    {"GridMaxIter50", -2, 0.5L, -0.5L, 0.5L, 11, 5, 50, 255, 2},
    Centred("InsideMaxIter51", -0.2L, 0, 1.5L, 13, 9, 51, 255, 2),
    Centred("InsideMaxIter75", -0.2L, 0, 1.5L, 13, 9, 75, 255, 2),
    Centred("InsideMaxIter101", -0.2L, 0, 1.5L, 13, 9, 101, 255, 2),
    {"MaxIterZero", -2, 0.5L, -0.5L, 0.5L, 3, 5, 0, 255, 0},
    {"MaxIterNegative", -2, 0.5L, -0.5L, 0.5L, 3, 5, -5, 255, 0},
    {"Tiny2x2", -1, 0.25L, -0.5L, 0.5L, 2, 2, 300, 255, 216},
    Centred("Odd3x5", -0.1L, 0.8L, 0.2L, 3, 5, 400, 255, 216),
    Centred("Odd7x3", 0.3L, 0.5L, 0.1L, 7, 3, 400, 63, 216),
    // Fixed point: c beyond 32 bits escapes at once; c just inside 32 bits
    // overflows in the first square; |c|^2 around 2 decides the first
    // iteration.
    {"HugeC", -3e5L, 3e5L, -1.5e5L, 1.5e5L, 13, 7, 255, 255, 0},
    Centred("FixedPointEdge", 131072, 0, 0.001L, 9, 3, 255, 255, 1),
    Centred("FixedPointNegativeEdge", -131072, -131072, 0.001L, 9, 3, 255, 255, 1),
    Centred("FirstSquareNear2", 1.41421L, 0, 1e-4L, 9, 3, 255, 255, 1),
    Centred("NearMinus2", -2, 0, 1e-3L, 9, 5, 500, 255, 216),
    {"Colours255HugeIter", -0.75L, -0.7L, 0.1L, 0.15L, 9, 7, 3000, 255, 255},
    {"NotANumber", kNaN, 1, -1, 1, 3, 3, 60, 255, 216},
    {"Infinite", -kInf, 1, -1, 1, 3, 3, 60, 255, 216},
};

class SimdViews : public ::testing::TestWithParam<ViewCase> {
protected:
    void TearDown() override { ForceKernelIsa(BestKernelIsa()); }
};

// Every instruction set the processor has, in whole rows and in batches that
// cut rows, against the scalar kernels point by point.
TEST_P(SimdViews, MatchScalarKernels) {
    const KernelParams p = ToParams(GetParam());
    for (TdsComputeMode mode : {cmInteger, cmDouble}) {
        const Reference ref = ScalarPicture(mode, p);
        for (TKernelIsa isa : Isas()) {
            SCOPED_TRACE(IsaName(isa));
            ForceKernelIsa(isa);
            ExpectSameAsScalar(mode, p, ref, {p.ImageWidth});
            ExpectSameAsScalar(mode, p, ref, {17});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Views, SimdViews, ::testing::ValuesIn(kViews),
                         [](const ::testing::TestParamInfo<ViewCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', 'm');
                             return name;
                         });

// Lane refill and the end of a batch: lengths below, at and above the lane
// counts, starting from counters that already hold earlier points.
TEST_F(SimdIsa, BatchLengths) {
    const KernelParams p = ToParams(Centred("Mixed", -0.65L, 0.35L, 0.9L, 23, 11, 700, 255, 300));
    KernelCounters before;
    before.OutsideCount = 3;
    before.LoopCount = 2;
    before.MinIteration = 4;
    before.MaxIteration = 650;
    before.IterSum = 1000;
    before.IterTotal = 5000;
    before.LastEscapeIter = 77;
    const std::vector<std::vector<int>> batchings = {
        {1}, {7}, {8}, {9}, {17}, {31, 32, 33, 64, 65}, {253}, {1, 2, 3, 100, 4, 5}};
    for (TdsComputeMode mode : {cmInteger, cmDouble, cmExtended}) {
        const Reference ref = ScalarPicture(mode, p, before);
        for (TKernelIsa isa : Isas()) {
            SCOPED_TRACE(IsaName(isa));
            ForceKernelIsa(isa);
            for (const std::vector<int>& lengths : batchings) {
                SCOPED_TRACE("first batch length " + std::to_string(lengths[0]));
                ExpectSameAsScalar(mode, p, ref, lengths, before);
            }
        }
    }
}

// Fixed-point orbits that become exactly periodic, found by search, each
// decided by one particular part of the orbit history.
struct OrbitCase {
    const char* name;
    int ci, di; // c in units of 2^-14
    int maxIter;
    int loopsAt; // the scalar kernel's cycle check finds it here
};

const OrbitCase kOrbits[] = {
    // Periodic from iteration 25 (period 4) or 22 (period 7): the check at 25
    // must not find the cycle, the one at 50 must.
    {"CycleFrom25Period4", -2619, -16929, 200, 50},
    {"CycleFrom22Period7", -2086, -16189, 200, 50},
    // Periodic from 46 with period 5: found at 75, not at 50.
    {"CycleFrom46Period5", -8236, -9566, 200, 75},
    // Period 50: at the check only the iterate 50 back matches.
    {"Period50", -856, -10602, 600, 475},
    // The orbit returns to 0 after more than 50 iterations: only the
    // never-written slot matches, at iteration 1800.
    {"BackToZeroAt1800", -22999, 0, 2000, 1800},
};

void PrintTo(const OrbitCase& c, std::ostream* os) {
    *os << c.name;
}

class SimdOrbits : public ::testing::TestWithParam<OrbitCase> {
protected:
    void TearDown() override { ForceKernelIsa(BestKernelIsa()); }
};

// The same point many times in a row: a lane then takes up the very orbit its
// previous point left in the history, which must not count for the new one.
TEST_P(SimdOrbits, RepeatedPointMatchesScalar) {
    const OrbitCase& c = GetParam();
    KernelParams p;
    p.XMin = c.ci / 16384.0L; // pixel column 0 maps to XMin exactly
    p.XMax = p.XMin + 0.01L;
    p.YMin = c.di / 16384.0L;
    p.YMax = p.YMin + 0.01L;
    p.ImageWidth = p.ImageHeight = 2;
    p.MaxIter = c.maxIter;
    KernelCounters one;
    ComputeWithMode(cmInteger, p, 0, 0, one);
    ASSERT_EQ(one.LoopCount, 1);
    ASSERT_EQ(one.IterTotal, c.loopsAt) << "the orbit no longer loops where intended";
    std::vector<int> xs, ys;
    for (int k = 0; k < 150; ++k) {
        xs.push_back(k % 37 == 36 ? 1 : 0);
        ys.push_back(k % 53 == 52 ? 1 : 0);
    }
    for (TdsComputeMode mode : {cmInteger, cmDouble}) {
        KernelCounters want;
        std::vector<uint8_t> wantOut;
        for (size_t i = 0; i < xs.size(); ++i) {
            wantOut.push_back(ComputeWithMode(mode, p, xs[i], ys[i], want));
        }
        for (TKernelIsa isa : Isas()) {
            SCOPED_TRACE(IsaName(isa));
            ForceKernelIsa(isa);
            KernelCounters s;
            std::vector<uint8_t> out(xs.size());
            std::vector<int32_t> iterations(xs.size());
            ComputeBatch(mode, p, xs.data(), ys.data(), static_cast<int>(xs.size()), out.data(),
                         iterations.data(), s);
            EXPECT_EQ(out, wantOut) << ModeName(mode);
            EXPECT_TRUE(SameCounters(s, want)) << ModeName(mode);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FixedPoint, SimdOrbits, ::testing::ValuesIn(kOrbits),
                         [](const ::testing::TestParamInfo<OrbitCase>& info) {
                             return std::string(info.param.name);
                         });

// Points out of row order, repeated points and an empty batch.
TEST_F(SimdIsa, ArbitraryPointOrder) {
    const KernelParams p = ToParams(Centred("Mixed", -0.65L, 0.35L, 0.9L, 16, 16, 500, 63, 100));
    std::mt19937 rng(7);
    std::vector<int> xs(150), ys(150);
    for (size_t i = 0; i < xs.size(); ++i) {
        xs[i] = static_cast<int>(rng() % 16);
        ys[i] = i % 5 == 0 ? 3 : static_cast<int>(rng() % 16);
    }
    for (TdsComputeMode mode : {cmInteger, cmDouble}) {
        KernelCounters want;
        std::vector<uint8_t> wantOut;
        for (size_t i = 0; i < xs.size(); ++i) {
            wantOut.push_back(ComputeWithMode(mode, p, xs[i], ys[i], want));
        }
        for (TKernelIsa isa : Isas()) {
            SCOPED_TRACE(IsaName(isa));
            ForceKernelIsa(isa);
            KernelCounters s;
            std::vector<uint8_t> out(xs.size());
            std::vector<int32_t> iterations(xs.size());
            ComputeBatch(mode, p, xs.data(), ys.data(), 0, out.data(), iterations.data(), s);
            EXPECT_TRUE(SameCounters(s, KernelCounters{}));
            ComputeBatch(mode, p, xs.data(), ys.data(), static_cast<int>(xs.size()), out.data(),
                         iterations.data(), s);
            EXPECT_EQ(out, wantOut);
            EXPECT_TRUE(SameCounters(s, want));
        }
    }
}

// Random small views over the whole plane with random limits, colours and
// batch lengths.
TEST_F(SimdIsa, RandomViews) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> centreX(-2.3, 0.8), centreY(-1.3, 1.3),
        exponent(-9, 0.6);
    for (int k = 0; k < 24; ++k) {
        const int w = 2 + static_cast<int>(rng() % 14);
        const int h = 2 + static_cast<int>(rng() % 9);
        const int maxIter = 1 + static_cast<int>(rng() % 400);
        const int colors = 1 + static_cast<int>(rng() % 255);
        const int threshold = static_cast<int>(rng() % (maxIter + 1));
        const ViewCase v = Centred("Random", centreX(rng), centreY(rng),
                                   std::pow(10.0, exponent(rng)), w, h, maxIter, colors, threshold);
        const KernelParams p = ToParams(v);
        const std::vector<int> lengths = {1 + static_cast<int>(rng() % 40)};
        SCOPED_TRACE("random view " + std::to_string(k));
        for (TdsComputeMode mode : {cmInteger, cmDouble}) {
            const Reference ref = ScalarPicture(mode, p);
            for (TKernelIsa isa : Isas()) {
                SCOPED_TRACE(IsaName(isa));
                ForceKernelIsa(isa);
                ExpectSameAsScalar(mode, p, ref, lengths);
            }
        }
    }
}

// Double lanes test for escape once every few steps and repeat the steps
// when a lane ends them near the bound. Points picked by their orbits: ones
// that end a multiple of five iterations with |z|^2 just below 4 and go on,
// and ones that escape at each position between two such ends, batched
// together so that both kinds share vectors.
TEST_F(SimdIsa, EscapesBetweenAndNearEndsOfBlocks) {
    const KernelParams p =
        ToParams(Centred("Boundary", -0.7454L, 0.1130L, 0.012L, 320, 240, 3000, 255, 2000));
    std::vector<int> nearNotOut, escapeAt[5];
    for (int py = 0; py < p.ImageHeight; ++py) {
        for (int px = 0; px < p.ImageWidth; ++px) {
            const double cx = static_cast<double>(PixelToCx(p, px));
            const double cy = static_cast<double>(PixelToCy(p, py));
            double x = 0, y = 0, x2 = 0, y2 = 0;
            bool near = false;
            int i = 1;
            for (; i <= p.MaxIter; ++i) {
                const double t = x2 - y2 + cx;
                y = 2 * x * y + cy;
                x = t;
                x2 = x * x;
                y2 = y * y;
                if (x2 + y2 >= 4) {
                    break;
                }
                near |= i % 5 == 0 && x2 + y2 >= 3.99;
            }
            const int index = py * p.ImageWidth + px;
            if (near && nearNotOut.size() < 40) {
                nearNotOut.push_back(index);
            } else if (i <= p.MaxIter && i > 30 && escapeAt[i % 5].size() < 12) {
                escapeAt[i % 5].push_back(index);
            }
        }
    }
    ASSERT_GE(nearNotOut.size(), 20u) << "the view no longer has enough such points";
    std::vector<int> order;
    for (size_t k = 0; k < nearNotOut.size(); ++k) {
        order.push_back(nearNotOut[k]);
        for (const std::vector<int>& at : escapeAt) {
            if (k < at.size()) {
                order.push_back(at[k]);
            }
        }
    }
    const Reference picked = ScalarPoints(cmDouble, p, order);
    for (TKernelIsa isa : Isas()) {
        SCOPED_TRACE(IsaName(isa));
        ForceKernelIsa(isa);
        ExpectSameAsScalar(cmDouble, p, picked, {static_cast<int>(picked.xs.size())});
        ExpectSameAsScalar(cmDouble, p, picked, {9});
    }
}

// Long batches: after enough escapes the lanes skip the cycle check, and the
// points that then reach MaxIter or repeat must be computed again with every
// check. Row order puts many escapes before the first inside points; the
// limits put the end of the orbits at and around the checks.
TEST_F(SimdIsa, SkippedCycleChecksAreMadeUp) {
    const ViewCase views[] = {
        Centred("WholeSet", -0.75L, 0, 3.2L, 64, 48, 1000, 255, 216),
        Centred("WholeSetMaxIter30", -0.75L, 0, 3.2L, 64, 48, 30, 255, 20),
        Centred("WholeSetMaxIter75", -0.75L, 0, 3.2L, 64, 48, 75, 255, 60),
        Centred("BulbEdge", -1.25L, 0.08L, 0.3L, 56, 40, 3000, 255, 2000),
        Centred("Seahorse", kSeaX, kSeaY, 0.02L, 64, 48, 5000, 255, 4000),
    };
    for (const ViewCase& v : views) {
        SCOPED_TRACE(v.name);
        const KernelParams p = ToParams(v);
        for (TdsComputeMode mode : {cmInteger, cmDouble}) {
            const Reference ref = ScalarPicture(mode, p);
            for (TKernelIsa isa : Isas()) {
                SCOPED_TRACE(IsaName(isa));
                ForceKernelIsa(isa);
                ExpectSameAsScalar(mode, p, ref, {p.ImageWidth * p.ImageHeight});
                ExpectSameAsScalar(mode, p, ref, {700});
            }
        }
    }
}

// Points that repeat, entering the lanes after many escapes and still there
// when the batch runs out of points, so that their lanes are packed together.
TEST_F(SimdIsa, SkippedCycleChecksSurviveLanePacking) {
    const KernelParams p = ToParams(Centred("WholeSet", -0.75L, 0, 3.2L, 64, 48, 2000, 255, 216));
    for (TdsComputeMode mode : {cmInteger, cmDouble}) {
        std::vector<int> escaping, repeating;
        KernelCounters s;
        for (int index = 0; index < p.ImageWidth * p.ImageHeight; ++index) {
            const int32_t loops = s.LoopCount;
            const int32_t outside = s.OutsideCount;
            ComputeWithMode(mode, p, index % p.ImageWidth, index / p.ImageWidth, s);
            if (s.OutsideCount != outside && escaping.size() < 400) {
                escaping.push_back(index);
            } else if (s.LoopCount != loops && index % 5 == 0) {
                repeating.push_back(index);
            }
        }
        // Few enough that the lanes keep skipping checks: each one among
        // escapes, so that they are spread over the lanes when packed.
        ASSERT_GE(repeating.size(), 6u);
        ASSERT_EQ(escaping.size(), 400u);
        std::vector<int> order(escaping.begin(), escaping.begin() + 340);
        for (int k = 0; k < 6; ++k) {
            order.push_back(repeating[k * repeating.size() / 6]);
            order.insert(order.end(), escaping.begin() + 340 + 10 * k,
                         escaping.begin() + 350 + 10 * k);
        }
        const Reference ref = ScalarPoints(mode, p, order);
        for (TKernelIsa isa : Isas()) {
            SCOPED_TRACE(IsaName(isa));
            ForceKernelIsa(isa);
            ExpectSameAsScalar(mode, p, ref, {static_cast<int>(order.size())});
        }
    }
}

// A point inside the set that arrives while the lanes skip cycle checks must
// not run to MaxIter (two billion here) before it is handed back to be
// computed again with every check.
TEST(SimdLanes, InsidePointsAmongEscapesAreHandedBackEarly) {
    bool (*run)(const SimdJob&) = nullptr;
    if (BestKernelIsa() == TKernelIsa::Avx512) {
        run = RunLanesAvx512;
    } else if (BestKernelIsa() == TKernelIsa::Avx2) {
        run = RunLanesAvx2;
    } else {
        GTEST_SKIP() << "no vector lanes on this processor";
    }
    std::vector<double> cx, cy;
    for (int k = 0; k < 300; ++k) { // escape within a few iterations
        cx.push_back(0.5 + 0.001 * k);
        cy.push_back(0.5);
    }
    // Repeating orbits: back to 0, a fixed point, a cycle of two.
    const std::vector<double> insideX = {-1.0, 0.0, -0.1, -1.3};
    for (double x : insideX) {
        cx.push_back(x);
        cy.push_back(0);
    }
    for (int k = 0; k < 20; ++k) {
        cx.push_back(1.0 + 0.01 * k);
        cy.push_back(1.0);
    }
    const int n = static_cast<int>(cx.size());
    std::vector<int> target(n), redo(n);
    std::vector<int32_t> result(n, 7777);
    for (int k = 0; k < n; ++k) {
        target[k] = k;
    }
    int redoCount = 0;
    int64_t rounds = 0;
    SimdJob job;
    job.cx = cx.data();
    job.cy = cy.data();
    job.target = target.data();
    job.result = result.data();
    job.n = n;
    job.maxIter = 2000000000;
    job.redo = redo.data();
    job.redoCount = &redoCount;
    job.rounds = &rounds;
    ASSERT_TRUE(run(job));
    EXPECT_LT(rounds, 1000);
    std::vector<int> handedBack(redo.begin(), redo.begin() + redoCount);
    std::sort(handedBack.begin(), handedBack.end());
    EXPECT_EQ(handedBack, (std::vector<int>{300, 301, 302, 303}));
    for (int k = 0; k < n; ++k) {
        if (k < 300 || k > 303) {
            EXPECT_GT(result[k], 0) << "point " << k << " escapes";
        }
    }
}

TEST_F(SimdIsa, ForcingIsLimitedToWhatTheProcessorHas) {
    for (TKernelIsa isa : {TKernelIsa::Scalar, TKernelIsa::Avx2, TKernelIsa::Avx512}) {
        ForceKernelIsa(isa);
        EXPECT_EQ(ActiveKernelIsa(), Has(isa) ? isa : BestKernelIsa()) << IsaName(isa);
    }
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) {
        EXPECT_EQ(BestKernelIsa(), TKernelIsa::Avx512);
    } else if (__builtin_cpu_supports("avx2")) {
        EXPECT_EQ(BestKernelIsa(), TKernelIsa::Avx2);
    }
#endif
}

} // namespace
