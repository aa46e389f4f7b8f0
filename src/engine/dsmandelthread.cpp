#include "dsmandelthread.h"

#include "dsmandel.h"
#include "workergate.h"

#include <QMetaObject>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {
// Unwinds a guessing pass whose picture was reset or whose worker is leaving.
struct GuessAbandoned {};

int NiceFor(int priority) {
    static const int table[] = {19, 10, 5, 0, -5, -10, -20};
    return (priority >= 0 && priority < 7) ? table[priority] : 0;
}
} // namespace

TDSMandelThread::TDSMandelThread(TDSMandel& view, WorkerGate& gate) : View(view), Gate(gate) {}

TDSMandelThread::~TDSMandelThread() {
    TerminateAndWait();
}

void TDSMandelThread::Launch() {
    Worker = std::thread([this] { Execute(); });
}

void TDSMandelThread::TerminateAndWait() {
    if (Worker.joinable()) {
        Gate.Terminate();
        Worker.join();
    }
}

void TDSMandelThread::ApplyPriority(int priority) {
    Priority = priority;
#if defined(__linux__)
    // Threads have their own nice value on Linux. Raising the priority needs
    // privileges; without them the thread simply keeps its current one.
    if (const int id = NativeId.load(); id != 0) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(id), NiceFor(priority));
    }
#endif
}

void TDSMandelThread::Execute() {
#if defined(__linux__)
    NativeId = static_cast<int>(syscall(SYS_gettid));
    if (Priority != 3) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(NativeId.load()), NiceFor(Priority));
    }
#endif
    while (Gate.WaitRunnable()) {
        Generation = View.Generation.load();
        LoadParams();
        if (View.CurrentY > View.ImageHeight) {
            HandOff(hoReset);
            continue;
        }
        if (View.XMax - View.XMin < 5) {
            GuessPass();
        } else {
            ScanSteps();
        }
    }
    Gate.WorkerExited();
}

void TDSMandelThread::LoadParams() {
    Params = View.CurrentParams();
    Mode = View.ActiveComputeMode;
}

bool TDSMandelThread::HandOff(Handoff kind) {
    if (Gate.Terminated()) {
        return false;
    }
    if (Gate.BeginHandoff(kind, Generation)) {
        QMetaObject::invokeMethod(&View, "ProcessHandoff", Qt::QueuedConnection);
    }
    if (!Gate.WaitHandoff()) {
        return false;
    }
    return View.Generation.load() == Generation;
}

void TDSMandelThread::ScanSteps() {
    TDSStatistic& stat = *View.Statistic;
    const TRect kept = View.KeptRect;
    const int w = Params.ImageWidth;
    const int h = Params.ImageHeight;
    const int64_t points = int64_t(w) * h;
    const auto mode = static_cast<TdsComputeMode>(Mode);
    while (!Gate.PauseRequested()) {
        const int y = View.CurrentY;
        if (y >= h) {
            HandOff(hoImageFinished);
            return;
        }
        const int x = View.CurrentX;
        if (!PointInRect(x, y, kept)) {
            View.LineBuffer[x] = ComputeWithMode(mode, Params, x, y, stat);
        }
        stat.SetPercent(static_cast<int>((int64_t(y) * w + x) * 100 / points));
        View.CurrentX = x + 1;
        if (x + 1 == w) {
            // The UI side paints the row and moves the scan to the next one.
            HandOff(hoRefreshLine);
            return;
        }
    }
}

void TDSMandelThread::GuessPass() {
    ProgressCount = 0;
    const int w = Params.ImageWidth;
    const int h = Params.ImageHeight;
    TRect k = View.KeptRect;
    // The bands below take the kept rectangle's right column and bottom row
    // as pixels of the picture.
    if (k.Left < 0 || k.Top < 0 || k.Right > w - 1 || k.Bottom > h - 1 || k.Left > k.Right ||
        k.Top > k.Bottom) {
        k = TRect{};
    }
    try {
        TRectGuesser guesser(*this);
        if (k.Left != 0 || k.Right != 0) {
            const int64_t kept = int64_t(k.Right - k.Left + 1) * (k.Bottom - k.Top + 1);
            View.Statistic->GuessedCount += static_cast<int32_t>(kept);
            AddProgress(kept);
            guesser.GuessRect({0, 0, k.Left, h - 1});
            guesser.GuessRect({k.Right, 0, w - 1, h - 1});
            guesser.GuessRect({k.Left, 0, k.Right, k.Top});
            guesser.GuessRect({k.Left, k.Bottom, k.Right, h - 1});
        } else {
            guesser.GuessRect({0, 0, w - 1, h - 1});
        }
        if (!Gate.Terminated()) {
            CheckPauseInGuess();
            HandOff(hoImageFinished);
        }
    } catch (const GuessAbandoned&) {
    }
}

void TDSMandelThread::CheckPauseInGuess() {
    if (!Gate.PauseRequested()) {
        return;
    }
    if (!Gate.WaitRunnable() || View.Generation.load() != Generation) {
        throw GuessAbandoned{};
    }
    // A resume may have chosen another kernel or palette.
    LoadParams();
}

void TDSMandelThread::HandOffInGuess(Handoff kind) {
    if (!HandOff(kind)) {
        throw GuessAbandoned{};
    }
}

bool TDSMandelThread::Terminated() {
    return Gate.Terminated();
}

uint8_t TDSMandelThread::ComputePoint(int x, int y) {
    CheckPauseInGuess();
    View.CurrentX = x;
    View.CurrentY = y;
    const uint8_t index =
        ComputeWithMode(static_cast<TdsComputeMode>(Mode), Params, x, y, *View.Statistic);
    View.LastIndex = index;
    return index;
}

void TDSMandelThread::SetLinePoint(int pos, uint8_t index) {
    View.LineBuffer[pos] = index;
}

void TDSMandelThread::PaintRowSegment(const TGuessRect& segment) {
    View.PaintRect = segment;
    HandOffInGuess(hoPaintRowSegment);
}

void TDSMandelThread::PaintColumnSegment(const TGuessRect& segment) {
    View.PaintRect = segment;
    HandOffInGuess(hoPaintColumnSegment);
}

void TDSMandelThread::FillPaintRect(const TGuessRect& block, uint8_t index) {
    View.PaintRect = block;
    View.LastIndex = index;
    HandOffInGuess(hoFillPaintRect);
}

void TDSMandelThread::AddProgress(int64_t points) {
    ProgressCount += points;
    const int64_t total = int64_t(Params.ImageWidth) * Params.ImageHeight;
    View.Statistic->SetPercent(static_cast<int>(ProgressCount * 100 / total));
}

void TDSMandelThread::CountFilled(int64_t area, uint8_t index, int lastEscapeIter) {
    TDSStatistic& stat = *View.Statistic;
    stat.GuessedCount += static_cast<int32_t>(area);
    if (index != 0) {
        stat.OutsideCount += static_cast<int32_t>(area);
        if (lastEscapeIter >= Params.HighIterThreshold) {
            stat.HighIterCount += static_cast<int32_t>(area);
        }
    }
}

int TDSMandelThread::LastEscapeIter() {
    return View.Statistic->LastEscapeIter;
}
