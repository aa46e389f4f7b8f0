/*
 * Places a picture's pixels in the complex plane as positions on an integer grid over a base view.
 * Picture pixel x sits at grid position (OriginX + x·Num) / Den, and grid points 0 and GridWidth −
 * 1 are the base's edges. Shifted and ZoomedAbout change only these integers, using 128-bit
 * intermediates, so repeated pans and zooms gather no rounding. Derive then recomputes the
 * picture's own view, and Settled returns to a fresh grid on the current view once GridHolds
 * fails. ZoomedAt, Placed, CentredAt and Fitted build a fresh viewport from the current view,
 * using 80-bit bounds where they hold and a big-float centre and size otherwise. Params and Place
 * pass the grid to the kernels and to the perturbation map.
 */
#include "viewport.h"

#include "dsexception.h"
#include "perturbation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The grid's numbers stay far within 64 bits: every position of a picture
// (origin + x Num, x below 2^15) is then exact in 80 bits.
constexpr int64_t kMostGridNumber = int64_t(1) << 40;
// Origins get more room than Num and Den, because each pan adds dx·Num. Even so, 2^56 plus a pixel
// offset below 2^55 stays below 2^57, inside an 80-bit mantissa.
constexpr int64_t kMostGridOrigin = int64_t(1) << 56;

bool Fits(__int128 v, int64_t most) {
    // Compared in 128 bits, before any narrowing to int64_t.
    return v >= -static_cast<__int128>(most) && v <= static_cast<__int128>(most);
}

// Euclid's algorithm on absolute values; a zero argument gives the other's absolute value.
__int128 Gcd(__int128 a, __int128 b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0) {
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The bits a deep centre needs for a view `width` wide in `across` pixels,
// around a centre of the bounds' magnitude.
long CentreBitsFor(const TDSView& around, const TBigFloat& width, int across) {
    // The magnitude is the largest absolute lower bound plus the largest absolute upper bound. For
    // bounds x −2..1 and y −1.5..1.5 this is 2 + 1.5 = 3.5.
    return TDSView::CenterBits(width, across,
                               std::max(std::fabs(around.XMin()), std::fabs(around.YMin())) +
                                   std::max(std::fabs(around.XMax()), std::fabs(around.YMax())));
}

TBigFloat BigOf(const TTypedNumber& n, long bits) {
    TBigFloat value;
    // Each decimal digit is log2(10) bits: none of the typed ones is lost.
    const long digitBits = static_cast<long>(n.Digits.size()) * 10 / 3 + 64;
    // 10/3 is slightly above log2(10). For example, 30 typed digits ask for 100 + 64 = 164 bits,
    // unless bits is larger. With no digits, or digits that fail to parse, the double value is
    // used at 64 bits or more.
    if (!n.Digits.empty() && TBigFloat::Parse(n.Digits, std::max(bits, digitBits), value)) {
        return value;
    }
    return TBigFloat::FromExtended(n.Real, std::max<long>(bits, 64));
}

} // namespace

TDSView FittedView(const TDSView& view, int width, int height) {
    TDSView fitted;
    bool held = false;
    if (!view.Deep()) {
        Extended xmin = view.XMin(), xmax = view.XMax(), ymin = view.YMin(), ymax = view.YMax();
        const Extended w = xmax - xmin;
        const Extended h = ymax - ymin;
        const Extended cx = xmin + w / 2;
        const Extended cy = ymin + h / 2;
        // Pictures wider than 5:4 keep the height and widen x; others keep the width and set y. At
        // 640 x 480, 2560 > 2400, so the x sides become 640/480 of the height. At 500 x 400 (2000
        // = 2000), the height becomes 4/5 of the width.
        if (4 * width > 5 * height) {
            xmin = cx - (width * h / height) / 2;
            xmax = cx + (width * h / height) / 2;
        } else {
            ymin = cy - (height * w / width) / 2;
            ymax = cy + (height * w / width) / 2;
        }
        held = BoundsHoldView(xmin, xmax, ymin, ymax);
        fitted = TDSView::FromBounds(xmin, xmax, ymin, ymax);
    }
    // Big floats are used for deep views, or when the fitted 80-bit bounds fail where the original
    // ones held. Otherwise the 80-bit result from above is kept.
    if (!held &&
        (view.Deep() || BoundsHoldView(view.XMin(), view.XMax(), view.YMin(), view.YMax()))) {
        TBigFloat w = view.Width();
        TBigFloat h = view.Height();
        if (4 * width > 5 * height) {
            w = h.Times(double(width) / double(height));
        } else {
            h = w.Times(double(height) / double(width));
        }
        fitted = TDSView::FromCenter(view.CenterX(), view.CenterY(), w, h);
    }
    // The centre stays, though 80-bit bounds may round it.
    return view.CarryTypedCenter(fitted, fitted.CenterX().Bits(), true);
}

