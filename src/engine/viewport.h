#pragma once

#include "dsview.h"
#include "floatexp.h"
#include "kernels.h"

#include <cstdint>
#include <memory>
#include <string>

struct TPerturbationMap;

// A number as the user gave it (a recording's line, an option): the value
// a recording's arithmetic takes (its nearest double) and its digits.
struct TTypedNumber {
    // The number as a real argument holds it: the nearest double for a
    // number read from text; all 80 bits for one the program made.
    Extended Real = 0;
    // Every digit, in the form TBigFloat::Parse reads ("." and "e"); empty
    // for a number the program made.
    std::string Digits;
    // More significant digits than a double holds, or a value below its
    // range: the number is taken with every digit even where the view is
    // shallow.
    bool Exact = false;
};

// Where the pixels of a picture lie in the plane: a view (TDSView) spread
// over a picture of Width x Height pixels. It is the one place that turns
// centres, widths, pixels, zoom factors and pans into bounds, pixel
// positions and the kernels' parameters.
//
// The pixels lie on a grid: GridWidth x GridHeight points spread over a base
// view (point 0 on its first bound, the last point on its last), pixel
// (x, y) at grid position ((OriginX + x Num) / Den, (OriginY + y Num) / Den).
// A fresh viewport is its view's own grid (origin 0, Num = Den = 1). The
// classic zooms and pans (clicks, the Zoom button, a recording's lines,
// the sequences) compute fresh viewports with exactly the bounds
// they always had. Our own gestures (drag, arrow keys, wheel, zoom out by
// the factor) keep the grid of the viewport they start from, so that every
// pixel that lands where an old one was lies there to the last bit, and its
// count can be kept (keptpixels.h). Grids are begun afresh where their
// numbers would grow too large or their pixels lose precision.
class TViewport {
public:
    // The whole set on a 320 x 240 picture, unfitted: the view at its birth.
    TViewport();
    // `view` spread over a width x height picture as it is (sides of at
    // least 2 pixels).
    TViewport(const TDSView& view, int width, int height);
    // `view` in a width x height picture with all of it in sight: the side
    // that the picture's shape asks for grows (none when the shapes agree).
    static TViewport Showing(const TDSView& view, int width, int height);
    // The view of that centre and width in a width x height picture; its
    // height is width x (height / width rounded to a double), as recordings
    // set it.
    static TViewport Centred(const TBigFloat& cx, const TBigFloat& cy, const TBigFloat& width,
                             int pictureWidth, int pictureHeight);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // The part of the plane from the first pixel to the last.
    const TDSView& View() const { return FDerived ? *FDerived : FBase; }
    // The view whose size chooses between the pixel scan and the guessing
    // and the automatic arithmetic: a tile's whole picture, else the view.
    const TDSView& DecidingView() const { return FTile ? FBase : View(); }
    bool IsTile() const { return FTile; }
    // The pixels lie on their view's own grid.
    bool FreshGrid() const;

    // --- the classic geometry (bounds as they have always been computed) ---
    // The view fitted to a new picture size: the centre stays, and the side
    // that the picture's shape keeps (the height when wider than 5:4).
    TViewport Fitted(int width, int height) const;
    // The zoom about pixel (x, y) by `factor` (> 1 in, < 1 out): the new
    // centre is the point at x / Width, y / Height of the view.
    TViewport ZoomedAt(int x, int y, Extended factor) const;
    // The pan that centres the point at x / Width, y / Height.
    TViewport CenteredOn(int x, int y) const { return ZoomedAt(x, y, 1); }
    // That point (the zooms' and the capture lines' point).
    void PointAt(int x, int y, TBigFloat& px, TBigFloat& py) const;
    // The recording's "MandelWidth" and "MandelCenter": the other numbers
    // stay, the height is the width x height / width of the picture.
    // Where the view and the numbers are shallow, every number passes
    // through a double and the bounds come out in 80 bits as they always
    // have; deeper, numbers keep every digit and the centre the bits the
    // pixel spacing needs.
    TViewport WithWidth(const TTypedNumber& width) const;
    TViewport WithCenter(const TTypedNumber& x, const TTypedNumber& y) const;

    // --- our own gestures, on the grid ---
    // The view moved by dx, dy pixel spacings (pixel (dx, dy) of this one
    // is pixel (0, 0) of the new one).
    TViewport Shifted(int dx, int dy) const;
    // The zoom by num / den (> 1 in, < 1 out) that keeps the point of pixel
    // (x, y) where it is.
    TViewport ZoomedAbout(int x, int y, int64_t num, int64_t den) const;
    // The view `factor` times narrower (> 1 zooms in) centred on the point at
    // pixel position (x, y), which may lie between pixels: a fresh grid.
    TViewport CentredAt(double x, double y, double factor) const;
    // A w x h tile at (x0, y0) of a gridWidth x gridHeight picture of
    // `whole`: each of its pixels lies where it lies in the whole.
    static TViewport Tile(const TDSView& whole, int gridWidth, int gridHeight, int x0, int y0,
                          int w, int h);

    // --- pixels ---
    // The kernels' placement (bounds, size and grid); the other fields keep
    // their defaults.
    KernelParams Params() const;
    // The perturbation's placement against a reference at (refX, refY),
    // DcMax and ExtendedRange included.
    void Place(TPerturbationMap& map, const TBigFloat& refX, const TBigFloat& refY) const;
    // Pixel j of this viewport lies at x0 + j sx, y0 + j sy in the pixels of
    // `other` (to a small part of a pixel: for previews and to find pixels
    // to compare).
    void PixelsIn(const TViewport& other, double& x0, double& sx, double& y0, double& sy) const;

    // Equal viewports compute the same pixels.
    friend bool operator==(const TViewport& a, const TViewport& b);

private:
    TDSView FBase;
    int FGridWidth = 320, FGridHeight = 240;
    int64_t FOriginX = 0, FOriginY = 0, FNum = 1, FDen = 1;
    bool FTile = false;
    int FWidth = 320, FHeight = 240;
    // The view of a grid that is not its base's own (shared: viewports are
    // copied often, and views of any precision are not small).
    std::shared_ptr<const TDSView> FDerived;

    // Derives the view from the grid.
    void Derive();
    // Within the limits that keep the grid exact and its pixels precise.
    bool GridHolds() const;
    // The same pixels' view on a fresh grid.
    TViewport Rebased() const;
    // The grid kept, or begun afresh when it no longer holds.
    TViewport Settled() const;
    TViewport Placed(const TTypedNumber* width, const TTypedNumber* x, const TTypedNumber* y) const;
};

// The view `view` becomes in a width x height picture (TViewport::Fitted).
TDSView FittedView(const TDSView& view, int width, int height);
// The whole set as a new view shows it in a width x height picture: born
// 320 x 240, then fitted.
TDSView HomeView(int width, int height);
