// Pictures after a move: whatever the move keeps of the old picture, every
// kept pixel is the count its point gets in the new view, and the finished
// picture and its figures are those of the same view computed afresh; only
// the work (GuessedCount, IterTotal) shows what was kept.
#include "dsmandel.h"
#include "viewwait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

void Quiet(TDSMandel& view) {
    view.RefreshMode = rmTimer;
    view.IncrementMode = imBitmap;
    view.MaxIterAuto = false;
}

struct TPlace {
    const char* Name;
    Extended Cx, Cy, Width;
    int MaxIter;
    TdsComputeMode Mode; // the arithmetic the view must end up with
    TdsComputeMode Setting;
};

const TPlace kPlaces[] = {
    // Six units wide: the pixel scan.
    {"Scan", -0.5L, 0, 6, 300, cmDouble, cmAuto},
    // The seahorse valley: guessing.
    {"Guessed", -0.743643887037151L, 0.131825904205330L, 0.005L, 1000, cmDouble, cmAuto},
    {"Extended", -0.743643887037151L, 0.131825904205330L, 3e-14L, 3000, cmExtended, cmAuto},
    {"Fixed", -0.5L, 0, 2.5L, 200, cmInteger, cmInteger},
    {"Perturbation", -0.743643887037151L, 0.131825904205330L, 1e-20L, 3000, cmPerturbation, cmAuto},
};

struct TMove {
    const char* Name;
    std::function<void(TDSMandel&)> Do; // leaves a picture under way, or none
    // Our own gestures move on the old grid and keep pixels; the clicks'
    // zooms and pans land between the old pixels.
    bool Keeps;
};

const TMove kMoves[] = {
    {"Pan", [](TDSMandel& v) { v.PanBy(17, -9); }, true},
    {"WheelOut", [](TDSMandel& v) { v.ZoomAbout(53, 71, 4, 5); }, true},
    {"HalveAboutTheMiddle", [](TDSMandel& v) { v.ZoomAbout(80, 60, 1, 2); }, true},
    {"WheelIn", [](TDSMandel& v) { v.ZoomAbout(53, 71, 5, 4); }, false},
    {"Band", [](TDSMandel& v) { v.MoveTo(v.Viewport().CentredAt(40.5, 30, 3)); }, false},
    {"RightClick", [](TDSMandel& v) { v.BoxMouseUp(Qt::RightButton, {}, 70, 50); }, false},
    {"BorderClick", [](TDSMandel& v) { v.BoxMouseUp(Qt::LeftButton, {}, 3, 60); }, false},
    {"ScriptCenter", [](TDSMandel& v) { v.ExecuteScriptLine(QStringLiteral("Center(90 40)")); },
     false},
};

struct TKeepCase {
    TPlace Place;
    TMove Move;
};

std::vector<TKeepCase> AllCases() {
    std::vector<TKeepCase> cases;
    for (const TPlace& p : kPlaces) {
        for (const TMove& m : kMoves) {
            cases.push_back({p, m});
        }
    }
    return cases;
}

struct TFigures {
    QImage Image;
    KernelCounters Counters;
    int32_t Guessed = 0;
};

TFigures FiguresOf(const TDSMandel& view) {
    return {view.Image.copy(), *view.Statistic, view.Statistic->GuessedCount};
}

class AfterAMove : public ::testing::TestWithParam<TKeepCase> {};

