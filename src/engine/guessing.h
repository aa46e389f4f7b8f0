#pragma once

#include "dstypes.h"

#include <cstdint>

// Rectangle guessing: compute only the outline of a rectangle; when every
// outline point has the same colour index, fill the inside without iterating
// it, otherwise split the inside into four and repeat. The workers run the
// recursion as separate rectangles (see the gate); these are its steps.
//
// Notes on the details that matter for identical pictures:
// - Rectangles have inclusive corners.
// - The outline order is left column, right column, top row, bottom row; the
//   rows skip their end points, so every corner is computed once.
// - Uniformity compares colour indices, not escape counts: with N colours two
//   counts that differ by a multiple of N are "the same".
// - A rectangle two or fewer pixels wide or high is computed, never filled.
// - The inside of W x H splits at a = (W-2) div 2, b = (H-2) div 2 with the
//   first half one column (row) larger, so the second half may be empty.

struct TGuessRect {
    int Left = 0, Top = 0, Right = -1, Bottom = -1;
    int Width() const { return Right - Left + 1; }
    int Height() const { return Bottom - Top + 1; }
    friend bool operator==(const TGuessRect&, const TGuessRect&) = default;
};

// One step of the recursion, for workers that run many rectangles at once:
// the segments a rectangle computes first, in the recursion's order (its
// columns when two or fewer pixels wide, else its rows when two or fewer
// high, else left column, right column, top row, bottom row without their
// end points). Returns how many (0..4); empty segments are left out.
struct TGuessSegment {
    TGuessRect Rect; // one column (Left == Right) or one row (Top == Bottom)
    bool Column = false;
    int Length() const { return Column ? Rect.Height() : Rect.Width(); }
};
int GuessSegments(const TGuessRect& r, TGuessSegment out[4]);
// A rectangle whose outline decides between a fill and a split.
inline bool GuessHasInside(const TGuessRect& r) {
    return r.Width() > 2 && r.Height() > 2;
}
inline TGuessRect GuessInside(const TGuessRect& r) {
    return {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
}
// The four parts of the inside, in the recursion's order; some may be empty.
void GuessSplit(const TGuessRect& r, TGuessRect out[4]);
