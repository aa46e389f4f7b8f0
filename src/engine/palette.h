#pragma once

#include "dstypes.h"

#include <QRgb>

#include <array>

using TColorTable = std::array<QRgb, 256>;

// Fills entry 0 (black) and entries 1..N of the table for the palette and
// returns N. Entries above N are left as they are. A value outside the
// enumeration writes only entry 0 and returns the previous count unchanged.
int BuildPalette(int palette, TColorTable& table, int previousCount);

// Smooth colouring: a point's continuous escape value nu (a count n with a
// fraction, n <= nu < n + 1) is placed along the palette's N colours at
// nu x Density + Offset and coloured by blending the two entries it falls
// between, cycling through entries 1..N as the counts do. At Offset 0 and
// Density 1 a whole nu = n has exactly the colour of count n.
struct TSmoothColouring {
    bool On = false;
    double Offset = 0;
    double Density = 1;
    friend bool operator==(const TSmoothColouring&, const TSmoothColouring&) = default;
};

// The colour of a continuous escape value; a negative one is a point inside
// the set (entry 0). `count` is the palette's N (at least 1).
QRgb SmoothColour(const TColorTable& table, int count, double nu, const TSmoothColouring& c);

// The blend of two colours, a fraction t (0..1) of the way from a to b, each
// channel rounded to the nearest.
QRgb BlendColour(QRgb a, QRgb b, double t);
