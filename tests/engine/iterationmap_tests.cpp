// The iteration map: each pixel's escape count beside its colour, from
// several workers, in every arithmetic, in the pixel scan and in guessing,
// however the picture came about. These tests also run under
// ThreadSanitizer.
#include "dsmandel.h"
#include "kernels.h"
#include "kernels_simd.h"
#include "recursiveguesser.h"
#include "viewwait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

namespace {

// The counts one thread computing point by point gives: a point's escape
// count or -1; a block filled by the one-thread guessing recursion takes the
// count of the point computed just before the fill, its outline's last.
class MapOracle : public TGuessHost {
public:
    MapOracle(const KernelParams& p, TdsComputeMode mode)
        : P(p), Mode(mode), Map(size_t(p.ImageWidth) * size_t(p.ImageHeight), -2) {}

    std::vector<int32_t> Scan() {
        for (int y = 0; y < P.ImageHeight; ++y) {
            for (int x = 0; x < P.ImageWidth; ++x) {
                ComputePoint(x, y);
            }
        }
        return Map;
    }
    std::vector<int32_t> Guess() {
        TRectGuesser g(*this);
        g.GuessRect({0, 0, P.ImageWidth - 1, P.ImageHeight - 1});
        return Map;
    }

    bool Terminated() override { return false; }
    uint8_t ComputePoint(int x, int y) override {
        KernelCounters t;
        const uint8_t index = ComputeWithMode(Mode, P, x, y, t);
        Last = t.OutsideCount != 0 ? t.LastEscapeIter : -1;
        At(x, y) = Last;
        Computed.push_back(Last);
        return index;
    }
    void FillPaintRect(const TGuessRect& r, uint8_t) override {
        // The outline just computed: two columns and two rows around r.
        const size_t outline = 2 * size_t(r.Height() + 2) + 2 * size_t(r.Width());
        const auto first = Computed.end() - std::ptrdiff_t(outline);
        if (std::any_of(first, Computed.end(), [&](int32_t v) { return v != Last; })) {
            ++MixedFills;
        }
        for (int y = r.Top; y <= r.Bottom; ++y) {
            for (int x = r.Left; x <= r.Right; ++x) {
                At(x, y) = Last;
            }
        }
    }
    void SetLinePoint(int, uint8_t) override {}
    void PaintRowSegment(const TGuessRect&) override {}
    void PaintColumnSegment(const TGuessRect&) override {}
    void AddProgress(int64_t) override {}
    void CountFilled(int64_t, uint8_t, int) override {}
    int LastEscapeIter() override { return 0; }

    // Blocks filled from an outline whose counts differ (agreeing only in
    // their colour index).
    int MixedFills = 0;

private:
    int32_t& At(int x, int y) { return Map[size_t(y) * size_t(P.ImageWidth) + size_t(x)]; }
    KernelParams P;
    TdsComputeMode Mode;
    std::vector<int32_t> Map;
    std::vector<int32_t> Computed; // in the order of computing
    int32_t Last = -1;
};

struct Expected {
    std::vector<int32_t> Map;
    int MixedFills = 0;
};

Expected ExpectedMap(const TDSMandel& view, bool guessed) {
    MapOracle oracle(view.CurrentParams(), view.ActiveComputeMode);
    Expected e;
    e.Map = guessed ? oracle.Guess() : oracle.Scan();
    e.MixedFills = oracle.MixedFills;
    return e;
}

// Every pixel of the finished picture, computed by the pixel scan or by
// guessing (views narrower than 5): its colour is the one of its count
// (index 0 for -1, else count mod ColorCount + 1), and its count is the
// oracle's. The first differences are named. Returns how many blocks the
// oracle filled from an outline of differing counts.
int ExpectMapOfThePicture(const TDSMandel& view, bool guessed) {
    const std::vector<int32_t>& map = view.IterationMap();
    const int w = view.ImageWidth, h = view.ImageHeight;
    if (!guessed) {
        EXPECT_EQ(view.Statistic->GuessedCount, 0) << "a scanned view was guessed";
    }
    const Expected e = ExpectedMap(view, guessed);
    EXPECT_EQ(map.size(), size_t(w) * size_t(h));
    if (map.size() != size_t(w) * size_t(h)) {
        return e.MixedFills;
    }
    const std::vector<int32_t>& expected = e.Map;
    int colours = 0, counts = 0;
    std::ostringstream first;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int32_t v = map[size_t(y) * size_t(w) + size_t(x)];
            const int index = v < 0 ? 0 : v % view.ColorCount.load() + 1;
            const bool colourOk = view.Image.pixel(x, y) == view.ColorTable[index];
            const bool countOk = v == expected[size_t(y) * size_t(w) + size_t(x)];
            if ((!colourOk || !countOk) && colours + counts < 5) {
                first << " (" << x << ", " << y << "): " << v << " for "
                      << expected[size_t(y) * size_t(w) + size_t(x)];
            }
            colours += !colourOk;
            counts += !countOk;
        }
    }
    EXPECT_EQ(colours, 0) << "pixels whose colour is not that of their count:" << first.str();
    EXPECT_EQ(counts, 0) << "pixels whose count differs from one thread's:" << first.str();
    return e.MixedFills;
}