TDSView HomeView(int width, int height) {
    // Fitting to 320 x 240 first (wider than 5:4, so the height is kept) gives the home view a 4:3
    // framing before it is fitted to the requested size.
    return FittedView(FittedView(TDSView(), 320, 240), width, height);
}

TViewport::TViewport() {
    Derive();
}

TViewport::TViewport(const TDSView& view, int width, int height)
    : FBase(view), FGridWidth(width), FGridHeight(height), FWidth(width), FHeight(height) {
    // Sizes below 2 are rejected because pixel spacing divides by size − 1. This constructor makes
    // the grid the picture itself, one grid pixel per picture pixel.
    if (width < 2 || height < 2) {
        throw EDSException(QStringLiteral("A picture of %1 x %2 pixels has no pixel spacing: "
                                          "it needs at least 2 x 2.")
                               .arg(width)
                               .arg(height));
    }
}

TViewport TViewport::Centred(const TBigFloat& cx, const TBigFloat& cy, const TBigFloat& width,
                             int pictureWidth, int pictureHeight) {
    // The height follows the picture's shape, so pixels come out square: width 3 at 640 x 480
    // gives height 2.25.
    const double r = static_cast<double>(pictureHeight) / static_cast<double>(pictureWidth);
    return TViewport(TDSView::FromCenter(cx, cy, width, width.Times(r)), pictureWidth,
                     pictureHeight);
}

TViewport TViewport::Showing(const TDSView& view, int width, int height) {
    const double shape = view.Height().ToDouble() / view.Width().ToDouble();
    const double wanted = double(height) / double(width);
    // Shapes within a relative 1e-9 keep the view unchanged. Otherwise the shorter side grows
    // around the same centre, so all of the view stays visible. For example, a 4 x 2 view at 640 x
    // 480 (wanted 0.75) gets height 3.
    if (std::fabs(shape / wanted - 1) < 1e-9) {
        return TViewport(view, width, height);
    }
    TBigFloat w = view.Width();
    TBigFloat h = view.Height();
    if (shape > wanted) {
        w = h.Times(double(width) / double(height));
    } else {
        h = w.Times(wanted);
    }
    return TViewport(
        view.CarryTypedCenter(TDSView::FromCenter(view.CenterX(), view.CenterY(), w, h),
                              view.CenterX().Bits(), true),
        width, height);
}

bool TViewport::FreshGrid() const {
    // True only when picture pixel x is grid point x with the grid equal to the picture's size;
    // Derive then keeps no separate view.
    return FOriginX == 0 && FOriginY == 0 && FNum == 1 && FDen == 1 && !FTile &&
           FGridWidth == FWidth && FGridHeight == FHeight;
}