TEST_P(AfterAMove, KeptPixelsAreTheirPointsCountsAndThePictureIsFresh) {
    const TPlace& place = GetParam().Place;
    TDSMandel view;
    Quiet(view);
    view.SetThreadCount(2);
    view.SetBounds(0, 0, 160, 120);
    // 80-bit bounds where they hold the view, else a deep one.
    const TBigFloat width = TBigFloat::FromExtended(place.Width);
    view.SetView(TDSView::FromCenter(TBigFloat::FromExtended(place.Cx, 200),
                                     TBigFloat::FromExtended(place.Cy, 200), width,
                                     width.Times(0.75)));
    view.SetPalette(psChromatic64_Soft);
    view.SetMaxIter(place.MaxIter);
    view.ComputeMode = place.Setting;
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    ASSERT_EQ(view.ActiveComputeMode, place.Mode);

    GetParam().Move.Do(view);
    if (view.Mode() == mbIdle) {
        view.Recompute();
    }
    ASSERT_TRUE(WaitFinished(view));
    ASSERT_EQ(view.ActiveComputeMode, place.Mode);
    const TFigures moved = FiguresOf(view);

    // The oracle of the pixels that were iterated (or kept): each point
    // iterated on its own, in the arithmetic of the view.
    if (place.Mode != cmPerturbation) {
        const KernelParams p = view.CurrentParams();
        const TPictureData& data = view.PictureData();
        int wrong = 0;
        for (int y = 0; y < view.ImageHeight; ++y) {
            for (int x = 0; x < view.ImageWidth; ++x) {
                if (data.Source[data.At(x, y)] != TPictureData::Iterated) {
                    continue;
                }
                KernelCounters s;
                ComputeWithMode(place.Mode, p, x, y, s);
                const int32_t count = s.OutsideCount ? s.LastEscapeIter
                                      : s.LoopCount  ? kIterationsLooped
                                                     : kIterationsExhausted;
                wrong += data.Count[data.At(x, y)] != count;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // The same view again, from nothing (the same reference where it is a
    // perturbation's).
    view.Reset();
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    const TFigures fresh = FiguresOf(view);
    EXPECT_EQ(moved.Image, fresh.Image);
    EXPECT_EQ(moved.Counters.OutsideCount, fresh.Counters.OutsideCount);
    EXPECT_EQ(moved.Counters.LoopCount, fresh.Counters.LoopCount);
    EXPECT_EQ(moved.Counters.HighIterCount, fresh.Counters.HighIterCount);
    EXPECT_EQ(moved.Counters.MinIteration, fresh.Counters.MinIteration);
    EXPECT_EQ(moved.Counters.MaxIteration, fresh.Counters.MaxIteration);
    EXPECT_EQ(moved.Counters.IterSum, fresh.Counters.IterSum);
    const int32_t kept = moved.Guessed - fresh.Guessed;
    EXPECT_GE(kept, 0);
    // (A deep picture is mostly blocks filled from their outlines: only
    // outline pixels can be kept, and a zoom out's lattice may miss them.)
    if (GetParam().Move.Keeps &&
        (place.Mode != cmPerturbation || std::string(GetParam().Move.Name) == "Pan")) {
        EXPECT_GT(kept, 0) << "a move on the grid kept nothing";
        EXPECT_LT(moved.Counters.IterTotal, fresh.Counters.IterTotal);
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, AfterAMove, ::testing::ValuesIn(AllCases()), [](const auto& info) {
    return std::string(info.param.Place.Name) + "_" + info.param.Move.Name;
});

// A pan of the scanned whole set keeps every pixel that stays in sight.
TEST(KeptPixels, APanKeepsEveryPixelInSight) {
    TDSMandel view;
    Quiet(view);
    SetView(view, 160, 120, -0.5L, 0, 6);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    view.PanBy(-30, 20);
    view.Recompute();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Statistic->GuessedCount, (160 - 30) * (120 - 20));
}

// A viewport held from an earlier picture comes back at once: its picture
// is shown before anything is computed, and the picture then computed takes
// every pixel it iterated.
TEST(KeptPixels, AHeldPictureComesBackAtOnce) {
    TDSMandel view;
    Quiet(view);
    view.SetHeldPictures(4);
    SetView(view, 160, 120, -0.743643887037151L, 0.131825904205330L, 0.005L);
    view.SetMaxIter(1000);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    const TViewport first = view.Viewport();
    const TFigures before = FiguresOf(view);
    view.ZoomAbout(30, 30, 2, 1);
    view.Recompute();
    ASSERT_TRUE(WaitFinished(view));
    view.SetViewport(first);
    EXPECT_EQ(view.Image, before.Image) << "not shown at once";
    view.Recompute();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Image, before.Image);
    EXPECT_EQ(view.Statistic->OutsideCount, before.Counters.OutsideCount);
    EXPECT_EQ(view.Statistic->IterSum, before.Counters.IterSum);
    EXPECT_EQ(view.Statistic->IterTotal, 0) << "a pixel was computed again";
}

// The frames of the zoom out to the border keep the shrunk reference as it
// is (an approximation, for speed), and their figures count the kept
// pixels as the reference counted them.
TEST(KeptPixels, BorderFramesCountTheirShrunkReference) {
    TDSMandel view;
    Quiet(view);
    view.SetThreadCount(2);
    SetView(view, 160, 120, -0.743643887037151L, 0.131825904205330L, 0.02L);
    view.SetMaxIter(500);
    std::vector<KernelCounters> frames;
    std::vector<TViewport> viewports;
    QObject::connect(&view, &TDSMandel::OnFinish, [&] {
        frames.push_back(*view.Statistic);
        viewports.push_back(view.Viewport());
    });
    view.ZoomMode = zmToBorder;
    view.SetZoomDirection(zdOut);
    view.ZoomAtCenter();
    while (frames.size() < 4 && WaitFinished(view)) {
    }
    view.Cancel();
    ASSERT_GE(frames.size(), 4u);
    // Frame 3 kept the reference's middle: its figures are near those of
    // its view computed afresh.
    TDSMandel fresh;
    Quiet(fresh);
    fresh.SetBounds(0, 0, 160, 120);
    fresh.SetViewport(viewports[2]);
    fresh.SetMaxIter(500);
    fresh.Start();
    ASSERT_TRUE(WaitFinished(fresh));
    EXPECT_NEAR(frames[2].OutsideCount, fresh.Statistic->OutsideCount, 160 * 120 / 50);
    EXPECT_NEAR(double(frames[2].IterSum), double(fresh.Statistic->IterSum),
                double(fresh.Statistic->IterSum) / 20);
}

} // namespace
