#pragma once

#include "dstypes.h"

#include <QRgb>

#include <array>

using TColorTable = std::array<QRgb, 256>;

// Fills entry 0 (black) and entries 1..N of the table for the palette and
// returns N. Entries above N are left as they are. A value outside the
// enumeration writes only entry 0 and returns the previous count unchanged.
int BuildPalette(int palette, TColorTable& table, int previousCount);
