// The search for the nearest minibrot: the view it proposes shows a copy of
// the set as the whole set's view shows the set.
#include "deepviews.h"
#include "minibrot.h"
#include "perturbation.h"
#include "referenceorbit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TMinibrotCase {
    const char* Name;
    const char* Re;
    const char* Im;
    double Radius; // of the search disc: mantissa and power of 2
    int RadiusExponent2;
    int Period;
};

void PrintTo(const TMinibrotCase& c, std::ostream* os) {
    *os << c.Name;
}

// The share of inside points of a w x h picture of the proposed view, and
// whether its centre is inside, by perturbation against the nucleus' own
// orbit (one period, wrapped around as the views do).
struct TPicture {
    double InsideShare = 0;
    bool CentreInside = false;
};

TPicture Picture(const TMinibrot& m, int w, int h) {
    TReferenceOrbit orbit;
    EXPECT_EQ(orbit.Compute(m.X, m.Y, m.X.Bits(), m.Period), TReferenceOrbit::rfComplete);
    orbit.SetPeriodic(m.Period, {});
    TPerturbationAids aids;
    aids.InteriorDetection = true;
    const FloatExp width = m.ViewWidth();
    const FloatExp height = width * FloatExp(double(h - 1) / (w - 1));
    int inside = 0;
    TPicture p;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const FloatExpComplex dc{width * FloatExp(double(x) / (w - 1) - 0.5),
                                     height * FloatExp(double(y) / (h - 1) - 0.5)};
            const int count =
                PerturbationCount(orbit, dc, m.MaxIter(), false, nullptr, aids, nullptr);
            const bool in = count == kPerturbationInside;
            inside += in;
            if (x == (w - 1) / 2 && y == (h - 1) / 2) {
                p.CentreInside = in;
            }
        }
    }
    p.InsideShare = double(inside) / (w * h);
    return p;
}

class NearestMinibrot : public ::testing::TestWithParam<TMinibrotCase> {};

TEST_P(NearestMinibrot, ItsViewShowsTheCopyAsTheWholeSetsViewShowsTheSet) {
    const TMinibrotCase& c = GetParam();
    TBigFloat cx, cy;
    ASSERT_TRUE(TBigFloat::Parse(c.Re, 2048, cx));
    ASSERT_TRUE(TBigFloat::Parse(c.Im, 2048, cy));
    TMinibrot found;
    ASSERT_EQ(FindNearestMinibrot(cx, cy, FloatExp(c.Radius).Scaled(c.RadiusExponent2),
                                  MinibrotMaxPeriod(1000), nullptr, found),
              TMinibrotSearch::Found);
    EXPECT_EQ(found.Period, c.Period);
    EXPECT_EQ(found.MaxIter(), 100 * c.Period);
    // The whole set fills some 7 % of its view; a copy misplaced by a part
    // of its size, or sized wrong by a factor of 2, falls outside these.
    const TPicture p = Picture(found, 48, 36);
    EXPECT_TRUE(p.CentreInside);
    EXPECT_GT(p.InsideShare, 0.035);
    EXPECT_LT(p.InsideShare, 0.14);
}

const TMinibrotCase kMinibrotCases[] = {
    // The disc around the whole set's view finds the set itself.
    {"WholeSet", "-0.75", "0", 3.3, 0, 1},
    {"PeriodThreeIsland", "-1.75", "0.001", 0.01, 0, 3},
    // Centres inside a component, far from its nucleus against the disc:
    // the disc never comes back to 0, the settled cycle tells the period.
    {"InsideTheCardioid", "0.1", "0.2", 1, -30, 1},
    {"InsideTheIsland", "-1.7545", "0.0002", 1, -40, 3},
    // At 1e-14 the centre escapes before any period comes up: the disc
    // grows until it holds a copy.
    {"Seahorse", "-0.743643887037151", "0.131825904205330", 1.4, -48, 998},
    // Around the centre of the flake's view (1.8e-157 wide), a disc of
    // 2^-350 finds a copy of 2^-560: far too small for the disc's
    // precision, its nucleus is found again in more bits.
    {"Flake", kFlakeRe, kFlakeIm, 1, -350, 7884},
};
INSTANTIATE_TEST_SUITE_P(Views, NearestMinibrot, ::testing::ValuesIn(kMinibrotCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(NearestMinibrotSearch, StopsWhenToldAndFindsNothingInNoDisc) {
    TBigFloat cx, cy;
    ASSERT_TRUE(TBigFloat::Parse("-1.75", 64, cx));
    ASSERT_TRUE(TBigFloat::Parse("0.001", 64, cy));
    TMinibrot found;
    TKernelAbort abort;
    abort.Set(true);
    EXPECT_EQ(FindNearestMinibrot(cx, cy, FloatExp(0.01), 1000, &abort, found),
              TMinibrotSearch::Aborted);
    EXPECT_EQ(FindNearestMinibrot(cx, cy, FloatExp(), 1000, nullptr, found),
              TMinibrotSearch::NotFound);
    EXPECT_EQ(FindNearestMinibrot(cx, cy, FloatExp(0.01), 0, nullptr, found),
              TMinibrotSearch::NotFound);
    EXPECT_EQ(found.Period, 0);
}

} // namespace
