// Views deeper than the 80-bit bounds hold: zooms, the automatic mode, the
// reference orbit's reuse and stops, and the figures at any depth.
#include "dsmandel.h"
#include "viewwait.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TBigFloat Big(const char* text, long bits = 256) {
    TBigFloat v;
    EXPECT_TRUE(TBigFloat::Parse(text, bits, v)) << text;
    return v;
}

// |a - b| / scale
double Apart(const TBigFloat& a, const TBigFloat& b, const TBigFloat& scale) {
    const FloatExp d = a.Minus(b).Abs();
    return std::exp2(d.Log2() - scale.ToFloatExp().Log2());
}

class DeepView : public ::testing::Test {
protected:
    TDSMandel view;
    void SetUp() override {
        view.MaxIterAuto = false;
        view.SetBounds(0, 0, 32, 24);
        view.SetView(TDSView::FromBounds(-0.75L - 2, -0.75L + 2, -1.5L, 1.5L));
        view.SetZoomDirection(zdIn);
    }
};

// Zooms at a pixel keep working past the 80-bit bounds and come back to
// them: the centre keeps every offset however small against itself.
TEST_F(DeepView, ClicksGoDeepAndComeBack) {
    const TDSView start = view.View();
    int deepAt = -1;
    for (int i = 0; i < 24; ++i) {
        const TDSView before = view.View();
        // Off the centre, so that each zoom moves the centre by a quarter
        // of the width: below 2^-64 of it the 80-bit value would lose that.
        view.ZoomAt(24, 12, 32);
        const TDSView& after = view.View();
        EXPECT_LT(Apart(after.Width().Times(32), before.Width(), before.Width()), 1e-15);
        EXPECT_LT(Apart(after.CenterX(),
                        before.CenterX().Plus(before.Width().Times(0.25).ToFloatExp()),
                        after.Width()),
                  1e-6)
            << "zoom " << i;
        if (deepAt < 0 && after.Deep()) {
            deepAt = i;
        }
    }
    ASSERT_GE(deepAt, 0);
    EXPECT_LT(deepAt, 12) << "the 80-bit bounds hold about 1e-14 of a unit";
    EXPECT_LT(view.View().Width().ToFloatExp().Log2(), -110);
    view.SetZoomDirection(zdOut);
    for (int i = 0; i < 24; ++i) {
        view.ZoomAt(16, 12, 32);
    }
    EXPECT_FALSE(view.View().Deep());
    EXPECT_NEAR(double(view.View().Width80()), double(start.Width80()), 1e-12);
}

TEST_F(DeepView, AutoChoosesPerturbationWhereTheBoundsNoLongerHold) {
    const struct {
        const char* width;
        TdsComputeMode mode;
    } cases[] = {{"1e-3", cmDouble},
                 {"1e-14", cmExtended},
                 {"1e-17", cmPerturbation},
                 {"1e-300", cmPerturbation},
                 {"1e-5000", cmPerturbation}};
    view.ComputeMode = cmAuto;
    for (const auto& c : cases) {
        const TBigFloat w = Big(c.width, 64);
        view.SetView(TDSView::FromCenter(Big("-0.743643887037151"), Big("0.131825904205330"), w,
                                         w.Times(0.75)));
        EXPECT_EQ(view.AutoComputeMode(), c.mode) << c.width;
    }
}

// The figures of the read-outs stay finite and meaningful at any depth.
TEST_F(DeepView, FiguresAtAnyDepth) {
    const TBigFloat w = Big("2e-5000", 64);
    view.SetView(TDSView::FromCenter(Big("-1.5"), Big("0"), w, w.Times(0.75)));
    EXPECT_EQ(view.Statistic->ZoomLevel(), INT64_MAX);
    EXPECT_NEAR(view.Statistic->ZoomLevelLog10(), 5000 - std::log10(2.0), 1e-9);
    const int32_t frames = view.Statistic->FrameCountToBorder();
    // log(8 * 1.01 / 2e-5000) / log(1.01)
    EXPECT_NEAR(frames, (std::log(8 * 1.01 / 2) + 5000 * std::log(10)) / std::log(1.01), 2);
}

// The reference computed for one picture serves the zooms at its centre and
// goes when it can no longer serve.
TEST_F(DeepView, ReferenceServesZoomsAtTheCentre) {
    view.ComputeMode = cmAuto;
    view.SetMaxIter(2000);
    const TBigFloat w = Big("1e-40", 64);
    // Inside the set: the orbit runs to the limit, so a longer limit needs
    // a longer one (an orbit that escapes serves any limit).
    view.SetView(TDSView::FromCenter(Big("-0.1"), Big("0.1"), w, w.Times(0.75)));
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    const std::shared_ptr<TReferenceJob> first = view.Reference();
    ASSERT_TRUE(first);
    EXPECT_GT(first->MemoryBytes(), 0u);
    view.ZoomAtCenter();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Reference(), first) << "a zoom in at the centre keeps the reference";
    view.SetZoomDirection(zdOut);
    view.ZoomAtCenter();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Reference(), first) << "so does a zoom out";
    view.SetMaxIter(4000);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_NE(view.Reference(), first) << "a longer limit needs a longer orbit";
}

// A click into a deep view shows the enlarged old picture at once and
// computes the new one against the same reference: the clicked point lies
// within its reach and the spare bits hold the finer spacing.
TEST_F(DeepView, AClickShowsThePreviewAndKeepsTheReference) {
    view.ComputeMode = cmAuto;
    view.SetMaxIter(2000);
    const TBigFloat w = Big("1e-40", 64);
    view.SetView(TDSView::FromCenter(Big("-0.7436438870371587"), Big("0.1318259043091895"), w,
                                     w.Times(0.75)));
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    const std::shared_ptr<TReferenceJob> first = view.Reference();
    ASSERT_TRUE(first);
    const QImage old = view.Image.copy();
    view.BoxMouseUp(Qt::LeftButton, {}, 24, 12);
    view.Stop();
    EXPECT_FALSE(view.ImageComplete);
    // The preview: the old picture enlarged twice about the clicked pixel.
    int same = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int ox = 24 + (x - 16) / 2, oy = 12 + (y - 12) / 2;
            same += ox >= 0 && ox < 32 && oy >= 0 && oy < 24 &&
                    view.Image.pixel(x, y) == old.pixel(ox, oy);
        }
    }
    EXPECT_GT(same, 32 * 24 * 3 / 4);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Reference(), first);
    EXPECT_GT(view.Statistic->OutsideCount, 0);
}

// A stop while the first worker computes the reference ends it at once; the
// aborted orbit holds nothing, and the next start computes the picture.
TEST_F(DeepView, StopDuringTheReference) {
    view.ComputeMode = cmAuto;
    // Inside the main cardioid: the orbit never escapes and runs its whole
    // length, far longer than this test waits.
    view.SetMaxIter(50000000);
    const TBigFloat w = Big("1e-900", 64);
    view.SetView(TDSView::FromCenter(Big("-0.1", 3200), Big("0.1", 3200), w, w.Times(0.75)));
    view.Start();
    Spin(100);
    view.Stop();
    EXPECT_EQ(view.Mode(), mbIdle);
    ASSERT_TRUE(view.Reference());
    EXPECT_EQ(view.Reference()->MemoryBytes(), 0u);
    view.SetMaxIter(300);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Statistic->OutsideCount, 0) << "every point of the view is inside";
    EXPECT_EQ(view.Statistic->InsideCount(), 32 * 24);
}

} // namespace