void TViewport::Derive() {
    if (FreshGrid()) {
        FDerived.reset();
        return;
    }
    const Extended x0 = GridPosition(FOriginX, FNum, FDen, 0);
    const Extended x1 = GridPosition(FOriginX, FNum, FDen, FWidth - 1);
    const Extended y0 = GridPosition(FOriginY, FNum, FDen, 0);
    const Extended y1 = GridPosition(FOriginY, FNum, FDen, FHeight - 1);
    if (!FBase.Deep()) {
        // Exactly the kernels' first and last pixels.
        const KernelParams p = Params();
        const Extended xmin = PixelToCx(p, 0), xmax = PixelToCx(p, FWidth - 1);
        const Extended ymin = PixelToCy(p, 0), ymax = PixelToCy(p, FHeight - 1);
        if (FTile || BoundsHoldView(xmin, xmax, ymin, ymax)) {
            FDerived = std::make_shared<const TDSView>(TDSView::FromBounds(xmin, xmax, ymin, ymax));
            return;
        }
    }
    // The centre moves by whole grid steps and parts of them from the base's;
    // it gets the bits the new pixel spacing needs.
    const FloatExp stepX = FBase.Width().ToFloatExp() * FloatExp(1.0 / (FGridWidth - 1));
    const FloatExp stepY = FBase.Height().ToFloatExp() * FloatExp(1.0 / (FGridHeight - 1));
    // The mid offset is the picture's grid centre minus the grid's centre (G − 1) / 2. It is taken
    // in Extended first so large origins cancel before narrowing. A 640-wide grid shifted by 10
    // (Num = Den = 1) gives (10 + 649) / 2 − 319.5 = 10 steps.
    const double midX = static_cast<double>((x0 + x1) / 2 - Extended(FGridWidth - 1) / 2);
    const double midY = static_cast<double>((y0 + y1) / 2 - Extended(FGridHeight - 1) / 2);
    // The size scales with the picture's grid span: 639 / 639 keeps the base width, and Num / Den
    // of 2 doubles it.
    const TBigFloat width = FBase.Width().Times(static_cast<double>((x1 - x0) / (FGridWidth - 1)));
    const TBigFloat height =
        FBase.Height().Times(static_cast<double>((y1 - y0) / (FGridHeight - 1)));
    const long bits = CentreBitsFor(FBase, width, std::max(FWidth, FHeight));
    TBigFloat cx = FBase.CenterX();
    TBigFloat cy = FBase.CenterY();
    cx.SetBits(std::max(cx.Bits(), bits));
    cy.SetBits(std::max(cy.Bits(), bits));
    FDerived = std::make_shared<const TDSView>(TDSView::FromCenter(
        cx.Plus(stepX * FloatExp(midX)), cy.Plus(stepY * FloatExp(midY)), width, height));
}

bool TViewport::GridHolds() const {
    if (FreshGrid() || FTile) {
        return true;
    }
    // A grid finer than its base would place its pixels with the base's
    // spacing's rounding; one whose arithmetic changed holds nothing.
    if (FNum < FDen || FNum > kMostGridNumber || FDen > kMostGridNumber ||
        FBase.Deep() != View().Deep()) {
        return false;
    }
    // Every pixel within two picture sides of the grid's centre: the
    // perturbation's differences then keep nearly the sub-pixel bits of a
    // fresh grid's.
    const Extended reach = 2 * Extended(std::max(FWidth, FHeight)) * FNum / FDen;
    const auto near = [reach](Extended a, Extended b, int grid) {
        const Extended mid = Extended(grid - 1) / 2;
        return std::fabs(a - mid) <= reach && std::fabs(b - mid) <= reach;
    };
    return std::llabs(FOriginX) <= kMostGridOrigin && std::llabs(FOriginY) <= kMostGridOrigin &&
           near(GridPosition(FOriginX, FNum, FDen, 0),
                GridPosition(FOriginX, FNum, FDen, FWidth - 1), FGridWidth) &&
           near(GridPosition(FOriginY, FNum, FDen, 0),
                GridPosition(FOriginY, FNum, FDen, FHeight - 1), FGridHeight);
}

TViewport TViewport::Rebased() const {
    // A fresh grid on the current view with the same picture size; the old base and its exact
    // integers are dropped.
    return TViewport(View(), FWidth, FHeight);
}