void Quiet(TDSMandel& view) {
    view.RefreshMode = rmTimer;
    view.IncrementMode = imBitmap;
    view.MaxIterAuto = false;
}

struct MapCase {
    const char* Name;
    int Width, Height;
    long double CenterX, CenterY, ViewWidth;
    int MaxIter;
    TdsComputeMode Mode;
    TdsPalette Palette;
    bool Guessed; // narrower than 5: rectangle guessing
    // A block is filled from an outline whose counts differ: it takes the
    // count of the outline's last point.
    bool MixedOutline = false;
    friend void PrintTo(const MapCase& c, std::ostream* os) { *os << c.Name; }
};

const MapCase kMapCases[] = {
    {"ScanInteger", 64, 47, -0.5L, 0, 16.0L / 3, 300, cmInteger, psDefault, false},
    // Sixteen colours: counts that differ by 16 share one.
    {"ScanDouble", 80, 60, -0.5L, 0, 16.0L / 3, 255, cmDouble, psChromatic16, false},
    {"ScanExtended", 41, 31, -0.5L, 0, 5.5L, 200, cmExtended, psChromatic64_Soft, false},
    // Beyond the fixed point's range: points that escape at once.
    {"ScanIntegerFarOut", 40, 30, 1e6L, 1e6L, 6, 100, cmInteger, psDefault, false},
    {"GuessInteger", 96, 72, -0.5L, 0, 3, 400, cmInteger, psDefault, true},
    {"GuessDouble", 101, 77, -0.743643887037151L, 0.131825904205330L, 0.005L, 1000, cmDouble,
     psChromatic16, true},
    {"GuessExtended", 45, 33, -0.743643887037151L, 0.131825904205330L, 0.005L, 500, cmExtended,
     psDefault, true},
    // Large blocks filled inside (-1) and outside.
    {"GuessMostlyInside", 80, 61, -0.2L, 0, 1.5L, 4000, cmDouble, psChromatic36_Soft, true},
    {"GuessFilledOutside", 200, 150, 2.6L, 2.0L, 0.3L, 500, cmInteger, psDefault, true},
    // Sixteen colours and an outline of counts 1 and 17 (a rare sight: the
    // numbers are doubles, as found).
    {"GuessOutlineOfTwoCounts", 9, 8, -1.9549851617241718, 0.663664025208481, 3.4842930578622737,
     2000, cmDouble, psChromatic16, true, true},
};

void SetUpView(TDSMandel& view, const MapCase& c) {
    Quiet(view);
    SetView(view, c.Width, c.Height, c.CenterX, c.CenterY, c.ViewWidth);
    view.SetPalette(c.Palette);
    view.SetMaxIter(c.MaxIter);
    view.ComputeMode = c.Mode;
    view.SetKeepIterations(true);
}

class IterationMap : public ::testing::TestWithParam<MapCase> {
protected:
    void TearDown() override { ForceKernelIsa(BestKernelIsa()); }
};

