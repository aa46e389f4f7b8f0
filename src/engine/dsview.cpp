#include "dsview.h"

#include "dsexception.h"
#include "dsnumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// A side must be at least this fraction of the bounds' magnitude for the
// 80-bit bounds to hold the view.
const Extended kHeldRelative = std::ldexp(Extended(1), -48);
// ... and above this, far from the 80-bit subnormals.
const Extended kHeldAbsolute = std::ldexp(Extended(1), -16000);

bool InDoubleRange(Extended v) {
    return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<double>::max();
}

// Bits kept beyond the pixel spacing: sub-pixel positions and some dozens
// of zooms by 2 before the centre needs more.
constexpr long kCenterMarginBits = 64;
} // namespace

bool BoundsHoldView(Extended xmin, Extended xmax, Extended ymin, Extended ymax) {
    if (!(InDoubleRange(xmin) && InDoubleRange(xmax) && InDoubleRange(ymin) &&
          InDoubleRange(ymax) && xmax > xmin && ymax > ymin)) {
        return false;
    }
    const Extended w = xmax - xmin;
    const Extended h = ymax - ymin;
    if (!InDoubleRange(w) || !InDoubleRange(h)) {
        return false;
    }
    const Extended magnitude =
        std::max({std::fabs(xmin), std::fabs(xmax), std::fabs(ymin), std::fabs(ymax)});
    return w >= kHeldAbsolute && h >= kHeldAbsolute && w >= magnitude * kHeldRelative &&
           h >= magnitude * kHeldRelative;
}

TDSView::TDSView() {
    DeriveFromBounds();
}

void TDSView::DeriveFromBounds() {
    FDeep = false;
    const Extended w = FXMax - FXMin;
    const Extended h = FYMax - FYMin;
    FCx.SetExtended(w / 2 + FXMin);
    FCy.SetExtended(h / 2 + FYMin);
    FWidth.SetExtended(w);
    FHeight.SetExtended(h);
}

TDSView TDSView::FromBounds(Extended xmin, Extended xmax, Extended ymin, Extended ymax) {
    // Not the whole set first: views are made by the hundred thousand when
    // a recording plays.
    TDSView v(TBare{});
    v.FXMin = xmin;
    v.FXMax = xmax;
    v.FYMin = ymin;
    v.FYMax = ymax;
    v.DeriveFromBounds();
    return v;
}

TDSView TDSView::FromCenter(const TBigFloat& cx, const TBigFloat& cy, const TBigFloat& width,
                            const TBigFloat& height) {
    const Extended x = cx.ToExtended();
    const Extended y = cy.ToExtended();
    const Extended w = width.ToExtended();
    const Extended h = height.ToExtended();
    const Extended xmin = x - w / 2, xmax = x + w / 2, ymin = y - h / 2, ymax = y + h / 2;
    if (BoundsHoldView(xmin, xmax, ymin, ymax)) {
        return FromBounds(xmin, xmax, ymin, ymax);
    }
    TDSView v(TBare{});
    v.FDeep = true;
    v.FCx = cx;
    v.FCy = cy;
    v.FWidth = width;
    v.FHeight = height;
    v.FWidth.SetBits(64);
    v.FHeight.SetBits(64);
    v.FXMin = cx.Plus(width.Times(-0.5)).ToExtended();
    v.FXMax = cx.Plus(width.Times(0.5)).ToExtended();
    v.FYMin = cy.Plus(height.Times(-0.5)).ToExtended();
    v.FYMax = cy.Plus(height.Times(0.5)).ToExtended();
    return v;
}

