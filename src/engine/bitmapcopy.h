#pragma once

#include "vk_tools.h"

#include <QImage>

// Copies the source rectangle of one picture into the destination rectangle
// of another, scaled by nearest-pixel sampling at pixel centres: destination
// column x of [D0, D1) takes source column S0 + floor((x - D0 + 0.5) *
// (S1 - S0) / (D1 - D0)), and likewise for rows. The arithmetic is exact
// integer arithmetic, so reused pictures are identical on every machine.
// Rectangles have exclusive right and bottom edges; destination pixels
// outside the picture, or whose source pixel lies outside the source, are
// left as they are.
void StretchCopy(const QImage& source, const TRect& sourceRect, QImage& dest,
                 const TRect& destRect);

// The source position StretchCopy samples for destination position x of
// [d0, d1) from [s0, s1), on one axis.
int StretchSource(int x, int s0, int s1, int d0, int d1);
