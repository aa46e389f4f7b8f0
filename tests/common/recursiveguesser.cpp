#include "recursiveguesser.h"

void TRectGuesser::NoteIndex(uint8_t index) {
    LastIndex = index;
    if (!Seen) {
        Seen = true;
        First = index;
        Uniform = true;
    } else if (Uniform) {
        Uniform = First == index;
    }
}

void TRectGuesser::ComputeColumn(const TGuessRect& r, int x) {
    for (int y = r.Top; y <= r.Bottom; ++y) {
        const uint8_t index = Host.ComputePoint(x, y);
        Host.SetLinePoint(y, index);
        NoteIndex(index);
    }
    Host.AddProgress(r.Bottom - r.Top + 1);
    Host.PaintColumnSegment(TGuessRect{x, r.Top, x, r.Bottom});
}

void TRectGuesser::ComputeRow(const TGuessRect&, int y, int left, int right) {
    for (int x = left; x <= right; ++x) {
        const uint8_t index = Host.ComputePoint(x, y);
        Host.SetLinePoint(x, index);
        NoteIndex(index);
    }
    if (right >= left) {
        Host.AddProgress(right - left + 1);
    }
    Host.PaintRowSegment(TGuessRect{left, y, right, y});
}

void TRectGuesser::GuessRect(TGuessRect r) {
    if (Host.Terminated() || r.Width() <= 0 || r.Height() <= 0) {
        return;
    }
    if (r.Width() <= 2) {
        ComputeColumn(r, r.Left);
        if (r.Width() == 2) {
            ComputeColumn(r, r.Right);
        }
        return;
    }
    if (r.Height() <= 2) {
        ComputeRow(r, r.Top, r.Left, r.Right);
        if (r.Height() == 2) {
            ComputeRow(r, r.Bottom, r.Left, r.Right);
        }
        return;
    }
    Seen = false;
    ComputeColumn(r, r.Left);
    ComputeColumn(r, r.Right);
    ComputeRow(r, r.Top, r.Left + 1, r.Right - 1);
    ComputeRow(r, r.Bottom, r.Left + 1, r.Right - 1);
    if (Uniform) {
        const TGuessRect inside{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
        const int64_t area = int64_t(inside.Height()) * inside.Width();
        Host.CountFilled(area, LastIndex, Host.LastEscapeIter());
        Host.AddProgress(area);
        Host.FillPaintRect(inside, LastIndex);
        return;
    }
    TGuessRect parts[4];
    GuessSplit(r, parts);
    for (const TGuessRect& part : parts) {
        GuessRect(part);
    }
}