TEST_P(IterationMap, EachPixelHoldsTheCountOfItsColour) {
    const MapCase& c = GetParam();
    for (const TKernelIsa isa : {TKernelIsa::Scalar, BestKernelIsa()}) {
        SCOPED_TRACE(isa == TKernelIsa::Scalar ? "scalar kernels" : "vector kernels");
        ForceKernelIsa(isa);
        TDSMandel view;
        view.SetThreadCount(2);
        SetUpView(view, c);
        view.Start();
        ASSERT_TRUE(WaitFinished(view));
        EXPECT_EQ(view.ActiveComputeMode, c.Mode);
        EXPECT_EQ(view.Statistic->GuessedCount > 0, c.Guessed);
        const int mixed = ExpectMapOfThePicture(view, c.Guessed);
        if (c.MixedOutline) {
            EXPECT_GT(mixed, 0) << "no outline of differing counts: the case no longer shows it";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Views, IterationMap, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Stops and resumes give units up half-way; they are computed again, and the
// map of the finished picture is whole.
TEST(IterationMapWhilePausing, PausesKeepTheMapWhole) {
    TDSMandel view;
    view.SetThreadCount(2);
    SetUpView(view, {"Deep", 64, 48, -0.743643887037151L, 0.131825904205330L, 1e-11L, 3000,
                     cmDouble, psDefault, true});
    int finished = 0;
    QObject::connect(&view, &TDSMandel::OnFinish, [&] { ++finished; });
    view.Start();
    for (int i = 0; i < 15; ++i) {
        Spin(i % 3 == 0 ? 0 : 2);
        if (finished != 0) {
            break;
        }
        view.Stop();
        view.Start();
    }
    ASSERT_TRUE(finished == 1 || WaitFinished(view));
    ExpectMapOfThePicture(view, true);
}

// The window pays nothing: without the map asked for, there is none; turned
// off, its memory goes.
TEST(IterationMapSwitch, OffByDefaultAndReleasedWhenTurnedOff) {
    TDSMandel view;
    Quiet(view);
    SetView(view, 32, 24, -0.5L, 0, 3);
    EXPECT_FALSE(view.KeepsIterations());
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_TRUE(view.IterationMap().empty());
    view.SetKeepIterations(true);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.IterationMap().size(), 32u * 24u);
    view.SetKeepIterations(false);
    EXPECT_TRUE(view.IterationMap().empty());
}

// A picture paused before the map was asked for has no counts for what it
// computed so far: the next Start computes it afresh, with every count.
TEST(IterationMapSwitch, TurnedOnForAPausedPictureComputesItAfresh) {
    TDSMandel view;
    Quiet(view);
    view.SetThreadCount(1);
    SetView(view, 120, 90, -0.743643887037151L, 0.131825904205330L, 1e-11L);
    view.SetMaxIter(3000);
    view.ComputeMode = cmExtended;
    int finished = 0;
    QObject::connect(&view, &TDSMandel::OnFinish, [&] { ++finished; });
    view.Start();
    Spin(30);
    view.Stop();
    ASSERT_EQ(finished, 0) << "the picture finished before the pause; make it slower";
    view.SetKeepIterations(true);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(finished, 1);
    ExpectMapOfThePicture(view, true);
}

// A zoom out or a pan keeps old pixels only with their counts, and only
// where the new view computes the very same points: the map of the picture
// after it is a fresh picture's. An offer of pixels without counts (the
// worker's raw kept rectangle) is dropped while the map is kept.
struct KeepAction {
    const char* Name;
    std::function<void(TDSMandel&)> Act; // ends with a picture under way
    friend void PrintTo(const KeepAction& a, std::ostream* os) { *os << a.Name; }
};

class IterationMapAfterAMove : public ::testing::TestWithParam<KeepAction> {};

TEST_P(IterationMapAfterAMove, TheMapIsAFreshPicturesMap) {
    const MapCase views[] = {
        {"Scan", 80, 60, -0.5L, 0, 6, 300, cmDouble, psDefault, false},
        {"Guessed", 160, 120, -0.743643887037151L, 0.131825904205330L, 0.005L, 600, cmDouble,
         psDefault, true},
    };
    for (const MapCase& c : views) {
        SCOPED_TRACE(c.Name);
        TDSMandel view;
        view.SetThreadCount(2);
        SetUpView(view, c);
        view.Start();
        ASSERT_TRUE(WaitFinished(view));
        ASSERT_TRUE(view.ImageComplete);
        GetParam().Act(view);
        ASSERT_TRUE(WaitFinished(view));
        ExpectMapOfThePicture(view, c.Guessed);
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, IterationMapAfterAMove,
                         ::testing::Values(KeepAction{"ZoomOut",
                                                      [](TDSMandel& view) {
                                                          view.SetZoomDirection(zdOut);
                                                          view.ZoomAtCenter();
                                                      }},
                                           KeepAction{"Pan",
                                                      [](TDSMandel& view) {
                                                          view.BoxMouseUp(Qt::LeftButton, {}, 3,
                                                                          view.ImageHeight / 2);
                                                      }},
                                           // An offer made before the map was asked for.
                                           KeepAction{"OfferedBeforeTheMap",
                                                      [](TDSMandel& view) {
                                                          view.SetKeepIterations(false);
                                                          view.OfferKept({10, 10, 40, 30});
                                                          view.SetKeepIterations(true);
                                                          view.Start();
                                                      }}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