void TDSView::Check() const {
    bool ok;
    if (!FDeep) {
        ok = InDoubleRange(FXMin) && InDoubleRange(FXMax) && InDoubleRange(FYMin) &&
             InDoubleRange(FYMax) && FXMax > FXMin && FYMax > FYMin &&
             InDoubleRange(FXMax - FXMin) && InDoubleRange(FYMax - FYMin);
    } else {
        ok = FWidth.Sign() > 0 && FHeight.Sign() > 0 && FWidth.Exponent2() >= kDeepestExponent2 &&
             FHeight.Exponent2() >= kDeepestExponent2 && InDoubleRange(FXMin) &&
             InDoubleRange(FXMax) && InDoubleRange(FYMin) && InDoubleRange(FYMax) &&
             InDoubleRange(FWidth.ToExtended()) && InDoubleRange(FHeight.ToExtended());
    }
    if (!ok) {
        throw EDSException(
            QStringLiteral("The view cannot move there: a view %1 wide around (%2, %3) is beyond "
                           "what the arithmetic can represent.")
                .arg(FormatBig(FWidth, 6, UserDecimalSeparator()),
                     FormatBig(FCx, 15, UserDecimalSeparator()),
                     FormatBig(FCy, 15, UserDecimalSeparator())));
    }
}

long TDSView::CenterBits(const TBigFloat& width, int pixelsAcross, Extended magnitude) {
    const long spacing =
        -width.Exponent2() + static_cast<long>(std::ceil(std::log2(std::max(pixelsAcross, 2))));
    const long above = std::fabs(magnitude) > 1 ? std::ilogb(std::fabs(magnitude)) + 1 : 0;
    return std::max<long>(64, spacing + above + kCenterMarginBits);
}

int TDSView::CenterDigits(int pixelsAcross, int least) const {
    // log10 of the pixel spacing, from the side's binary exponent.
    const double spacing10 =
        (static_cast<double>(FWidth.Exponent2()) - std::log2(std::max(pixelsAcross - 1, 1))) *
        std::log10(2.0);
    // ... and of the centre's magnitude: digits count from its first one.
    const double magnitude10 =
        FCx.IsZero() && FCy.IsZero()
            ? spacing10
            : static_cast<double>(std::max(FCx.Exponent2(), FCy.Exponent2())) * std::log10(2.0);
    const double needed = std::ceil(std::max(magnitude10, spacing10) - spacing10) + 3;
    return static_cast<int>(std::clamp<double>(needed, least, 100000));
}

const std::string& TDSView::TypedCenterX() const {
    static const std::string none;
    return FTyped ? FTyped->X : none;
}

const std::string& TDSView::TypedCenterY() const {
    static const std::string none;
    return FTyped ? FTyped->Y : none;
}

TDSView TDSView::WithTypedCenter(const std::string& x, const std::string& y) const {
    TDSView v = *this;
    v.FTyped = x.empty() || y.empty() ? nullptr : std::make_shared<const TTyped>(TTyped{x, y});
    return v;
}

TDSView TDSView::CarryTypedCenter(const TDSView& next, long bits, bool sameCentre) const {
    if (!FTyped || (!sameCentre && (!(next.FCx == FCx) || !(next.FCy == FCy)))) {
        return next;
    }
    TDSView v = next;
    v.FTyped = FTyped;
    if (v.FDeep) {
        TBigFloat x, y;
        if (TBigFloat::Parse(FTyped->X, std::max(bits, v.FCx.Bits()), x) &&
            TBigFloat::Parse(FTyped->Y, std::max(bits, v.FCy.Bits()), y)) {
            v = FromCenter(x, y, v.FWidth, v.FHeight);
            v.FTyped = FTyped;
        }
    }
    return v;
}

bool operator==(const TDSView& a, const TDSView& b) {
    if (a.FDeep != b.FDeep) {
        return false;
    }
    if (!a.FDeep) {
        return a.FXMin == b.FXMin && a.FXMax == b.FXMax && a.FYMin == b.FYMin && a.FYMax == b.FYMax;
    }
    return a.FCx == b.FCx && a.FCy == b.FCy && a.FWidth == b.FWidth && a.FHeight == b.FHeight;
}