TViewport TViewport::Settled() const {
    return GridHolds() ? *this : Rebased();
}

TViewport TViewport::Fitted(int width, int height) const {
    return TViewport(FittedView(View(), width, height), width, height);
}

TViewport TViewport::ZoomedAt(int x, int y, Extended fp) const {
    const TDSView& base = View();
    const int w = FWidth;
    const int h = FHeight;
    if (!base.Deep()) {
        const Extended bw = base.XMax() - base.XMin();
        const Extended bh = base.YMax() - base.YMin();
        // The pixel's point is x / w of the width from the first bound. For xmin −2, width 3, w
        // 600 and x 300, it is −0.5; fp 2 then gives bounds −1.25..0.25.
        const Extended nx = Extended(x) / w * bw + base.XMin();
        const Extended ny = Extended(y) / h * bh + base.YMin();
        const Extended hx = bw / (2 * fp);
        const Extended hy = bh / (2 * fp);
        // 80 bits are kept when the new bounds hold, or when the current bounds did not hold
        // either.
        if (BoundsHoldView(nx - hx, nx + hx, ny - hy, ny + hy) ||
            !BoundsHoldView(base.XMin(), base.XMax(), base.YMin(), base.YMax())) {
            const TDSView next = TDSView::FromBounds(nx - hx, nx + hx, ny - hy, ny + hy);
            // A zoom about the centre keeps it, though the bounds round it.
            const bool about =
                nx == base.CenterX().ToExtended() && ny == base.CenterY().ToExtended();
            return TViewport(base.CarryTypedCenter(next, 64, about), w, h);
        }
    }
    // Deeper than the 80-bit bounds go: the centre gets the bits the new
    // view needs.
    const TBigFloat width = base.Width().Times(static_cast<double>(1 / fp));
    const TBigFloat height = base.Height().Times(static_cast<double>(1 / fp));
    const long bits = CentreBitsFor(base, width, std::max(w, h));
    TBigFloat cx = base.CenterX();
    TBigFloat cy = base.CenterY();
    cx.SetBits(std::max(cx.Bits(), bits));
    cy.SetBits(std::max(cy.Bits(), bits));
    // The same x / w placement as the 80-bit path, but from the centre: x / w − 0.5 of the width.
    cx = cx.Plus(base.Width().Times(static_cast<double>(x) / w - 0.5));
    cy = cy.Plus(base.Height().Times(static_cast<double>(y) / h - 0.5));
    return TViewport(base.CarryTypedCenter(TDSView::FromCenter(cx, cy, width, height), bits), w, h);
}

// Uses the same mapping as ZoomedAt, so a point read at a pixel is the point a zoom at that pixel
// centres on.
void TViewport::PointAt(int x, int y, TBigFloat& px, TBigFloat& py) const {
    const TDSView& base = View();
    const int w = FWidth;
    const int h = FHeight;
    if (!base.Deep()) {
        const Extended bw = base.XMax() - base.XMin();
        const Extended bh = base.YMax() - base.YMin();
        px = TBigFloat::FromExtended(Extended(x) / w * bw + base.XMin());
        py = TBigFloat::FromExtended(Extended(y) / h * bh + base.YMin());
        return;
    }
    px = base.CenterX().Plus(base.Width().Times(double(x) / w - 0.5));
    py = base.CenterY().Plus(base.Height().Times(double(y) / h - 0.5));
}

TViewport TViewport::WithWidth(const TTypedNumber& width) const {
    return Placed(&width, nullptr, nullptr);
}

TViewport TViewport::WithCenter(const TTypedNumber& x, const TTypedNumber& y) const {
    return Placed(nullptr, &x, &y);
}

