#include "guessing.h"

void GuessSplit(const TGuessRect& r, TGuessRect out[4]) {
    const TGuessRect in = GuessInside(r);
    const int a = in.Width() / 2;
    const int b = in.Height() / 2;
    out[0] = {in.Left, in.Top, in.Left + a, in.Top + b};
    out[1] = {in.Left + a + 1, in.Top, in.Right, in.Top + b};
    out[2] = {in.Left, in.Top + b + 1, in.Left + a, in.Bottom};
    out[3] = {in.Left + a + 1, in.Top + b + 1, in.Right, in.Bottom};
}

int GuessSegments(const TGuessRect& r, TGuessSegment out[4]) {
    if (r.Width() <= 0 || r.Height() <= 0) {
        return 0;
    }
    int n = 0;
    auto column = [&](int x) { out[n++] = {TGuessRect{x, r.Top, x, r.Bottom}, true}; };
    auto row = [&](int y, int left, int right) {
        if (right >= left) {
            out[n++] = {TGuessRect{left, y, right, y}, false};
        }
    };
    if (r.Width() <= 2) {
        column(r.Left);
        if (r.Width() == 2) {
            column(r.Right);
        }
    } else if (r.Height() <= 2) {
        row(r.Top, r.Left, r.Right);
        if (r.Height() == 2) {
            row(r.Bottom, r.Left, r.Right);
        }
    } else {
        column(r.Left);
        column(r.Right);
        row(r.Top, r.Left + 1, r.Right - 1);
        row(r.Bottom, r.Left + 1, r.Right - 1);
    }
    return n;
}
