/*
 * Builds the colour tables that map iteration counts to colours, and reads smooth colours from
 * them. BuildPalette sets entry 0 to black for points inside the set, then hands the palette
 * number to one of three fillers: a per-index gradient, a six-segment colour wheel, or a fixed
 * list of sixteen. Each filler writes entries 1..N and returns N. SmoothColour later cycles over
 * those N entries and blends neighbours with BlendColour, so the N returned here is the count it
 * needs.
 */
#include "palette.h"

#include <cmath>

namespace {

QRgb Rgb(int r, int g, int b) {
    return qRgba(r, g, b, 255);
}

int Gradient(int palette, TColorTable& table) {
    // The 64-colour variants fill 63 entries with four times the per-entry step, so psGrey64 at i
    // = 63 gives 255 - 252 = 3.
    const int n = (palette == psDeepBlue64 || palette == psGrey64) ? 63 : 255;
    for (int i = 1; i <= n; ++i) {
        QRgb c = 0;
        switch (palette) {
        case psDefault:
            // The blue channel wraps: it climbs from 129 at i = 1 to 255 at i = 127, drops to 0 at
            // i = 128 and climbs again.
            c = Rgb(i, i, (i + 128) % 256);
            break;
        case psDeepBlue:
            c = Rgb(i, i, i * 200 / 255 + 55);
            break;
        case psDeepBlue64:
            c = Rgb(4 * i, 4 * i, i * 200 / 255 + 55);
            break;
        case psBlue:
            c = Rgb(0, 0, 255 - i);
            break;
        case psRed:
            c = Rgb(255 - i, 0, 0);
            break;
        case psGreen:
            c = Rgb(0, 255 - i, 0);
            break;
        case psBlack:
            c = Rgb(i, i, i);
            break;
        case psGrey:
            c = Rgb(255 - i, 255 - i, 255 - i);
            break;
        case psGrey64:
            c = Rgb(255 - 4 * i, 255 - 4 * i, 255 - 4 * i);
            break;
        }
        table[i] = c;
    }
    return n;
}

// Six segments around the colour wheel. The ramp step comes from (i-1) mod 6,
// not from the position inside the segment, so with 63 colours each ten-entry
// segment ramps, restarts after six entries, and the last three entries repeat
// the one before them.
int Wheel(int n, int lo, int hi, TColorTable& table) {
    // With 36 colours s = 6, so each of the six segments holds one full ramp. The Sharp variant
    // gives d = 254 / 6 = 42, so the last step lies 5 x 42 = 210 from the segment's edge.
    const int s = n / 6;
    const int d = (hi - lo) / s;
    for (int i = 1; i <= n; ++i) {
        const int a = i - 1;
        const int e = (a % 6) * d;
        const int k = a / s;
        switch (k) {
        case 0:
            table[i] = Rgb(lo + e, lo, hi);
            break;
        case 1:
            table[i] = Rgb(hi, lo, hi - e);
            break;
        case 2:
            table[i] = Rgb(hi, lo + e, lo);
            break;
        case 3:
            table[i] = Rgb(hi - e, hi, lo);
            break;
        case 4:
            table[i] = Rgb(lo, hi, lo + e);
            break;
        case 5:
            table[i] = Rgb(lo, hi - e, hi);
            break;
        default:
            table[i] = table[i - 1];
            break;
        }
    }
    return n;
}

constexpr QRgb kMaroon = 0xFF800000, kGreen = 0xFF008000, kOlive = 0xFF808000, kLime = 0xFF00FF00,
               kYellow = 0xFFFFFF00, kPurple = 0xFF800080, kRed = 0xFFFF0000, kFuchsia = 0xFFFF00FF,
               kNavy = 0xFF000080, kBlue = 0xFF0000FF, kSkyBlue = 0xFFA6CAF0, kAqua = 0xFF00FFFF,
               kWhite = 0xFFFFFFFF, kSilver = 0xFFC0C0C0, kGray = 0xFF808080, kTeal = 0xFF008080;

// Both lists hold the same sixteen colours, each once, in different orders.
constexpr QRgb kChromatic16[16] = {kMaroon, kGreen,   kOlive, kLime, kYellow,  kPurple,
                                   kRed,    kFuchsia, kNavy,  kBlue, kSkyBlue, kAqua,
                                   kWhite,  kSilver,  kGray,  kTeal};
constexpr QRgb kChromatic16_2[16] = {kMaroon, kOlive,   kGreen,  kLime, kYellow,  kSilver,
                                     kGray,   kTeal,    kWhite,  kAqua, kSkyBlue, kBlue,
                                     kNavy,   kFuchsia, kPurple, kRed};

// Entries 17 and above keep whatever values they held before.
int Listed(const QRgb (&colours)[16], TColorTable& table) {
    for (int i = 0; i < 16; ++i) {
        table[i + 1] = colours[i];
    }
    return 16;
}

} // namespace

int BuildPalette(int palette, TColorTable& table, int previousCount) {
    table[0] = Rgb(0, 0, 0);
    switch (palette) {
    case psDefault:
    case psDeepBlue:
    case psDeepBlue64:
    case psBlue:
    case psRed:
    case psGreen:
    case psBlack:
    case psGrey:
    case psGrey64:
        return Gradient(palette, table);
    case psChromatic64_Soft:
        return Wheel(63, 68, 212, table);
    case psChromatic64_Sharp:
        return Wheel(63, 1, 255, table);
    case psChromatic36_Soft:
        return Wheel(36, 68, 212, table);
    case psChromatic36_Sharp:
        return Wheel(36, 1, 255, table);
    case psChromatic16:
        return Listed(kChromatic16, table);
    case psChromatic16_2:
        return Listed(kChromatic16_2, table);
    default:
        return previousCount;
    }
}

QRgb BlendColour(QRgb a, QRgb b, double t) {
    // Alpha is blended as well. For example, u = 0, v = 255 and t = 0.5 give 127.5, which rounds
    // to 128.
    const auto mix = [t](int u, int v) { return static_cast<int>(std::lround(u + (v - u) * t)); };
    return qRgba(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)),
                 mix(qAlpha(a), qAlpha(b)));
}

QRgb SmoothColour(const TColorTable& table, int count, double nu, const TSmoothColouring& c) {
    if (nu < 0 || count < 1) {
        return table[0];
    }
    // A non-finite position, from an infinite nu or density, falls back to entry 0.
    const double position = nu * c.Density + c.Offset;
    if (!std::isfinite(position)) {
        return table[0];
    }
    const double whole = std::floor(position);
    const double t = position - whole;
    // Entries 1..count cycle; fmod keeps huge positions exact enough.
    double k = std::fmod(whole, static_cast<double>(count));
    // fmod keeps the sign of its argument. With count 16, position -0.5 gives whole = -1 and so k
    // = 15: entry 16 blends halfway into entry 1.
    if (k < 0) {
        k += count;
    }
    const int first = static_cast<int>(k);
    // Past the last entry the blend wraps to entry 1. Example: count 16, nu = 17.25, density 1 and
    // offset 0 give k = 1, so entry 2 is blended a quarter of the way toward entry 3.
    const int second = first + 1 == count ? 0 : first + 1;
    const QRgb a = table[static_cast<size_t>(first + 1)];
    // A whole position returns that entry exactly, without blending.
    if (t == 0) {
        return a;
    }
    return BlendColour(a, table[static_cast<size_t>(second + 1)], t);
}
