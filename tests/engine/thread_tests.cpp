// The worker and its hand-offs: these tests also run under ThreadSanitizer.
#include "dsmandel.h"
#include "recursiveguesser.h"
#include "viewwait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

// Runs the event loop until the view finishes a picture (or the time is up).
// The picture the pixel scan must give: every pixel computed on its own.
QImage ScanReference(const TDSMandel& view, TdsComputeMode mode) {
    // Runs ComputeWithMode for every pixel on this thread with the view's current parameters, and
    // maps each index through ColorTable. There is no guessing and no kept area.
    const KernelParams p = view.CurrentParams();
    QImage img(p.ImageWidth, p.ImageHeight, QImage::Format_ARGB32);
    KernelCounters s;
    for (int y = 0; y < p.ImageHeight; ++y) {
        for (int x = 0; x < p.ImageWidth; ++x) {
            img.setPixel(x, y, view.ColorTable[ComputeWithMode(mode, p, x, y, s)]);
        }
    }
    return img;
}

// The picture guessing must give, computed on this thread.
class DirectGuess : public TGuessHost {
public:
    // Line holds one row or column of indices at a time, so it is sized to the longer side.
    DirectGuess(const TDSMandel& view, TdsComputeMode mode)
        : View(view), Mode(mode), P(view.CurrentParams()),
          Image(P.ImageWidth, P.ImageHeight, QImage::Format_ARGB32),
          Line(std::max(P.ImageWidth, P.ImageHeight)) {}
    QImage Run() {
        // The rectangle is given by inclusive corners, hence Width - 1 and Height - 1.
        TRectGuesser(*this).GuessRect({0, 0, P.ImageWidth - 1, P.ImageHeight - 1});
        return Image;
    }
    // This host never stops, so the guesser always runs to the end.
    bool Terminated() override { return false; }
    uint8_t ComputePoint(int x, int y) override { return ComputeWithMode(Mode, P, x, y, S); }
    // A segment paints the indices last stored here: PaintRowSegment reads them by x, and
    // PaintColumnSegment by y.
    void SetLinePoint(int pos, uint8_t index) override { Line[pos] = index; }
    void PaintRowSegment(const TGuessRect& r) override {
        for (int x = r.Left; x <= r.Right; ++x) {
            Image.setPixel(x, r.Top, View.ColorTable[Line[x]]);
        }
    }
    void PaintColumnSegment(const TGuessRect& r) override {
        for (int y = r.Top; y <= r.Bottom; ++y) {
            Image.setPixel(r.Left, y, View.ColorTable[Line[y]]);
        }
    }
    void FillPaintRect(const TGuessRect& r, uint8_t index) override {
        for (int y = r.Top; y <= r.Bottom; ++y) {
            for (int x = r.Left; x <= r.Right; ++x) {
                Image.setPixel(x, y, View.ColorTable[index]);
            }
        }
    }
    // Progress and fill counts do not matter for the picture, so they are dropped.
    void AddProgress(int64_t) override {}
    void CountFilled(int64_t, uint8_t, int) override {}
    // This is the escape iteration kept in the counters by the last ComputePoint.
    int LastEscapeIter() override { return S.LastEscapeIter; }

private:
    const TDSMandel& View;
    TdsComputeMode Mode;
    KernelParams P;
    QImage Image;
    std::vector<uint8_t> Line;
    KernelCounters S;
};

// The picture of the view as the worker must compute it, whichever pass.
QImage Reference(const TDSMandel& view) {
    // Narrower than 5 is guessed, while 5 and wider is scanned, as
    // WidthFiveIsScannedBelowIsGuessed checks.
    return view.View().XMax() - view.View().XMin() < 5 ? DirectGuess(view, cmDouble).Run()
                                                       : ScanReference(view, cmDouble);
}

class Worker : public ::testing::Test {
protected:
    TDSMandel view;
    // MaxIterAuto is off so that the limit each test sets stays fixed between the view and its
    // reference.
    void SetUp() override {
        view.RefreshMode = rmTimer;
        view.IncrementMode = imBitmap;
        view.MaxIterAuto = false;
    }
    // A width of 16/3, about 5.33, is at least 5, so the view is scanned; 96 x 72 makes the height
    // 4.
    void Wide() { SetView(view, 96, 72, -0.5L, 0, 16.0L / 3); }
    void Narrow() {
        // A width of 0.005 is below 5, so this view is guessed.
        SetView(view, 96, 72, -0.743643887037151L, 0.131825904205330L, 0.005L);
        view.SetMaxIter(600);
    }
};