TViewport TViewport::Placed(const TTypedNumber* width, const TTypedNumber* x,
                            const TTypedNumber* y) const {
    // With width null, x and y are both dereferenced, so a caller passes either width alone or
    // both coordinates. Height is always width · r.
    const double r = static_cast<double>(FHeight) / static_cast<double>(FWidth);
    // Any typed number marked exact forces the big-float path, even for shallow views.
    const bool exact = (width && width->Exact) || (x && x->Exact) || (y && y->Exact);
    TDSView next;
    bool held = false;
    if (!View().Deep() && !exact) {
        // Numbers a double holds, around a view the 80-bit bounds hold: the
        // bounds come out as they always have.
        const Extended w80 = View().XMax() - View().XMin();
        Extended cx = View().CenterX().ToExtended();
        Extended cy = View().CenterY().ToExtended();
        Extended w = w80;
        if (width != nullptr) {
            w = static_cast<double>(width->Real);
        } else {
            cx = static_cast<double>(x->Real);
            cy = static_cast<double>(y->Real);
        }
        held = BoundsHoldView(cx - w / 2, cx + w / 2, cy - w * r / 2, cy + w * r / 2);
        next = TDSView::FromBounds(cx - w / 2, cx + w / 2, cy - w * r / 2, cy + w * r / 2);
    }
    if (!held) {
        TBigFloat w = View().Width();
        if (width != nullptr) {
            // The width keeps 64 bits only; the extra precision goes into the centre.
            w = BigOf(*width, 64);
            w.SetBits(64);
        }
        const long bits = CentreBitsFor(View(), w, std::max(FWidth, FHeight));
        TBigFloat cx, cy;
        if (x != nullptr) {
            // Each coordinate gets the bits the new width needs at its own magnitude.
            cx = BigOf(*x, TDSView::CenterBits(w, std::max(FWidth, FHeight), x->Real));
            cy = BigOf(*y, TDSView::CenterBits(w, std::max(FWidth, FHeight), y->Real));
        } else {
            // The centre stays: with the bits the new width needs.
            cx = View().CenterX();
            cy = View().CenterY();
            cx.SetBits(std::max(cx.Bits(), bits));
            cy.SetBits(std::max(cy.Bits(), bits));
        }
        next = TDSView::FromCenter(cx, cy, w, w.Times(r));
        if (x == nullptr) {
            // The centre stays: typed digits are read again for the width.
            next = View().CarryTypedCenter(next, bits, true);
        }
    } else if (x == nullptr) {
        next = View().CarryTypedCenter(next, 64, true);
    }
    if (x != nullptr) {
        // The typed digits are attached after the view is built, in both paths.
        next = next.WithTypedCenter(x->Digits, y->Digits);
    }
    return TViewport(next, FWidth, FHeight);
}

TViewport TViewport::Shifted(int dx, int dy) const {
    TViewport next = *this;
    next.FTile = false;
    // Moving dx pixels adds dx·Num in grid units times Den. With Num 3, Den 2 and dx 4, the origin
    // grows by 12, which is 6 grid points, or 4 pixels of 1.5.
    const __int128 ox = __int128(FOriginX) + __int128(dx) * FNum;
    const __int128 oy = __int128(FOriginY) + __int128(dy) * FNum;
    if (!Fits(ox, kMostGridOrigin) || !Fits(oy, kMostGridOrigin)) {
        // Too far out retries the same shift on the rebased viewport, whose origins start again.
        return Rebased().Shifted(dx, dy);
    }
    next.FOriginX = static_cast<int64_t>(ox);
    next.FOriginY = static_cast<int64_t>(oy);
    next.Derive();
    return next.Settled();
}

