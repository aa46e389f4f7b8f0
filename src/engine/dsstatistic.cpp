/*
 * Keeps the figures of one picture's computation: timing, iteration and pixel counts, percent
 * done, and figures derived from the owner's view such as zoom level and frames to the border.
 * StartTiming clears the counters and records the start tick before a picture, and StopTiming
 * turns the elapsed ticks into Duration. The other getters read the owner's image size, view and
 * border settings. The static ...Of helpers work from plain values and saturate to the integer
 * range.
 */
#include "dsstatistic.h"

#include "dsmandel.h"

#include <chrono>
#include <cmath>

// Milliseconds of the steady clock, so Duration is not affected by changes to the wall clock.
int64_t TickCount() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TDSStatistic::TDSStatistic(TDSMandel* owner) : Owner(owner) {}

void TDSStatistic::StartTiming() {
    Duration = 0;
    StartTick = TickCount();
    OutsideCount = 0;
    LoopCount = 0;
    HighIterCount = 0;
    MaxIteration = 0;
    IterSum = 0;
    IterTotal = 0;
    Steps = 0;
    Percent = 0;
    GuessedCount = 0;
    // Starts at INT32_MAX so that the first count seen lowers it.
    MinIteration = 2147483647;
    Finished = false;
}

void TDSStatistic::StopTiming() {
    Duration = TickCount() - StartTick;
}

int32_t TDSStatistic::PointCount() const {
    return Owner->ImageWidth * Owner->ImageHeight;
}

int32_t TDSStatistic::InsideCount() const {
    return PointCount() - OutsideCount;
}

int32_t TDSStatistic::AverageIteration() const {
    const int32_t n = PointCount();
    return n == 0 ? 0 : static_cast<int32_t>(IterSum / n);
}

int64_t TDSStatistic::Speed() const {
    // Iterations per millisecond; zero while no time has passed.
    return Duration == 0 ? 0 : IterTotal / Duration;
}

TdsComputeMode TDSStatistic::ComputeMode() const {
    return Owner->ActiveComputeMode;
}

void TDSStatistic::SetPercent(int percent) {
    if (percent != Percent) {
        Percent = percent;
        emit Owner->OnPercentChange(percent);
    }
}

namespace {
// NaN gives 0, and values beyond the int64 range clamp to its ends. Anything else truncates toward
// zero.
int64_t TruncSaturated(Extended v) {
    constexpr Extended lo = static_cast<Extended>(INT64_MIN);
    constexpr Extended hi = static_cast<Extended>(INT64_MAX);
    if (std::isnan(v)) {
        return 0;
    }
    if (v <= lo) {
        return INT64_MIN;
    }
    if (v >= hi) {
        return INT64_MAX;
    }
    return static_cast<int64_t>(v);
}
} // namespace

// The reciprocal of the width, e.g. w=0.001 gives 1000; for widths above 1 that truncates to 0, so
// the negated width is returned instead, e.g. w=4 gives -4.
int64_t TDSStatistic::ZoomLevelOf(Extended w) {
    if (w == 0) {
        return 0;
    }
    const int64_t t = TruncSaturated(Extended(1) / w);
    return t != 0 ? t : -TruncSaturated(w);
}

int64_t TDSStatistic::ZoomLevel() const {
    const TDSView& view = Owner->View();
    if (view.Deep()) {
        // Far beyond what 64 bits count.
        return view.Width().Sign() > 0 ? INT64_MAX : 0;
    }
    return ZoomLevelOf(view.Width80());
}

double TDSStatistic::ZoomLevelLog10() const {
    return -Owner->View().Width().ToFloatExp().Abs().Log2() * std::log10(2.0);
}

// log(8r/w)/log(r) truncated, plus one; e.g. r=2, w=1 gives log 16/log 2 = 4, so 5. The clamps
// keep the +1 from overflowing int32.
int32_t TDSStatistic::FrameCountToBorderOf(Extended w, double ratio) {
    if (w <= 0) {
        return 1;
    }
    const Extended r = ratio;
    const Extended frames = std::log(Extended(8) * r / w) / std::log(r);
    const int64_t t = TruncSaturated(frames);
    if (t >= INT32_MAX) {
        return INT32_MAX;
    }
    if (t <= INT32_MIN + 1) {
        return INT32_MIN + 1;
    }
    return static_cast<int32_t>(t) + 1;
}

int32_t TDSStatistic::FrameCountToBorder() const {
    const TDSView& view = Owner->View();
    if (!view.Deep()) {
        return FrameCountToBorderOf(view.Width80(), Owner->BorderZoomRatio);
    }
    // The same count from the width's logarithm, which the deepest views
    // have even where the width itself has no 80-bit value.
    const double r = Owner->BorderZoomRatio;
    const double frames =
        (std::log2(8 * r) - view.Width().ToFloatExp().Abs().Log2()) / std::log2(r);
    // The negated test also sends NaN to INT32_MAX.
    if (!(frames < INT32_MAX - 1)) {
        return INT32_MAX;
    }
    return frames <= INT32_MIN + 1 ? INT32_MIN + 1 : static_cast<int32_t>(frames) + 1;
}

// c = duration·(4·ratio^(2·period)−1)·2.69; when a exceeds period it is scaled by a/period and
// divided by max(a/1000, 2). The result is divided by 1000.
int64_t TDSStatistic::BorderMovieTimeOf(int64_t durationMs, int32_t a, int period, double ratio) {
    const Extended b = std::pow(Extended(ratio), Extended(2 * period));
    int64_t c = TruncSaturated(Extended(durationMs) * (4 * b - 1) * 2.69L);
    if (a > period) {
        c = TruncSaturated(Extended(c) * a / period);
        double h = a / 1000.0;
        if (h < 2) {
            h = 2;
        }
        c = TruncSaturated(Extended(c) / h);
    }
    return c / 1000;
}

int64_t TDSStatistic::BorderMovieTime() const {
    return BorderMovieTimeOf(Duration, FrameCountToBorder(), Owner->BorderFramePeriod,
                             Owner->BorderZoomRatio);
}
