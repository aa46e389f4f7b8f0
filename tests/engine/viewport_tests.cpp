// The viewport: every operation's bounds, bit for bit, and the grid that
// our own gestures keep.
#include "perturbation.h"
#include "viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

TViewport Bounds(Extended xmin, Extended xmax, Extended ymin, Extended ymax, int w, int h) {
    return TViewport(TDSView::FromBounds(xmin, xmax, ymin, ymax), w, h);
}

TTypedNumber Typed(const char* text) {
    TTypedNumber n;
    n.Digits = text;
    n.Real = static_cast<double>(std::strtod(text, nullptr));
    n.Exact = false;
    return n;
}

struct TGeometryCase {
    const char* Name;
    std::function<TViewport()> Make;
    Extended XMin, XMax, YMin, YMax;
};

// The classic operations keep the bounds they have always had; the worked
// examples are exact in binary.
const TGeometryCase kGeometry[] = {
    // Fitting to the picture: wider than 5:4 keeps the height, else the width.
    {"FittedWide", [] { return Bounds(-3, 2, -2, 2, 320, 240).Fitted(640, 480); }, -0.5L - 8.0L / 3,
     -0.5L + 8.0L / 3, -2, 2},
    {"FittedSquare", [] { return Bounds(-3, 2, -2, 2, 320, 240).Fitted(400, 400); }, -3, 2, -2.5L,
     2.5L},
    // A left click at the centre with factor 2.
    {"ZoomAtCentre", [] { return Bounds(-2, 2, -1.5L, 1.5L, 640, 480).ZoomedAt(320, 240, 2); }, -1,
     1, -0.75L, 0.75L},
    // ... in the border band: a pan.
    {"CenteredOnBorder", [] { return Bounds(-2, 2, -1.5L, 1.5L, 640, 480).CenteredOn(10, 100); },
     -3.9375L, 0.0625L, -2.375L, 0.625L},
    // A right click at the centre with factor 2.
    {"ZoomOutAtCentre",
     [] { return Bounds(-2, 2, -1.5L, 1.5L, 640, 480).ZoomedAt(320, 240, 0.5L); }, -4, 4, -3, 3},
    // The point at x / W, y / H (not a pixel's point) becomes the centre.
    {"ZoomAtCorner", [] { return Bounds(-2, 2, -1.5L, 1.5L, 640, 480).ZoomedAt(10, 20, 2); },
     -2.9375L, -0.9375L, -2.125L, -0.625L},
    // The recording's lines: the height is the width x 480 / 640.
    {"MandelWidth", [] { return Bounds(-2, 2, -1.5L, 1.5L, 640, 480).WithWidth(Typed("0.5")); },
     -0.25L, 0.25L, -0.1875L, 0.1875L},
    {"MandelCenter",
     [] { return Bounds(-2, 2, -1.5L, 1.5L, 640, 480).WithCenter(Typed("-0.75"), Typed("0.1")); },
     -2.75L, 1.25L, Extended(0.1) - 1.5L, Extended(0.1) + 1.5L},
    // A pan by whole pixels: 3.5 units over 7 intervals a pixel.
    {"Shifted", [] { return Bounds(0, 7, 0, 7, 8, 8).Shifted(2, -1); }, 2, 9, -1, 6},
    // Zoom out by 2 about pixel 2: every new pixel on an old one.
    {"ZoomedAboutOut", [] { return Bounds(0, 7, 0, 7, 8, 8).ZoomedAbout(2, 2, 1, 2); }, -2, 12, -2,
     12},
};

class Geometry : public ::testing::TestWithParam<TGeometryCase> {};

TEST_P(Geometry, BoundsBitForBit) {
    const TGeometryCase& c = GetParam();
    const TDSView v = c.Make().View();
    EXPECT_EQ(v.XMin(), c.XMin);
    EXPECT_EQ(v.XMax(), c.XMax);
    EXPECT_EQ(v.YMin(), c.YMin);
    EXPECT_EQ(v.YMax(), c.YMax);
}

INSTANTIATE_TEST_SUITE_P(Operations, Geometry, ::testing::ValuesIn(kGeometry),
                         [](const auto& info) { return std::string(info.param.Name); });

// Where two viewports' pixels coincide: new pixel `at + k step` is old pixel
// `from + k oldStep`.
struct TGridCase {
    const char* Name;
    TViewport Old;
    std::function<TViewport(const TViewport&)> Move;
    int At, Step, From, OldStep;
};

const TViewport kShallow = Bounds(-0.76L, -0.72L, 0.11L, 0.14L, 560, 420);
// 80-bit bounds, the extended arithmetic's depth.
const TViewport kNarrow(TDSView::FromCenter(TBigFloat(-0.743643887037151),
                                            TBigFloat(0.13182590420533), TBigFloat(3e-14),
                                            TBigFloat(2.25e-14)),
                        560, 420);
// Deep: the perturbation's.
const TViewport kDeep(TDSView::FromCenter(TBigFloat(-0.743643887037151, 200),
                                          TBigFloat(0.13182590420533, 200), TBigFloat(3e-40),
                                          TBigFloat(2.25e-40)),
                      560, 420);