TViewport TViewport::ZoomedAbout(int x, int y, int64_t num, int64_t den) const {
    if (num <= 0 || den <= 0) {
        throw EDSException(QStringLiteral("A zoom by %1 / %2 is no zoom.").arg(num).arg(den));
    }
    // Pixel (x, y) keeps its grid position: (O' + x N') / D' = (O + x N) / D
    // with N' / D' = (N / D) (den / num).
    const __int128 n = __int128(FNum) * den;
    const __int128 d = __int128(FDen) * num;
    const __int128 ox = (__int128(FOriginX) + __int128(x) * FNum) * num - __int128(x) * n;
    const __int128 oy = (__int128(FOriginY) + __int128(y) * FNum) * num - __int128(y) * n;
    // n and d are products of positive numbers, so g is at least 1. Zooming out by 1/2 about x 100
    // on a fresh grid gives N / D = 2/1 and origin −100, so pixel 100 stays at (−100 + 200) / 1 =
    // 100.
    const __int128 g = Gcd(Gcd(n, d), Gcd(ox, oy));
    if (!Fits(n / g, kMostGridNumber) || !Fits(d / g, kMostGridNumber) ||
        !Fits(ox / g, kMostGridOrigin) || !Fits(oy / g, kMostGridOrigin)) {
        // Rebasing a fresh grid cannot help, so only a moved grid retries on its rebased viewport.
        if (FreshGrid()) {
            throw EDSException(QStringLiteral("A zoom by %1 / %2 is too fine a step for the "
                                              "pixel grid.")
                                   .arg(num)
                                   .arg(den));
        }
        return Rebased().ZoomedAbout(x, y, num, den);
    }
    TViewport next = *this;
    next.FTile = false;
    next.FNum = static_cast<int64_t>(n / g);
    next.FDen = static_cast<int64_t>(d / g);
    next.FOriginX = static_cast<int64_t>(ox / g);
    next.FOriginY = static_cast<int64_t>(oy / g);
    next.Derive();
    return next.Settled();
}

TViewport TViewport::CentredAt(double x, double y, double factor) const {
    // Pixel (x, y), which may be fractional, becomes the centre, using spacing side / (size − 1).
    // At 640 wide, x 319.5 keeps the centre. The sides shrink by factor.
    const FloatExp stepX = View().Width().ToFloatExp() * FloatExp(1.0 / (FWidth - 1));
    const FloatExp stepY = View().Height().ToFloatExp() * FloatExp(1.0 / (FHeight - 1));
    const TBigFloat width = View().Width().Times(1 / factor);
    const TBigFloat height = View().Height().Times(1 / factor);
    const long bits = CentreBitsFor(View(), width, std::max(FWidth, FHeight));
    TBigFloat cx = View().CenterX();
    TBigFloat cy = View().CenterY();
    cx.SetBits(std::max(cx.Bits(), bits));
    cy.SetBits(std::max(cy.Bits(), bits));
    return TViewport(TDSView::FromCenter(cx.Plus(stepX * FloatExp(x - (FWidth - 1) / 2.0)),
                                         cy.Plus(stepY * FloatExp(y - (FHeight - 1) / 2.0)), width,
                                         height),
                     FWidth, FHeight);
}

TViewport TViewport::Tile(const TDSView& whole, int gridWidth, int gridHeight, int x0, int y0,
                          int w, int h) {
    // The grid is the whole still's, and the picture is a w x h window at (x0, y0) with Num = Den
    // = 1. FTile makes GridHolds true, so Settled never rebases a tile.
    TViewport tile(whole, gridWidth, gridHeight);
    tile.FWidth = w;
    tile.FHeight = h;
    tile.FOriginX = x0;
    tile.FOriginY = y0;
    tile.FTile = true;
    tile.Derive();
    return tile;
}

KernelParams TViewport::Params() const {
    KernelParams p;
    p.XMin = FBase.XMin();
    p.XMax = FBase.XMax();
    p.YMin = FBase.YMin();
    p.YMax = FBase.YMax();
    p.ImageWidth = FWidth;
    p.ImageHeight = FHeight;
    p.OriginX = FOriginX;
    p.OriginY = FOriginY;
    p.Num = FNum;
    p.Den = FDen;
    p.GridWidth = FGridWidth;
    p.GridHeight = FGridHeight;
    return p;
}

