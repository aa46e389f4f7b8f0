/*
 * Checks the figures of TDSStatistic. The static helpers turn a view width into a zoom level, a
 * frame count to the border and a movie time, with saturation at the 64-bit limits. On the
 * statistic owned by a TDSMandel view, StartTiming must clear the counters of one picture but keep
 * the frame and sequence fields. The derived figures come from the bounds and counters, and
 * SetPercent emits OnPercentChange only when the value changes.
 */
#include "dsmandel.h"
#include "dsstatistic.h"

#include <gtest/gtest.h>

namespace {

TEST(Statistic, ZoomLevel) {
    // Below width 1 the level is 1/w truncated (0.3 gives 3.33, so 3; 0.0003 gives 3333). Above 1
    // it is the width truncated and negated (1.5 gives -1). A zero width gives 0 instead of a
    // division by zero.
    const std::pair<Extended, int64_t> cases[] = {{0.3L, 3}, {1, 1},          {1.5L, -1},
                                                  {5, -5},   {0.0003L, 3333}, {0, 0}};
    for (auto [w, level] : cases) {
        EXPECT_EQ(TDSStatistic::ZoomLevelOf(w), level) << static_cast<double>(w);
    }
    // 1/w beyond 64 bits saturates instead of overflowing.
    EXPECT_EQ(TDSStatistic::ZoomLevelOf(1e-30L), INT64_MAX);
    // The sign carries through the saturation: a tiny negative width gives the lowest value, and a
    // huge width gives the negated maximum.
    EXPECT_EQ(TDSStatistic::ZoomLevelOf(-1e-30L), INT64_MIN);
    EXPECT_EQ(TDSStatistic::ZoomLevelOf(1e30L), -INT64_MAX);
}

TEST(Statistic, FrameCountToBorder) {
    // With 1.01 per frame the count grows as the width shrinks: 5 needs 49 frames, 1 needs 210,
    // 0.001 needs 905. A width past the border gives a negative count, and a zero or negative
    // width gives 1.
    const std::pair<Extended, int32_t> cases[] = {{5, 49},   {1, 210}, {0.001L, 905},
                                                  {10, -20}, {0, 1},   {-3, 1}};
    for (auto [w, frames] : cases) {
        EXPECT_EQ(TDSStatistic::FrameCountToBorderOf(w, 1.01), frames) << static_cast<double>(w);
    }
    EXPECT_LE(TDSStatistic::FrameCountToBorderOf(8.2L, 1.01), 0);
}

TEST(Statistic, BorderMovieTime) {
    EXPECT_EQ(TDSStatistic::BorderMovieTimeOf(1000, 20, 25, 1.01), 15);
    EXPECT_EQ(TDSStatistic::BorderMovieTimeOf(2000, 905, 25, 1.01), 543);
    // A first argument of 0 gives 0, whatever the frame count.
    EXPECT_EQ(TDSStatistic::BorderMovieTimeOf(0, 905, 25, 1.01), 0);
}

class StatisticOfView : public ::testing::Test {
protected:
    TDSMandel view;
};

// MinIteration is reset to the largest int so that the first point of the next picture always
// lowers it.
TEST_F(StatisticOfView, StartTimingClearsThePictureFiguresOnly) {
    TDSStatistic& s = *view.Statistic;
    s.OutsideCount = 5;
    s.LoopCount = 4;
    s.HighIterCount = 3;
    s.MaxIteration = 9;
    s.MinIteration = 2;
    s.IterSum = 99;
    s.IterTotal = 100;
    s.Percent = 50;
    s.GuessedCount = 7;
    s.Finished = true;
    s.FrameCount = 70;
    s.FrameIndex = 3;
    s.SequenceStartTick = 11;
    s.SequenceDuration = 12;
    s.StartTiming();
    EXPECT_EQ(s.OutsideCount, 0);
    EXPECT_EQ(s.LoopCount, 0);
    EXPECT_EQ(s.HighIterCount, 0);
    EXPECT_EQ(s.MaxIteration, 0);
    EXPECT_EQ(s.MinIteration, 2147483647);
    EXPECT_EQ(s.IterSum, 0);
    EXPECT_EQ(s.IterTotal, 0);
    EXPECT_EQ(s.Percent, 0);
    EXPECT_EQ(s.GuessedCount, 0);
    EXPECT_FALSE(s.Finished);
    EXPECT_EQ(s.Duration, 0);
    EXPECT_EQ(s.FrameCount, 70);
    EXPECT_EQ(s.FrameIndex, 3);
    EXPECT_EQ(s.SequenceStartTick, 11);
    EXPECT_EQ(s.SequenceDuration, 12);
}

TEST_F(StatisticOfView, DerivedFigures) {
    TDSStatistic& s = *view.Statistic;
    // Bounds of 100 x 50 give PointCount 5000, so InsideCount is 5000 - 1200 = 3800.
    view.SetBounds(0, 0, 100, 50);
    s.StartTiming();
    EXPECT_EQ(s.PointCount(), 5000);
    s.OutsideCount = 1200;
    EXPECT_EQ(s.InsideCount(), 3800);
    s.IterSum = 12999;
    // 12999 / 5000 is 2.6, truncated to 2.
    EXPECT_EQ(s.AverageIteration(), 2) << "the average is over all points, truncated";
    s.IterTotal = 5'000'000'000LL;
    s.Duration = 0;
    EXPECT_EQ(s.Speed(), 0) << "a picture finished within one tick has no speed";
    s.Duration = 1000;
    // IterTotal of 5e9 does not fit 32 bits; over a Duration of 1000 it gives 5,000,000.
    EXPECT_EQ(s.Speed(), 5'000'000) << "64-bit division";
}

TEST_F(StatisticOfView, PercentChangeFiresOnlyOnChange) {
    int fired = 0;
    int last = -1;
    QObject::connect(&view, &TDSMandel::OnPercentChange, [&](int p) {
        ++fired;
        last = p;
    });
    TDSStatistic& s = *view.Statistic;
    // Percent starts at 0 here, so SetPercent(0) is no change; 3 and 4 fire and the repeated 3
    // does not, which gives two signals ending at 4.
    s.StartTiming();
    s.SetPercent(0);
    s.SetPercent(3);
    s.SetPercent(3);
    s.SetPercent(4);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(last, 4);
}

} // namespace