// A scan picture must match the reference and report no guessed points, one OnFinish, and one
// frame at index 0.
TEST_F(Worker, PixelScanComputesEveryPixel) {
    Wide();
    int finished = 0;
    QObject::connect(&view, &TDSMandel::OnFinish, [&] { ++finished; });
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(view.Image, ScanReference(view, cmDouble));
    const TDSStatistic& s = *view.Statistic;
    EXPECT_TRUE(s.Finished);
    EXPECT_EQ(s.GuessedCount, 0);
    EXPECT_GT(s.OutsideCount, 0);
    EXPECT_GT(s.LoopCount, 0);
    EXPECT_EQ(s.FrameCount, 1);
    EXPECT_EQ(s.FrameIndex, 0);
    // The picture is reset after it finished: idle, at the first point.
    EXPECT_EQ(view.Mode(), mbIdle);
    EXPECT_EQ(view.CurrentY, 0);
    EXPECT_TRUE(view.ImageComplete);
}

// The same view in each kernel must match that kernel's own reference, and the statistic must
// report the mode that was used.
TEST_F(Worker, EveryKernelMatchesItsReference) {
    Wide();
    for (TdsComputeMode mode : {cmInteger, cmDouble, cmExtended}) {
        view.ComputeMode = mode;
        view.Start();
        ASSERT_TRUE(WaitFinished(view));
        EXPECT_EQ(view.Image, ScanReference(view, mode)) << mode;
        EXPECT_EQ(view.Statistic->ComputeMode(), mode);
    }
}

TEST_F(Worker, GuessingGivesTheSamePictureAsOnOneThread) {
    Narrow();
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Image, DirectGuess(view, cmDouble).Run());
    EXPECT_GT(view.Statistic->GuessedCount, 0);
    EXPECT_EQ(view.Statistic->Percent, 100);
}

// Width 5 exactly is scanned, while 4.999 is guessed.
TEST_F(Worker, WidthFiveIsScannedBelowIsGuessed) {
    SetView(view, 40, 30, -0.5L, 0, 5);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Statistic->GuessedCount, 0);
    SetView(view, 40, 30, -0.5L, 0, 4.999L);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_GT(view.Statistic->GuessedCount, 0);
}

// The marker colour shows which pixels the scan left alone. The kept rectangle covers x and y from
// 10 to 19, with its right and bottom ends excluded.
TEST_F(Worker, KeptRectangleIsNotComputedInTheScan) {
    Wide();
    view.Image.fill(qRgb(1, 2, 3));
    view.OfferKept({10, 10, 20, 20});
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    const QImage ref = ScanReference(view, cmDouble);
    for (int y = 0; y < 72; ++y) {
        for (int x = 0; x < 96; ++x) {
            const bool kept = x >= 10 && x < 20 && y >= 10 && y < 20;
            ASSERT_EQ(view.Image.pixel(x, y), kept ? qRgb(1, 2, 3) : ref.pixel(x, y))
                << x << "," << y;
        }
    }
}

// In guessing, at least 41 x 31 points, which is the rectangle with both ends counted, are
// reported as guessed, so Percent may reach or pass 100.
TEST_F(Worker, KeptRectangleInGuessingCountsAsGuessed) {
    Narrow();
    view.OfferKept({20, 20, 60, 50});
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_GE(view.Statistic->GuessedCount, 41 * 31);
    EXPECT_GE(view.Statistic->Percent, 100) << "the bands overlap the kept area";
}

// Pause and resume finish the same picture, in both passes.
class PauseResume : public Worker, public ::testing::WithParamInterface<bool> {};

