#pragma once

#include "dstypes.h"
#include "dsview.h"
#include "palette.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

// Stills larger than a view can be: the picture is computed as a grid of
// views (tiles) of the same pixel grid, so that pixel (x, y) of the still
// lies where it would in one view of the whole size, and handed on in
// strips of rows; memory stays bounded whatever the size. With
// supersampling N the grid is N times the still's size each way and every
// N x N block of it becomes one pixel (their average).

// Each side of a still, and each side of the grid it is computed from.
inline constexpr int kMaxStillSide = 32768;
inline constexpr int kMaxSupersample = 4;
// The tiles' sides by default: rows wide enough for the vector lanes and
// the guessing, small enough that a tile's pictures stay a few megabytes.
inline constexpr int kStillTileWidth = 2048;
inline constexpr int kStillTileHeight = 512;

struct TStillSettings {
    // The view of the whole still: its first pixel is (XMin, YMin), its
    // last (XMax, YMax), as in a view of Width x Height.
    TDSView View;
    int Width = 640;
    int Height = 480;
    int Supersample = 1;
    int MaxIter = 255;
    TdsComputeMode Compute = cmAuto;
    int Palette = psDefault;
    TSmoothColouring Smooth;
    int Threads = 0; // 0: the view's default
    // Tile sides in grid pixels; 0 takes the defaults. Rounded down to
    // multiples of Supersample.
    int TileWidth = 0;
    int TileHeight = 0;
};

// Raises EDSException with the reason unless a still of that size and
// supersampling can be computed: each side 2..kMaxStillSide, supersampling
// 1..kMaxSupersample, and the grid (size x supersampling) within
// kMaxStillSide a side.
void CheckStillSize(int width, int height, int supersample);

// Averages each n x n block of `source` (ARGB32, sides multiples of n) into
// one pixel of `target` at (x, y) onwards: every channel the rounded mean.
void BoxFilterInto(const QImage& source, int n, QImage& target, int x, int y);
// The same into a new picture of a 1/n of the size.
QImage BoxFiltered(const QImage& source, int n);

class TTiledStill : public QObject {
    Q_OBJECT

public:
    explicit TTiledStill(const TStillSettings& settings, QObject* parent = nullptr);

    // Computes the still tile by tile and hands it on strip by strip, from
    // the top: sink(strip, firstRow) with strip's rows being the still's rows
    // firstRow onwards. The event loop runs meanwhile (the view's workers
    // hand their pixels over through it). False when cancelled.
    using TSink = std::function<void(const QImage& strip, int firstRow)>;
    bool Render(const TSink& sink);

    // Computes the still into a PNG file, written strip by strip through a
    // temporary file in the same folder: false when cancelled, and then an
    // earlier file of that name is left as it was. A failure raises
    // EDSException.
    bool WritePng(const QString& fileName);

    // Asks Render to stop soon; from any thread.
    void Cancel() { Cancelled.store(true); }
    bool WasCancelled() const { return Cancelled.load(); }
    // Asked several times a second while computing; true cancels (the
    // renderer ties it to its signal flag).
    std::function<bool()> CancelRequested;

    const TStillSettings& Settings() const { return S; }
    // Grid points a still of these settings computes.
    qint64 TotalPoints() const;

signals:
    // Grid points done so far, of TotalPoints(); rises only.
    void Progress(qint64 done, qint64 total);

private:
    TStillSettings S;
    std::atomic<bool> Cancelled{false};
};