void TViewport::Place(TPerturbationMap& map, const TBigFloat& refX, const TBigFloat& refY) const {
    // Offset is the distance from the reference to grid point 0: the base's centre minus (G − 1) /
    // 2 steps.
    map.StepX = FBase.Width().ToFloatExp() * FloatExp(1.0 / (FGridWidth - 1));
    map.StepY = FBase.Height().ToFloatExp() * FloatExp(1.0 / (FGridHeight - 1));
    // Grid point (G - 1) / 2 is the base's centre.
    map.OffsetX = FBase.CenterX().Minus(refX) - map.StepX * FloatExp(double(FGridWidth - 1) / 2);
    map.OffsetY = FBase.CenterY().Minus(refY) - map.StepY * FloatExp(double(FGridHeight - 1) / 2);
    map.OriginX = FOriginX;
    map.OriginY = FOriginY;
    map.Num = FNum;
    map.Den = FDen;
    // The corners are the farthest pixels from the reference.
    const auto far = [](const FloatExp& a, const FloatExp& b) {
        return LessNonNegative(a.Abs(), b.Abs()) ? b.Abs() : a.Abs();
    };
    const FloatExp fx = far(map.DcX(0), map.DcX(FWidth - 1));
    const FloatExp fy = far(map.DcY(0), map.DcY(FHeight - 1));
    // DcMax is the distance to the farthest corner, combining the larger of the two end offsets on
    // each axis.
    map.DcMax = Sqrt(fx * fx + fy * fy);
    const FloatExp scale(static_cast<double>(FNum) / static_cast<double>(FDen));
    // The picture's spacing is a grid step times Num / Den. Extended range is needed when either
    // axis's spacing falls below kPerturbationDoubleSpacing.
    map.ExtendedRange =
        LessNonNegative((map.StepX * scale).Abs(), FloatExp(kPerturbationDoubleSpacing)) ||
        LessNonNegative((map.StepY * scale).Abs(), FloatExp(kPerturbationDoubleSpacing));
}

void TViewport::PixelsIn(const TViewport& other, double& x0, double& sx, double& y0,
                         double& sy) const {
    const FloatExp otherX = other.View().Width().ToFloatExp() * FloatExp(1.0 / (other.FWidth - 1));
    const FloatExp otherY =
        other.View().Height().ToFloatExp() * FloatExp(1.0 / (other.FHeight - 1));
    const FloatExp thisX = View().Width().ToFloatExp() * FloatExp(1.0 / (FWidth - 1));
    const FloatExp thisY = View().Height().ToFloatExp() * FloatExp(1.0 / (FHeight - 1));
    // The first pixels' distance, from the centres and the half sides.
    const FloatExp dx = View().CenterX().Minus(other.View().CenterX()) -
                        View().Width().ToFloatExp().Scaled(-1) +
                        other.View().Width().ToFloatExp().Scaled(-1);
    const FloatExp dy = View().CenterY().Minus(other.View().CenterY()) -
                        View().Height().ToFloatExp().Scaled(-1) +
                        other.View().Height().ToFloatExp().Scaled(-1);
    // Results are in the other picture's pixels. Same centre, half the width and both 641 wide
    // gives x0 160 and sx 0.5.
    x0 = (dx / otherX).ToDouble();
    y0 = (dy / otherY).ToDouble();
    sx = (thisX / otherX).ToDouble();
    sy = (thisY / otherY).ToDouble();
}

bool operator==(const TViewport& a, const TViewport& b) {
    // Compares the grids and bases, not the derived views, so two viewports showing the same area
    // through different grids are unequal.
    return a.FWidth == b.FWidth && a.FHeight == b.FHeight && a.FGridWidth == b.FGridWidth &&
           a.FGridHeight == b.FGridHeight && a.FOriginX == b.FOriginX && a.FOriginY == b.FOriginY &&
           a.FNum == b.FNum && a.FDen == b.FDen && a.FTile == b.FTile && a.FBase == b.FBase;
}
