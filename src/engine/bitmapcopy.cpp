/*
 * Maps each destination pixel to a source pixel with exact 64-bit integer arithmetic. Sample gives
 * the floor of the scaled pixel centre. Columns are worked out once per copy and rows once per
 * line, and pixels then move one 32-bit word at a time.
 */
#include "bitmapcopy.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
// floor((2*(i) + 1) * span / (2 * count)) without rounding error.
int Sample(int64_t i, int64_t span, int64_t count) {
    // Example: span 2 and count 4 give sources 0, 0, 1, 1 for i = 0..3; i = -1 with span 3 and
    // count 2 gives num -3 and den 4.
    const int64_t num = (2 * i + 1) * span;
    const int64_t den = 2 * count;
    int64_t q = num / den;
    // C++ division truncates towards zero, so a negative inexact quotient is lowered by one to
    // reach the floor, turning -3/4 from 0 into -1.
    if ((num % den != 0) && ((num < 0) != (den < 0))) {
        --q;
    }
    return static_cast<int>(q);
}
} // namespace

int StretchSource(int x, int s0, int s1, int d0, int d1) {
    return s0 + Sample(x - d0, s1 - s0, d1 - d0);
}

void StretchCopy(const QImage& source, const TRect& s, QImage& dest, const TRect& d) {
    const int dw = d.Right - d.Left;
    const int dh = d.Bottom - d.Top;
    if (dw <= 0 || dh <= 0 || s.Right <= s.Left || s.Bottom <= s.Top || source.isNull() ||
        dest.isNull()) {
        return;
    }
    // The source may be the destination itself; read from a stable copy.
    const QImage src = (&source == &dest) ? source.copy() : source;
    // Only destination pixels inside the picture are written.
    const int x0 = std::max(d.Left, 0), x1 = std::min(d.Right, dest.width());
    const int y0 = std::max(d.Top, 0), y1 = std::min(d.Bottom, dest.height());
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    // A column's source depends only on x, so it is computed once rather than on every row.
    std::vector<int> columns(x1 - x0);
    for (int x = x0; x < x1; ++x) {
        columns[x - x0] = s.Left + Sample(x - d.Left, s.Right - s.Left, dw);
    }
    for (int y = y0; y < y1; ++y) {
        const int sy = s.Top + Sample(y - d.Top, s.Bottom - s.Top, dh);
        if (sy < 0 || sy >= src.height()) {
            continue;
        }
        // Both pictures are read and written as rows of 32-bit QRgb values.
        const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        QRgb* out = reinterpret_cast<QRgb*>(dest.scanLine(y));
        for (int x = x0; x < x1; ++x) {
            const int sx = columns[x - x0];
            if (sx >= 0 && sx < src.width()) {
                out[x] = in[sx];
            }
        }
    }
}