TEST_P(PauseResume, FinishesTheSamePicture) {
    GetParam() ? Narrow() : Wide();
    view.SetMaxIter(GetParam() ? 3000 : 2000);
    // The reference view has the same bounds, view and limit, and is computed without any pause.
    TDSMandel reference;
    reference.RefreshMode = rmTimer;
    reference.MaxIterAuto = false;
    reference.SetBounds(0, 0, view.ImageWidth, view.ImageHeight);
    reference.SetView(view.View());
    reference.SetMaxIter(view.MaxIter());
    reference.Start();
    ASSERT_TRUE(WaitFinished(reference));

    int finished = 0;
    QObject::connect(&view, &TDSMandel::OnFinish, [&] { ++finished; });
    // With DirectConnection the lambda runs in whichever thread emits, so percent is atomic.
    std::atomic<int> percent{0};
    QObject::connect(
        &view, &TDSMandel::OnPercentChange, &view, [&](int p) { percent = p; },
        Qt::DirectConnection);
    view.Start();
    // Up to three pauses, at 20, 40 and 60 percent, each waiting at most 20 s for its target.
    for (int pause = 0; pause < 3 && finished == 0; ++pause) {
        QElapsedTimer t;
        t.start();
        const int target = 20 * (pause + 1);
        while (percent < target && finished == 0 && t.elapsed() < 20000) {
            Spin(1);
        }
        view.Stop();
        EXPECT_EQ(view.Mode(), mbIdle);
        // A row handed off before the stop is still painted; after that the
        // worker is parked and the scan position stays where it is.
        Spin(10);
        const int x = view.CurrentX, y = view.CurrentY;
        Spin(20);
        EXPECT_EQ(view.CurrentX, x);
        EXPECT_EQ(view.CurrentY, y);
        view.Start();
    }
    // finished may already be 1 if the picture ended during the pauses; otherwise wait for it.
    ASSERT_TRUE(finished == 1 || WaitFinished(view));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(view.Image, reference.Image);
}

INSTANTIATE_TEST_SUITE_P(Passes, PauseResume, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Guessing" : "Scan"; });

// A Stop called from the OnFinish handler must return; the handler runs once, so stops is 1.
TEST_F(Worker, StopInsideTheFinishHandlerDoesNotWait) {
    Wide();
    int stops = 0;
    QObject::connect(&view, &TDSMandel::OnFinish, [&] {
        view.Stop();
        ++stops;
    });
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(stops, 1);
}

TEST_F(Worker, RestartFromTheFinishHandlerComputesTheNextPicture) {
    Wide();
    int pictures = 0;
    // Restart after the handler has returned and the view was reset, as a
    // sequence does from the end of a picture.
    QObject::connect(&view, &TDSMandel::OnFinish, &view, [&] {
        if (++pictures < 3) {
            // The zero-delay timer defers Recompute until the handler has returned and the view
            // has been reset.
            QTimer::singleShot(0, &view, [&] { view.Recompute(); });
        }
    });
    view.Start();
    QElapsedTimer t;
    t.start();
    while (pictures < 3 && t.elapsed() < 60000) {
        Spin(5);
    }
    EXPECT_EQ(pictures, 3);
    EXPECT_EQ(view.Image, ScanReference(view, cmDouble));
}

// After Reset the scan is back at (0, 0); the image is cleared so that any pixel left unpainted
// would differ.
TEST_F(Worker, ResetWhileComputingStartsAfresh) {
    Narrow();
    view.Start();
    Spin(5);
    view.Reset();
    EXPECT_EQ(view.CurrentX, 0);
    EXPECT_EQ(view.CurrentY, 0);
    view.Image.fill(0);
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Image, DirectGuess(view, cmDouble).Run());
}

// The view is destroyed at 0, 3, 6, 9 and 12 ms into a long picture; the test passes if nothing
// hangs or crashes.
TEST_F(Worker, DestroyingTheViewWhileComputingEndsTheWorker) {
    for (int i = 0; i < 5; ++i) {
        auto v = std::make_unique<TDSMandel>();
        SetView(*v, 120, 90, -0.743643887037151L, 0.131825904205330L, 0.005L);
        v->SetMaxIter(5000);
        v->Start();
        Spin(i * 3);
        v.reset();
    }
    SUCCEED();
}

TEST_F(Worker, ClicksWhileComputingParkTheWorkerFirst) {
    Narrow();
    view.SetMaxIter(3000);
    view.Start();
    for (int i = 0; i < 6; ++i) {
        Spin(2);
        const Qt::MouseButton button = i % 2 ? Qt::RightButton : Qt::LeftButton;
        // Left and right clicks alternate at points that move while the picture computes.
        view.BoxMouseUp(button, {}, 30 + 5 * i, 30 + 3 * i);
    }
    ASSERT_TRUE(WaitFinished(view));
    // Zoom out keeps the shrunk old picture inside KeptRect; compare the rest
    // against a picture computed from scratch only when nothing was kept.
    view.KeptRect = {};
    // fresh is computed on this thread, with KeptRect already cleared.
    const QImage fresh = Reference(view);
    EXPECT_EQ(view.Image.size(), fresh.size());
    view.Reset();
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Image, fresh);
}

