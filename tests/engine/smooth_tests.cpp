// Smooth colouring: the continuous escape value beside the counts, and the
// pictures it paints. Without it every picture stays as it has always been.
#include "dsmandel.h"
#include "kernels.h"
#include "palette.h"
#include "perturbation.h"
#include "referenceorbit.h"
#include "viewwait.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <string>

namespace {

struct GoldenCase {
    const char* Name;
    int W, H;
    Extended Cx, Cy, Width;
    int MaxIter;
    TdsComputeMode Mode;
    int Palette;
    // MD5 of the picture's pixels (ARGB32, rows top down) as computed before
    // smooth colouring existed.
    const char* Md5;
};

std::ostream& operator<<(std::ostream& os, const GoldenCase& c) {
    return os << c.Name;
}

// Hashes only width*4 bytes of each scan line, so any padding Qt keeps at the end of a row never
// enters the digest. This assumes a 32-bit pixel format. The result is lower-case hex so it can be
// compared with the literal strings in kGolden.
QByteArray PixelsMd5(const QImage& image) {
    QCryptographicHash h(QCryptographicHash::Md5);
    for (int y = 0; y < image.height(); ++y) {
        h.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)),
                                 image.width() * 4));
    }
    return h.result().toHex();
}

// Each step sets the view before Start, and the image is deep-copied because the same view is
// rendered again in SmoothOnThenOffGivesTheSamePicture. A WaitFinished failure is only recorded,
// so the image is still returned and its hash compared.
QImage Render(const GoldenCase& c, TDSMandel& view) {
    view.ComputeMode = c.Mode;
    view.MaxIterAuto = false;
    view.SetPalette(c.Palette);
    SetView(view, c.W, c.H, c.Cx, c.Cy, c.Width);
    view.SetMaxIter(c.MaxIter);
    view.Start();
    EXPECT_TRUE(WaitFinished(view));
    return view.Image.copy();
}

class SmoothOffGolden : public ::testing::TestWithParam<GoldenCase> {};

// Counts the different ARGB values in the picture. It reads each row as QRgb, so it assumes 32
// bits per pixel, like PixelsMd5.
int DistinctColours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        colours.insert(row, row + image.width());
    }
    return static_cast<int>(colours.size());
}

TEST_P(SmoothOffGolden, PictureIsTheOneBeforeSmoothColouring) {
    const GoldenCase& c = GetParam();
    TDSMandel view;
    const QImage picture = Render(c, view);
    // The colour count guards against a nearly uniform picture, so that a matching hash proves
    // more than an empty render.
    EXPECT_GT(DistinctColours(picture), 8);
    EXPECT_EQ(PixelsMd5(picture), QByteArray(c.Md5));
}

// One view object goes through both renders. Enabling smooth colouring must change the hash, and
// default settings must then restore it exactly, so no smooth state may linger in the view between
// Starts.
TEST_P(SmoothOffGolden, SmoothOnThenOffGivesTheSamePicture) {
    const GoldenCase& c = GetParam();
    TDSMandel view;
    view.SetSmoothColouring({true, 3.5, 0.25});
    const QImage smooth = Render(c, view);
    EXPECT_NE(PixelsMd5(smooth), QByteArray(c.Md5));
    view.SetSmoothColouring({});
    EXPECT_EQ(PixelsMd5(Render(c, view)), QByteArray(c.Md5));
}

