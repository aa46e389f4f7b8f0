#include "dsmandel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <vector>

namespace {

class View : public ::testing::Test {
protected:
    TDSMandel view;
    std::vector<std::string> events;
    void Record() {
        QObject::connect(&view, &TDSMandel::OnStart, [this] { events.push_back("start"); });
        QObject::connect(&view, &TDSMandel::OnStop, [this] { events.push_back("stop"); });
        QObject::connect(&view, &TDSMandel::OnReset, [this] { events.push_back("reset"); });
        QObject::connect(&view, &TDSMandel::OnResize, [this] { events.push_back("resize"); });
        QObject::connect(&view, &TDSMandel::OnChangeZoom, [this] { events.push_back("zoom"); });
    }
};

TEST_F(View, ConstructionDefaults) {
    EXPECT_EQ(view.ImageWidth, 320);
    EXPECT_EQ(view.ImageHeight, 240);
    EXPECT_EQ(view.PointCount, 320 * 240);
    EXPECT_EQ(view.View().XMin(), -0.5L - 8.0L / 3);
    EXPECT_EQ(view.View().XMax(), -0.5L + 8.0L / 3);
    EXPECT_EQ(view.View().YMin(), -2);
    EXPECT_EQ(view.View().YMax(), 2);
    EXPECT_EQ(view.MaxIter(), 255);
    EXPECT_EQ(view.HighIterThreshold, 216);
    EXPECT_TRUE(view.MaxIterAuto);
    EXPECT_EQ(view.ComputeMode, cmAuto);
    EXPECT_EQ(view.Palette(), psDefault);
    EXPECT_EQ(view.ColorCount, 255);
    EXPECT_EQ(view.ZoomMode, zmNormal);
    EXPECT_EQ(view.ZoomFactor(), zf_2);
    EXPECT_EQ(view.ZoomFactorValue, 2);
    EXPECT_EQ(view.ZoomDirection, zdIn);
    EXPECT_EQ(view.ZoomProgress(), -1);
    EXPECT_EQ(view.ZoomProgressiveRatio, 1.01);
    EXPECT_EQ(view.Mode(), mbIdle);
    EXPECT_EQ(view.RefreshInterval(), 500);
    EXPECT_EQ(view.RefreshMode, rmIncremental);
    EXPECT_EQ(view.IncrementMode, imLine);
    EXPECT_EQ(view.AviBitrate, 25);
    EXPECT_EQ(view.BorderFramePeriod, 25);
    EXPECT_EQ(view.BorderZoomRatio, 1.01);
    EXPECT_EQ(view.KeptRect, TRect{});
    EXPECT_FALSE(view.ImageComplete);
    EXPECT_EQ(view.Image.size(), QSize(320, 240));
    EXPECT_EQ(view.Image.format(), QImage::Format_ARGB32);
    EXPECT_FALSE(view.RefreshTimer.isActive());
}

TEST_F(View, SetBoundsFitsTheAspectRatio) {
    view.SetView(TDSView::FromBounds(-3, 2, -2, 2));
    view.SetBounds(0, 0, 640, 480);
    EXPECT_EQ(view.View().XMin(), -0.5L - 8.0L / 3);
    EXPECT_EQ(view.View().XMax(), -0.5L + 8.0L / 3);
    EXPECT_EQ(view.View().YMin(), -2);
    EXPECT_EQ(view.View().YMax(), 2);

    view.SetView(TDSView::FromBounds(-3, 2, -2, 2));
    view.SetBounds(7, 9, 400, 400);
    EXPECT_EQ(view.View().XMin(), -3);
    EXPECT_EQ(view.View().XMax(), 2);
    EXPECT_EQ(view.View().YMin(), -2.5L);
    EXPECT_EQ(view.View().YMax(), 2.5L);
    EXPECT_EQ(view.Left(), 7);
    EXPECT_EQ(view.Top(), 9);
    EXPECT_EQ(view.PointCount, 160000);
}

TEST_F(View, SetBoundsKeepsOldPixelsAndResets) {
    view.Image.fill(qRgb(10, 20, 30));
    Record();
    view.SetBounds(0, 0, 400, 100);
    EXPECT_EQ(view.Image.size(), QSize(400, 100));
    EXPECT_EQ(view.Image.pixel(319, 99), qRgb(10, 20, 30));
    EXPECT_EQ(view.Image.pixel(320, 0), qRgb(0, 0, 0));
    EXPECT_EQ(view.ScratchImage.size(), QSize(400, 100));
    EXPECT_EQ(view.ReferenceImage.size(), QSize(400, 100));
    EXPECT_EQ(events, (std::vector<std::string>{"stop", "reset", "resize"}));
    EXPECT_EQ(view.CurrentX, 0);
    EXPECT_EQ(view.CurrentY, 0);
}

TEST_F(View, SetBoundsRefusesSizesTheViewCannotTake) {
    const Extended xmin = view.View().XMin();
    for (auto [w, h] : {std::pair{1, 100}, {100, 1}, {0, 0}, {-5, 10}, {100000, 10}}) {
        EXPECT_THROW(view.SetBounds(0, 0, w, h), EDSException) << w << "x" << h;
    }
    EXPECT_EQ(view.ImageWidth, 320);
    EXPECT_EQ(view.View().XMin(), xmin);
    view.SetBounds(0, 0, 2, 2);
    EXPECT_EQ(view.ImageWidth, 2);
}

TEST_F(View, ModeSetterFiresItsEventTwice) {
    Record();
    view.SetMode(mbRendering);
    EXPECT_EQ(std::count(events.begin(), events.end(), "start"), 2);
    events.clear();
    view.SetMode(mbIdle);
    EXPECT_EQ(std::count(events.begin(), events.end(), "stop"), 2);
    EXPECT_EQ(view.Mode(), mbIdle);
}

TEST_F(View, MaxIterSetter) {
    Record();
    view.SetMaxIter(1000);
    EXPECT_EQ(view.MaxIter(), 1000);
    EXPECT_EQ(view.HighIterThreshold, 850);
    EXPECT_EQ(events, (std::vector<std::string>{"stop", "reset", "zoom"}));
}

TEST_F(View, ZoomFactorSetsItsMultiplier) {
    const std::pair<int, double> cases[] = {{zf_2, 2},   {zf_3, 3},   {zf_4, 4}, {zf_8, 8},
                                            {zf_16, 16}, {zf_32, 32}, {17, 2}};
    for (auto [factor, value] : cases) {
        view.SetZoomFactor(factor);
        EXPECT_EQ(view.ZoomFactorValue, value) << factor;
    }
}

TEST_F(View, PaletteSetterBuildsTheTable) {
    view.SetPalette(psChromatic16);
    EXPECT_EQ(view.ColorCount, 16);
    EXPECT_EQ(view.ColorTable[1], qRgba(128, 0, 0, 255));
    view.SetPalette(99);
    EXPECT_EQ(view.Palette(), 99);
    EXPECT_EQ(view.ColorTable[0], qRgba(0, 0, 0, 255));
}

// The automatic limit: applied by a start that follows a finished picture.
struct AutoCase {
    const char* name;
    Extended height;
    TdsZoomDirection direction;
    int maxIter;
    int outside, high; // of 100 points
    int expected;
};

void PrintTo(const AutoCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoMaxIter : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoMaxIter, Rule) {
    const AutoCase& c = GetParam();
    TDSMandel view;
    view.SetBounds(0, 0, 10, 10);
    view.SetMaxIter(c.maxIter);
    view.SetView(TDSView::FromBounds(view.View().XMin(), view.View().XMax(), 0, c.height));
    view.ZoomDirection = c.direction;
    view.Statistic->Finished = true;
    view.Statistic->OutsideCount = c.outside;
    view.Statistic->HighIterCount = c.high;
    view.Start();
    view.Stop();
    EXPECT_EQ(view.MaxIter(), c.expected);
    EXPECT_EQ(view.HighIterThreshold, static_cast<int>(c.expected * 0.85));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoMaxIter,
    ::testing::Values(
        AutoCase{"WideViewResetsTo255", 0.06L, zdIn, 5000, 0, 0, 255},
        AutoCase{"ExactlyTenPercentKeeps", 0.01L, zdIn, 1000, 90, 0, 1000},
        AutoCase{"InsideOrSlowGrows", 0.01L, zdIn, 1000, 80, 0, 1250},
        AutoCase{"SlowCountsAsInside", 0.01L, zdIn, 1000, 95, 6, 1250},
        AutoCase{"ZoomOutShrinks", 0.01L, zdOut, 1000, 95, 0, 950},
        AutoCase{"ZoomOutKeepsAtTenPercent", 0.01L, zdOut, 1000, 90, 0, 1000},
        AutoCase{"NeverBelow255", 0.01L, zdOut, 260, 100, 0, 255},
        AutoCase{"RaisedTo255", 0.01L, zdIn, 100, 100, 0, 255},
        // 1717986919 * 1.25 is past the largest int.
        AutoCase{"SaturatesAtTheLargestLimit", 0.01L, zdIn, 1717986919, 0, 0, 2147483647},
        AutoCase{"StaysAtTheLargestLimit", 0.01L, zdIn, 2147483647, 0, 0, 2147483647}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(View, ResumeKeepsTheLimitButClearsTheFigures) {
    view.SetBounds(0, 0, 10, 10); // 16/3 wide: the scan never touches GuessedCount
    view.SetMaxIter(5000);
    view.Statistic->Finished = false;
    view.Statistic->GuessedCount = 42;
    view.Start();
    view.Stop();
    EXPECT_EQ(view.MaxIter(), 5000);
    EXPECT_EQ(view.Statistic->GuessedCount, 0);
}

TEST_F(View, AutoComputeModeByHeight) {
    view.SetBounds(0, 0, 10, 10);
    view.ComputeMode = cmAuto;
    const auto height = [&](Extended h) {
        view.SetView(TDSView::FromBounds(view.View().XMin(), view.View().XMax(), 0, h));
    };
    height(1e-13L);
    view.Start();
    view.Stop();
    EXPECT_EQ(view.ActiveComputeMode, cmDouble);
    height(1e-13L * 0.999L);
    view.Start();
    view.Stop();
    EXPECT_EQ(view.ActiveComputeMode, cmExtended);
    view.ComputeMode = cmInteger;
    view.Start();
    view.Stop();
    EXPECT_EQ(view.ActiveComputeMode, cmInteger);
}

TEST_F(View, ProgressiveFrameCount) {
    EXPECT_EQ(view.ProgressiveFrameCount(), 70);
    view.ZoomProgressiveRatio = 3;
    EXPECT_EQ(view.ProgressiveFrameCount(), 1);
    view.ZoomProgressiveRatio = 1.5;
    view.SetZoomFactor(zf_4);
    EXPECT_EQ(view.ProgressiveFrameCount(), 4);
    // A ratio that never grows would loop for ever.
    view.ZoomProgressiveRatio = 1;
    EXPECT_EQ(view.ProgressiveFrameCount(), 1);
    // Closed form: a ratio barely above 1 answers at once, and saturates.
    view.ZoomProgressiveRatio = 1 + 1e-10;
    EXPECT_EQ(view.ProgressiveFrameCount(), INT32_MAX);
}

struct FrameCountCase {
    double Ratio, Factor;
    int64_t Frames; // the smallest n with Ratio^n > Factor
};

TEST(ProgressiveFrames, ClosedFormMatchesTheStepRule) {
    const FrameCountCase cases[] = {
        {1.01, 2, 70},   {1.05, 2, 15},     {1.5, 4, 4},       {2, 4, 3},
        {2, 2, 2},       {3, 2, 1},         {1, 2, 1},         {0.5, 2, 1},
        {1.01, 32, 349}, {1.001, 32, 3468}, {1.0001, 2, 6932},
    };
    for (const FrameCountCase& c : cases) {
        EXPECT_EQ(ProgressiveFrameCountFor(c.Ratio, c.Factor), c.Frames)
            << c.Ratio << " " << c.Factor;
        // The rule itself, by repeated multiplication, where that is cheap.
        if (c.Ratio > 1) {
            int64_t n = 1;
            for (double v = c.Ratio; v <= c.Factor; v *= c.Ratio) {
                ++n;
            }
            EXPECT_EQ(n, c.Frames) << c.Ratio << " " << c.Factor;
        }
    }
    EXPECT_GT(ProgressiveFrameCountFor(1 + 3e-10, 2), 2000000000);
    EXPECT_EQ(ProgressiveFrameCountFor(1.0000000000000002, 32), INT64_MAX);
    EXPECT_EQ(ProgressiveFrameCountFor(std::nan(""), 2), 1);
}

TEST(ProgressiveFrames, RatiosBeyondAMillionPicturesAStepAreRefused) {
    // ln 32 / 1e6: the closest ratio to 1 that the largest factor allows.
    const double limit = std::exp(std::log(32.0) / 1e6);
    EXPECT_TRUE(ProgressiveRatioAcceptable(1.01));
    EXPECT_TRUE(ProgressiveRatioAcceptable(limit * (1 + 1e-12)));
    EXPECT_FALSE(ProgressiveRatioAcceptable(limit * (1 - 1e-9)));
    EXPECT_FALSE(ProgressiveRatioAcceptable(1));
    EXPECT_FALSE(ProgressiveRatioAcceptable(0.99));
    EXPECT_FALSE(ProgressiveRatioAcceptable(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(ProgressiveRatioAcceptable(std::nan("")));
    EXPECT_TRUE(ProgressiveRatioAcceptable(1.00001, 2)) << "69,315 pictures";
}

TEST_F(View, BorderReached) {
    const auto width = [&](Extended w) {
        view.SetView(TDSView::FromBounds(0, w, view.View().YMin(), view.View().YMax()));
    };
    width(8);
    EXPECT_EQ(view.BorderFrame(), 0);
    EXPECT_FALSE(view.BorderReached());
    width(8.0001L);
    EXPECT_TRUE(view.BorderReached());
    width(1);
    view.ZoomMode = zmToBorder;
    view.Cancel();
    EXPECT_EQ(view.BorderFrame(), -1);
    EXPECT_TRUE(view.BorderReached());
}

TEST_F(View, CancelEndsSequencesAndStops) {
    view.ZoomMode = zmProgressive;
    view.Playing = true;
    view.Start();
    view.Cancel();
    EXPECT_EQ(view.ZoomProgress(), 3);
    EXPECT_FALSE(view.Playing);
    EXPECT_EQ(view.Mode(), mbIdle);
    view.ZoomMode = zmToBorder;
    view.Cancel();
    EXPECT_EQ(view.BorderFrame(), -1);
}

} // namespace

namespace {

TEST(ViewRefresh, TimerRunsOnlyWhileComputingInTimerMode) {
    TDSMandel view;
    int updates = 0;
    QObject::connect(&view, &TDSMandel::ScreenUpdate, [&](const QRect&) { ++updates; });
    view.RefreshMode = rmIncremental;
    view.Start();
    EXPECT_FALSE(view.RefreshTimer.isActive());
    view.Stop();
    EXPECT_GE(updates, 1) << "a stop repaints the picture";
    view.RefreshMode = rmTimer;
    view.Start();
    EXPECT_TRUE(view.RefreshTimer.isActive());
    EXPECT_EQ(view.RefreshTimer.interval(), 500);
    view.Stop();
    EXPECT_FALSE(view.RefreshTimer.isActive());
}

} // namespace
