#pragma once

#include "bigfloat.h"
#include "dstypes.h"
#include "floatexp.h"

#include <memory>
#include <string>

// The part of the plane a picture shows: pixel (x, y) of a W x H picture is
// XMin + x (XMax - XMin) / (W - 1), YMin + y (YMax - YMin) / (H - 1).
//
// While the 80-bit arithmetic holds a view (each side far above the rounding
// of its bounds) the view is its four 80-bit bounds, exactly as every zoom
// and pan has always computed them. Deeper, it is its centre with as many
// bits as the view needs and its sides with an exponent of their own; the
// 80-bit bounds are then only the nearest values, for the arithmetics that
// take them.
class TDSView {
public:
    TDSView(); // the whole set

    // A view held in 80-bit bounds, whatever they are (Check tells whether
    // they make a view).
    static TDSView FromBounds(Extended xmin, Extended xmax, Extended ymin, Extended ymax);
    // The view of that centre and those sides: in 80-bit bounds when they
    // hold it, else deep with the centre's own precision.
    static TDSView FromCenter(const TBigFloat& cx, const TBigFloat& cy, const TBigFloat& width,
                              const TBigFloat& height);

    bool Deep() const { return FDeep; }
    Extended XMin() const { return FXMin; }
    Extended XMax() const { return FXMax; }
    Extended YMin() const { return FYMin; }
    Extended YMax() const { return FYMax; }
    // The sides as the 80-bit arithmetic has always taken them (XMax - XMin
    // while held; the nearest long double when deep, 0 below its range).
    Extended Width80() const { return FDeep ? FWidth.ToExtended() : FXMax - FXMin; }
    Extended Height80() const { return FDeep ? FHeight.ToExtended() : FYMax - FYMin; }
    // The exact centre ((XMax - XMin) / 2 + XMin in 80 bits while held).
    const TBigFloat& CenterX() const { return FCx; }
    const TBigFloat& CenterY() const { return FCy; }
    const TBigFloat& Width() const { return FWidth; }
    const TBigFloat& Height() const { return FHeight; }

    // Raises EDSException unless this is a view the program can compute:
    // finite, each side wider than zero, within the double range (what
    // recordings hold), and not deeper than kDeepestExponent2.
    void Check() const;

    // The bits a centre of about `magnitude` needs for a picture
    // `pixelsAcross` wide of a view `width` wide: from the centre's first
    // bit down to the pixel spacing's, and a margin.
    static long CenterBits(const TBigFloat& width, int pixelsAcross, Extended magnitude);
    // The significant decimal digits that write the centre of a picture
    // `pixelsAcross` wide so that it reads back within a hundredth of a
    // pixel: -log10(pixel spacing) + 3, never fewer than `least`.
    int CenterDigits(int pixelsAcross, int least) const;

    // Sides below 2^kDeepestExponent2 (about 1e-96000) are refused: their
    // centres would need more digits than a recording's number may have.
    static constexpr long kDeepestExponent2 = -320000;

    // The centre as the user typed it (a recording's, an option's, a
    // manifest's digits, with "." and "e"), kept while views stay about it:
    // a deeper view about the same centre reads the digits again in the bits
    // its pixel spacing needs, so the centre stays the decimal typed at any
    // depth. Empty for a centre the program computed.
    const std::string& TypedCenterX() const;
    const std::string& TypedCenterY() const;
    bool HasTypedCenter() const { return FTyped != nullptr; }
    // This view, its centre having been read from x and y.
    TDSView WithTypedCenter(const std::string& x, const std::string& y) const;
    // `next` with this view's typed centre when the two have the same centre
    // (or `sameCentre` says they have, for a next whose 80-bit bounds round
    // it); a deep `next` then has its centre read again from the digits with
    // at least `bits` (never fewer than it had).
    TDSView CarryTypedCenter(const TDSView& next, long bits, bool sameCentre = false) const;

    // Equal views compute the same pixels: the typed digits do not count.
    friend bool operator==(const TDSView& a, const TDSView& b);

private:
    struct TBare {};
    explicit TDSView(TBare) {}
    bool FDeep = false;
    Extended FXMin = -3, FXMax = 2, FYMin = -2, FYMax = 2;
    TBigFloat FCx, FCy, FWidth, FHeight;
    struct TTyped {
        std::string X, Y;
    };
    std::shared_ptr<const TTyped> FTyped;
    void DeriveFromBounds();
};

// True when 80-bit bounds hold the view they describe: finite, ordered, and
// each side at least 2^-48 of the bounds' magnitude (so a pixel of a
// picture up to several thousand pixels spans many units of their last
// place).
bool BoundsHoldView(Extended xmin, Extended xmax, Extended ymin, Extended ymax);