const TGridCase kGrid[] = {
    {"PanShallow", kShallow, [](const TViewport& v) { return v.Shifted(70, -30); }, 0, 1, 70, 1},
    {"PanNarrow", kNarrow, [](const TViewport& v) { return v.Shifted(-70, 60); }, 70, 1, 0, 1},
    {"PanDeep", kDeep, [](const TViewport& v) { return v.Shifted(13, 0); }, 0, 1, 13, 1},
    {"WheelOutShallow", kShallow, [](const TViewport& v) { return v.ZoomedAbout(101, 57, 4, 5); },
     101 % 4, 4, 101 - 101 / 4 * 5, 5},
    {"WheelOutDeep", kDeep, [](const TViewport& v) { return v.ZoomedAbout(300, 200, 4, 5); },
     300 % 4, 4, 300 - 300 / 4 * 5, 5},
    {"TwoNotchesAndAPan", kNarrow,
     [](const TViewport& v) {
         return v.ZoomedAbout(280, 210, 4, 5).ZoomedAbout(280, 210, 4, 5).Shifted(16, 0);
     },
     8, 16, -120, 25},
    {"HalveAboutTheMiddle", kShallow,
     [](const TViewport& v) { return v.ZoomedAbout(280, 210, 1, 2); }, 140, 1, 0, 2},
};

class Grid : public ::testing::TestWithParam<TGridCase> {};

// Each arithmetic takes those pixels' points to the very bits: 80 bits (and
// so their doubles), and the perturbation's differences from a reference.
TEST_P(Grid, PixelsLandOnOldOnesToTheBit) {
    const TGridCase& c = GetParam();
    const TViewport moved = c.Move(c.Old);
    const KernelParams p = moved.Params();
    const KernelParams q = c.Old.Params();
    TPerturbationMap m, n;
    moved.Place(m, c.Old.View().CenterX(), c.Old.View().CenterY());
    c.Old.Place(n, c.Old.View().CenterX(), c.Old.View().CenterY());
    int checked = 0;
    for (int k = 0;; ++k) {
        const int x = c.At + k * c.Step;
        const int i = c.From + k * c.OldStep;
        if (x >= moved.Width() || i >= c.Old.Width()) {
            break;
        }
        if (i < 0) {
            continue;
        }
        ++checked;
        ASSERT_EQ(PixelToCx(p, x), PixelToCx(q, i)) << "pixel " << x << " / old " << i;
        ASSERT_EQ(m.DcX(x).M, n.DcX(i).M) << x;
        ASSERT_EQ(m.DcX(x).E, n.DcX(i).E) << x;
    }
    EXPECT_GT(checked, 10);
}

INSTANTIATE_TEST_SUITE_P(Gestures, Grid, ::testing::ValuesIn(kGrid),
                         [](const auto& info) { return std::string(info.param.Name); });

// The wheel about a still pointer, 100 notches in and 100 out: the point
// under the pointer stays under it (the old zoom rounded its centre to a
// pixel, and drifted by ~1,400 pixels over 30 notches).
TEST(Wheel, AStillPointerKeepsItsPointOver100NotchesInAndOut) {
    // Aimed at the period-3 copy.
    TViewport v = Bounds(-2.5L, 1.5L, -1.5L, 1.5L, 560, 420);
    const int x = 48, y = 211;
    const KernelParams start = v.Params();
    const Extended px = PixelToCx(start, x), py = PixelToCy(start, y);
    for (int i = 0; i < 100; ++i) {
        v = v.ZoomedAbout(x, y, 5, 4);
        const KernelParams p = v.Params();
        const Extended spacing = (v.View().XMax() - v.View().XMin()) / (v.Width() - 1);
        ASSERT_LT(std::fabs(double((PixelToCx(p, x) - px) / spacing)), 1e-3) << "notch " << i;
        ASSERT_LT(std::fabs(double((PixelToCy(p, y) - py) / spacing)), 1e-3) << "notch " << i;
    }
    for (int i = 0; i < 100; ++i) {
        v = v.ZoomedAbout(x, y, 4, 5);
    }
    const KernelParams end = v.Params();
    const Extended spacing = (v.View().XMax() - v.View().XMin()) / (v.Width() - 1);
    EXPECT_LT(std::fabs(double((PixelToCx(end, x) - px) / spacing)), 1e-3);
    EXPECT_LT(std::fabs(double((PixelToCy(end, y) - py) / spacing)), 1e-3);
    EXPECT_NEAR(double(v.View().Width80() / 4), 1, 1e-9);
}

// A centre typed with more digits than 80 bits hold, at a width of 1e-100:
// it is read with the bits the pixel spacing needs, and a view zoomed in
// about it to 1e-300 reads it again with more.
TEST(TypedCentre, StaysTheDecimalTypedAtEveryDepth) {
    const char* x = "-1.999966194450370304184346885063505796755312";
    TTypedNumber cx;
    cx.Digits = x;
    cx.Real = -1.9999661944503703;
    cx.Exact = true;
    TTypedNumber cy;
    cy.Digits = "0";
    TTypedNumber w;
    w.Digits = "1e-100";
    w.Real = 1e-100;
    TViewport v = TViewport(HomeView(640, 480), 640, 480).WithWidth(w).WithCenter(cx, cy);
    for (int depth = 100; depth <= 300; depth += 100) {
        TBigFloat typed;
        ASSERT_TRUE(TBigFloat::Parse(x, 2000, typed));
        // |centre - typed| in pixel spacings, as a base-2 logarithm.
        const FloatExp off = v.View().CenterX().Minus(typed).Abs();
        const double log2Pixels =
            off.IsZero() ? -1e9
                         : off.Log2() - (v.View().Width().ToFloatExp().Log2() - std::log2(639.0));
        EXPECT_LT(log2Pixels, std::log2(1e-6)) << "at 1e-" << depth;
        // Zoom in about the centre by about 1e100, in steps of 2.
        for (int i = 0; i < 333 && depth < 300; ++i) {
            v = v.ZoomedAt(320, 240, 2);
        }
    }
}

} // namespace