// Random operations while pictures compute: no race, no deadlock, and the
// last picture is still exact.
TEST_F(Worker, RandomControlWhileComputing) {
    // A fixed seed makes the operations repeat from run to run.
    std::mt19937 rng(12345);
    Narrow();
    for (int step = 0; step < 150; ++step) {
        // Start has two of the nine cases, so it comes about twice as often as the others.
        switch (rng() % 9) {
        case 0:
        case 1:
            view.Start();
            break;
        case 2:
            view.Stop();
            break;
        case 3:
            view.Reset();
            break;
        case 4:
            view.SetMaxIter(300 + int(rng() % 500));
            break;
        case 5:
            view.SetBounds(0, 0, 40 + int(rng() % 60), 30 + int(rng() % 40));
            break;
        case 6:
            view.SetPalette(int(rng() % 15));
            break;
        case 7:
            view.BoxMouseUp(rng() % 2 ? Qt::LeftButton : Qt::RightButton, {},
                            int(rng() % view.ImageWidth), int(rng() % view.ImageHeight));
            break;
        case 8:
            view.BoxMouseMove({}, int(rng() % view.ImageWidth), int(rng() % view.ImageHeight));
            break;
        }
        Spin(int(rng() % 4));
    }
    // With nothing kept and the normal zoom mode, the last picture is computed in full and can
    // match Reference.
    view.KeptRect = {};
    view.ZoomMode = zmNormal;
    view.Reset();
    view.Start();
    ASSERT_TRUE(WaitFinished(view));
    EXPECT_EQ(view.Image, Reference(view));
}

} // namespace

namespace {

// A deep view in perturbation: the first worker computes the reference, the
// others wait for it; stops land during the reference and during the
// points. Many workers and many stops give the one-worker picture.
void SetUpDeep(TDSMandel& view, int workers) {
    // The view is 384 x 288 with a fixed limit of 20000 iterations.
    view.SetThreadCount(workers);
    view.MaxIterAuto = false;
    view.SetBounds(0, 0, 384, 288);
    view.SetMaxIter(20000);
    TBigFloat cx, cy, w;
    // A published deep view's centre, 1e-30 wide.
    TBigFloat::Parse("-1.99996619445037030418434688506350579675531241540724851511761922944801"
                     "584242342684381376129778868913812287046406560949864353810575744772166",
                     400, cx);
    TBigFloat::Parse("-0.00000000000000000000000000000000030013824367909383240724973039775924"
                     "98734683119077333527017425728012047497561482358118564729928841407551",
                     400, cy);
    TBigFloat::Parse("1e-30", 64, w);
    // The height is 0.75 of the width, matching 288 / 384.
    view.SetView(TDSView::FromCenter(cx, cy, w, w.Times(0.75)));
}

// The one-worker picture must have been computed in perturbation and contain escaped points, so it
// is not uniform.
TEST(PerturbationWorkers, StopsAndWorkersLeaveThePictureAsOnOneWorker) {
    TDSMandel one;
    SetUpDeep(one, 1);
    one.Start();
    ASSERT_TRUE(WaitFinished(one));
    ASSERT_EQ(one.ActiveComputeMode, cmPerturbation);
    ASSERT_GT(one.Statistic->OutsideCount, 0);

    TDSMandel many;
    SetUpDeep(many, 8);
    std::mt19937 random(7);
    bool finished = false;
    QObject::connect(&many, &TDSMandel::OnFinish, [&] { finished = true; });
    int stops = 0;
    // Up to 40 rounds of start, a random wait of 0 to 3 ms, then stop, with seed 7.
    for (int i = 0; i < 40 && !finished; ++i) {
        many.Start();
        Spin(static_cast<int>(random() % 4));
        if (!finished) {
            many.Stop();
            ++stops;
        }
    }
    // At least three stops must have landed, or the test would prove little.
    EXPECT_GT(stops, 2) << "the picture took too little time to be stopped";
    if (!finished) {
        many.Start();
        ASSERT_TRUE(WaitFinished(many));
    }
    EXPECT_TRUE(many.Image == one.Image);
}

} // namespace
