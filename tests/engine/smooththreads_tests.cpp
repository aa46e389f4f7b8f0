// Smooth colouring with several workers: the continuous values travel with
// each worker's batches, so the picture is the one of a single worker, and
// a stop in the middle of the extra iterations leaves nothing half done.
// These tests also run under ThreadSanitizer.
#include "dsmandel.h"
#include "viewwait.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ThreadCase {
    const char* Name;
    Extended Cx, Cy, Width;
    TdsComputeMode Mode;
};

class SmoothWorkers : public ::testing::TestWithParam<ThreadCase> {};

QImage SmoothPicture(const ThreadCase& c, int threads, bool pauseOnce) {
    TDSMandel view;
    view.SetThreadCount(threads);
    view.ComputeMode = c.Mode;
    view.MaxIterAuto = false;
    view.SetPalette(psChromatic64_Sharp);
    view.SetSmoothColouring({true, 0.5, 2});
    SetView(view, 120, 90, c.Cx, c.Cy, c.Width);
    view.SetMaxIter(2000);
    view.Start();
    if (pauseOnce) {
        // A pause while the workers are busy, then on with the same picture.
        Spin(5);
        view.Stop();
        view.Start();
    }
    EXPECT_TRUE(WaitFinished(view));
    return view.Image.copy();
}

TEST_P(SmoothWorkers, GiveThePictureOfOne) {
    const QImage one = SmoothPicture(GetParam(), 1, false);
    EXPECT_EQ(SmoothPicture(GetParam(), 4, false), one);
    EXPECT_EQ(SmoothPicture(GetParam(), 4, true), one);
}

INSTANTIATE_TEST_SUITE_P(Views, SmoothWorkers,
                         ::testing::Values(ThreadCase{"Scan", -0.5L, 0, 6, cmDouble},
                                           ThreadCase{"Guess", -0.7453L, 0.1127L, 0.03L, cmDouble},
                                           ThreadCase{"GuessInteger", 0.28L, 0.008L, 0.05L,
                                                      cmInteger}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