const GoldenCase kGolden[] = {
    {"WholeSetScanDouble", 96, 72, -0.5L, 0, 16.0L / 3, 255, cmDouble, psDefault,
     "bb49b7e3607e6bcfa6b823f3ceb61ace"},
    {"WholeSetScanInteger", 96, 72, -0.5L, 0, 16.0L / 3, 255, cmInteger, psChromatic36_Soft,
     "44b7f0ae3b1615fd7b4c4d62e4eecf33"},
    {"SeahorseGuessDouble", 120, 90, -0.7436L, 0.1318L, 0.01L, 500, cmDouble, psDeepBlue,
     "6252499420ffd16e2a117921a7ecabed"},
    {"SeahorseGuessExtended", 80, 60, -0.7436L, 0.1318L, 0.01L, 300, cmExtended, psChromatic16,
     "5d1cf2570e72895196d08fd760cda54b"},
    {"ElephantGuessInteger", 100, 80, 0.28L, 0.008L, 0.05L, 400, cmInteger, psGrey64,
     "b476569115aa7ea34c106a6ba13971e0"},
};
INSTANTIATE_TEST_SUITE_P(Pictures, SmoothOffGolden, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- the continuous value against the counts ---

struct ModeCase {
    const char* Name;
    TdsComputeMode Mode;
};

class ContinuousEscapeTest : public ::testing::TestWithParam<ModeCase> {
protected:
    // HighIterThreshold equals maxIter, and ColorCount and any other fields keep the KernelParams
    // defaults; only the escape counts matter here.
    static KernelParams Grid(Extended xmin, Extended xmax, Extended ymin, Extended ymax, int w,
                             int h, int maxIter) {
        KernelParams p;
        p.XMin = xmin;
        p.XMax = xmax;
        p.YMin = ymin;
        p.YMax = ymax;
        p.ImageWidth = w;
        p.ImageHeight = h;
        p.MaxIter = maxIter;
        p.HighIterThreshold = maxIter;
        return p;
    }
    // The count of a pixel, 0 when it did not escape.
    static int Count(TdsComputeMode mode, const KernelParams& p, int x, int y) {
        // Fresh counters for each pixel, so a nonzero OutsideCount can only come from this pixel,
        // and LastEscapeIter is then its own count.
        KernelCounters s;
        ComputeWithMode(mode, p, x, y, s);
        return s.OutsideCount != 0 ? s.LastEscapeIter : 0;
    }
};

// Every escaped pixel of the 161 by 121 grid must have its value in [n-1, n+2). The statistics
// gather d = nu - n: how many fall in [-0.5, 1.5), their mean and their variance.
TEST_P(ContinuousEscapeTest, StaysWithinACountOfItsCount) {
    const TdsComputeMode mode = GetParam().Mode;
    const KernelParams p = Grid(-2.5L, 1.5L, -1.5L, 1.5L, 161, 121, 300);
    int escaped = 0;
    int near = 0;
    double sum = 0, sum2 = 0;
    for (int y = 0; y < p.ImageHeight; ++y) {
        for (int x = 0; x < p.ImageWidth; ++x) {
            const int n = Count(mode, p, x, y);
            if (n == 0) {
                continue;
            }
            const double nu = ContinuousEscape(mode, p, x, y, n);
            ASSERT_GE(nu, n - 1) << "pixel " << x << "," << y;
            ASSERT_LT(nu, n + 2) << "pixel " << x << "," << y;
            const double d = nu - n;
            escaped += 1;
            near += d >= -0.5 && d < 1.5;
            sum += d;
            sum2 += d * d;
        }
    }
    // At least 1000 of the 19481 pixels must escape for the statistics to mean anything.
    ASSERT_GT(escaped, 1000);
    // The fixed-point escape radius (|z|^2 >= 2) is too small for the orbit
    // to square cleanly at once: its values scatter more.
    EXPECT_GT(near, escaped * (mode == cmInteger ? 80 : 95) / 100);
    // Spread over the count, not a constant offset from it.
    const double mean = sum / escaped;
    EXPECT_GT(mean, 0.0);
    EXPECT_LT(mean, 1.0);
    // The variance is E[d^2] minus the squared mean. Above 0.02 the values vary with the pixel
    // instead of sitting at a fixed distance from the count.
    EXPECT_GT(sum2 / escaped - mean * mean, 0.02);
}

TEST_P(ContinuousEscapeTest, HasNoStepWhereTheCountChanges) {
    // Along a fine line towards the set the counts rise one by one; the
    // continuous value must rise smoothly across each change.
    const TdsComputeMode mode = GetParam().Mode;
    const int w = 4001;
    // Two columns but 4001 rows, with the real span only 1e-9 wide, so column 0 is effectively a
    // vertical line of 4001 points. Only y moves from one sample to the next.
    const KernelParams p = Grid(-0.75L, -0.75L + 1e-9L, 0.2L, 1.2L, 2, w, 2000);
    int changes = 0;
    double previous = -1;
    int previousCount = 0;
    double worst = 0;
    for (int y = 0; y < w; ++y) {
        const int n = Count(mode, p, 0, y);
        // Every sample on the line must escape within 2000 iterations, or there would be no value
        // to compare.
        ASSERT_GT(n, 0) << "row " << y;
        const double nu = ContinuousEscape(mode, p, 0, y, n);
        // previous starts at -1, so the first row only sets the baseline and no jump is measured
        // from it.
        if (previous >= 0) {
            worst = std::max(worst, std::fabs(nu - previous));
            changes += n != previousCount;
        }
        previous = nu;
        previousCount = n;
    }
    EXPECT_GT(changes, 10);
    // The biggest jump between neighbouring rows must stay small even though the count changes
    // more than ten times along the line. The fixed-point mode gets the looser bound.
    EXPECT_LT(worst, GetParam().Mode == cmInteger ? 0.25 : 0.05);
}

TEST(ContinuousEscape, KnownPoints) {
    KernelParams p;
    p.XMin = 1;
    p.XMax = 2;
    p.YMin = 0;
    p.YMax = 1;
    // c = 1: z = 1, 2 (|z|^2 = 4: escape at 2), 5, 26, 677, ...
    // nu = 5 + 1 - log2(ln(677^2) / ln 4).
    const double expected = 6 - std::log2(std::log(677.0 * 677.0) / std::log(4.0));
    // Worked: ln(677^2) = 13.036 and ln 4 = 1.386, giving 9.403; log2 of that is 3.233, so nu =
    // 2.767, which lies in [n-1, n+2) = [1, 4) for the count n = 2. Double and extended must agree
    // within 1e-12.
    EXPECT_NEAR(ContinuousEscape(cmDouble, p, 0, 0, 2), expected, 1e-12);
    EXPECT_NEAR(ContinuousEscape(cmExtended, p, 0, 0, 2), expected, 1e-12);
    // Not escaped: no value.
    EXPECT_LT(ContinuousEscape(cmDouble, p, 0, 0, 0), 0);
}

const ModeCase kModes[] = {{"Integer", cmInteger}, {"Double", cmDouble}, {"Extended", cmExtended}};
INSTANTIATE_TEST_SUITE_P(Modes, ContinuousEscapeTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- colours along the palette ---

struct BlendCase {
    const char* Name;
    int Palette;
    double Nu, Offset, Density;
    // The expected colour from the palette's own entries: entry a blended a
    // fraction t towards entry b.
    int A, B;
    double T;
};

class SmoothColourTest : public ::testing::TestWithParam<BlendCase> {};

// The palette is built for 255 colours and its real entry count is passed on to SmoothColour. With
// T = 0 the result must equal entry A exactly, so a zero-fraction blend adds no rounding.
TEST_P(SmoothColourTest, BlendsTheEntriesItFallsBetween) {
    const BlendCase& c = GetParam();
    TColorTable table{};
    const int count = BuildPalette(c.Palette, table, 255);
    const QRgb got = SmoothColour(table, count, c.Nu, {true, c.Offset, c.Density});
    const QRgb a = table[size_t(c.A)];
    const QRgb b = table[size_t(c.B)];
    EXPECT_EQ(got, BlendColour(a, b, c.T));
    if (c.T == 0) {
        EXPECT_EQ(got, a);
    }
}

// Worked from these cases: 37 mod 16 = 5 gives entries 6 and 7. 2 + 3.75 = 5.75 gives 6 to 7 at
// 0.75. 1 - 3 = -2 wraps to 14, giving 15 and 16. 9 * 0.5 = 4.5 gives 5 to 6 at 0.5. 10.25 * 4 =
// 41 gives 42 and 43. Entry 0 is never blended into; after the last entry the blend wraps to entry
// 1.
const BlendCase kBlends[] = {
    // A whole value has exactly the colour of its count: (n mod N) + 1.
    {"WholeIsTheCountsColour", psDefault, 7, 0, 1, 8, 9, 0},
    {"WholeWrapsLikeCounts", psChromatic16, 37, 0, 1, 6, 7, 0},
    {"HalfWay", psChromatic36_Sharp, 10.5, 0, 1, 11, 12, 0.5},
    {"LastEntryBlendsIntoTheFirst", psChromatic16, 15.25, 0, 1, 16, 1, 0.25},
    {"OffsetShifts", psChromatic16, 2, 3.75, 1, 6, 7, 0.75},
    {"NegativeOffsetWrapsBack", psChromatic16, 1, -3, 1, 15, 16, 0},
    {"DensitySpreads", psChromatic36_Soft, 9, 0, 0.5, 5, 6, 0.5},
    {"DensityPacks", psDeepBlue64, 10.25, 0, 4, 42, 43, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, SmoothColourTest, ::testing::ValuesIn(kBlends),
                         [](const auto& info) { return std::string(info.param.Name); });

// A negative value marks a point that did not escape. It must get entry 0 whatever the offset and
// density are, and that entry must be fully opaque.
TEST(SmoothColour, InsideIsEntryZero) {
    TColorTable table{};
    const int count = BuildPalette(psGrey, table, 255);
    EXPECT_EQ(SmoothColour(table, count, -1, {true, 5, 2}), table[0]);
    EXPECT_EQ(qAlpha(table[0]), 255);
}

// --- the view's smooth pictures ---

struct ViewCase {
    const char* Name;
    Extended Cx, Cy, Width;
    TdsComputeMode Mode;
};

class SmoothPicture : public ::testing::TestWithParam<ViewCase> {};

// The picture is rendered with three threads. Each pixel is then recomputed on its own with the
// view's final parameters. A pixel that did not escape must be entry 0, and an escaped one must
// have exactly the SmoothColour of its continuous value.
TEST_P(SmoothPicture, EveryEscapedPixelHasItsOwnContinuousColour) {
    const ViewCase& c = GetParam();
    TDSMandel view;
    view.SetThreadCount(3);
    view.ComputeMode = c.Mode;
    view.MaxIterAuto = false;
    view.SetPalette(psChromatic36_Soft);
    const TSmoothColouring smooth{true, 1.5, 0.75};
    view.SetSmoothColouring(smooth);
    SetView(view, 90, 70, c.Cx, c.Cy, c.Width);
    view.SetMaxIter(400);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    const KernelParams p = view.CurrentParams();
    int escaped = 0;
    for (int y = 0; y < p.ImageHeight; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(view.Image.constScanLine(y));
        for (int x = 0; x < p.ImageWidth; ++x) {
            KernelCounters s;
            ComputeWithMode(c.Mode, p, x, y, s);
            if (s.OutsideCount == 0) {
                ASSERT_EQ(row[x], view.ColorTable[0]) << x << "," << y;
                continue;
            }
            // Only the views narrower than 5 may have guessed inside blocks. In the width-6 views
            // every escaped pixel is checked.
            if (row[x] == view.ColorTable[0] && c.Width < 5) {
                // A block the guessing took as inside.
                continue;
            }
            escaped += 1;
            const double nu = ContinuousEscape(c.Mode, p, x, y, s.LastEscapeIter);
            ASSERT_EQ(row[x], SmoothColour(view.ColorTable, view.ColorCount, nu, smooth))
                << x << "," << y;
        }
    }
    // At least 500 of the 6300 pixels must actually be checked, or the test would pass on an
    // almost empty comparison.
    EXPECT_GT(escaped, 500);
}

const ViewCase kViews[] = {
    {"ScanDouble", -0.5L, 0, 6, cmDouble},
    {"ScanInteger", -0.5L, 0, 6, cmInteger},
    {"GuessDouble", -0.7436L, 0.1318L, 0.02L, cmDouble},
    {"GuessExtended", -0.7436L, 0.1318L, 0.02L, cmExtended},
    {"GuessInteger", 0.28L, 0.008L, 0.05L, cmInteger},
};
INSTANTIATE_TEST_SUITE_P(Views, SmoothPicture, ::testing::ValuesIn(kViews),
                         [](const auto& info) { return std::string(info.param.Name); });

// Perturbation takes its continuous values from z at the escape: where its
// count is the double kernel's, so is the value, and the smooth picture is
// not the picture of counts.
TEST(SmoothPerturbation, ValuesAreTheDoubleKernels) {
    TDSMandel view;
    view.ComputeMode = cmDouble;
    view.MaxIterAuto = false;
    SetView(view, 64, 48, -0.7436L, 0.1318L, 0.02L);
    view.SetMaxIter(300);
    const KernelParams p = view.CurrentParams();
    TBigFloat cx, cy;
    // The reference orbit is taken at the same centre given to SetView, at 128 bits, and must run
    // to the full MaxIter for every pixel to be served.
    ASSERT_TRUE(TBigFloat::Parse("-0.7436", 128, cx));
    ASSERT_TRUE(TBigFloat::Parse("0.1318", 128, cy));
    TReferenceOrbit ref;
    ASSERT_EQ(ref.Compute(cx, cy, 128, p.MaxIter), TReferenceOrbit::rfComplete);
    std::vector<int> xs, ys;
    for (int y = 0; y < p.ImageHeight; ++y) {
        for (int x = 0; x < p.ImageWidth; ++x) {
            xs.push_back(x);
            ys.push_back(y);
        }
    }
    const int n = static_cast<int>(xs.size());
    // Pixel (x, y) at the kernels' own point of the plane.
    TPerturbationMap map;
    // The offset is pixel 0's plane point minus the reference, and the step is the gap between
    // pixels 0 and 1. Both come from PixelToCx and PixelToCy, so every pixel lands on the double
    // kernel's own point.
    map.OffsetX = FloatExp(double(PixelToCx(p, 0)) - cx.ToDouble());
    map.OffsetY = FloatExp(double(PixelToCy(p, 0)) - cy.ToDouble());
    map.StepX = FloatExp(double(PixelToCx(p, 1) - PixelToCx(p, 0)));
    map.StepY = FloatExp(double(PixelToCy(p, 1) - PixelToCy(p, 0)));
    std::vector<uint8_t> out(xs.size());
    std::vector<int32_t> counts(xs.size());
    std::vector<double> continuous(xs.size());
    KernelCounters s;
    ASSERT_TRUE(PerturbationBatch(ref, map, p, xs.data(), ys.data(), n, out.data(), counts.data(),
                                  s, nullptr, {}, continuous.data()));
    int same = 0, compared = 0, fractional = 0;
    for (int i = 0; i < n; ++i) {
        KernelCounters k;
        ComputeWithMode(cmDouble, p, xs[i], ys[i], k);
        // A count of 0 means no escape, and its continuous value must then be -1.
        if (counts[i] == 0) {
            EXPECT_EQ(continuous[i], -1);
            continue;
        }
        // Only pixels where perturbation and the double kernel agree on the count are compared,
        // because the value follows from z at that count.
        if (k.OutsideCount == 0 || k.LastEscapeIter != counts[i]) {
            continue;
        }
        compared += 1;
        const double nu = ContinuousEscape(cmDouble, p, xs[i], ys[i], counts[i]);
        same += std::fabs(continuous[i] - nu) < 1e-6;
        fractional += continuous[i] != std::floor(continuous[i]);
    }
    // At least half the pixels must be compared, 99 percent of them must agree within 1e-6, and
    // more than half must be non-integral, so the values are not just the counts.
    EXPECT_GT(compared, n / 2);
    EXPECT_GE(same * 100, compared * 99) << same << " of " << compared;
    EXPECT_GT(fractional * 2, compared);
}

} // namespace
