/*
 * Computes stills larger than one view by splitting their supersampled pixel grid into tiles. Each
 * tile is computed by one reused TDSMandel as a tile of the whole grid. Finished tiles are
 * gathered into a strip of full-width rows, and the strip is handed to a sink before the next row
 * of tiles starts. Render checks the size, cuts the grid with TileStarts and configures the view
 * once. For each tile it waits in a local event loop until OnFinish or a cancel, and reports
 * rising progress in grid points. With supersampling, BoxFilterInto shrinks each tile into its
 * place in the strip. WritePng feeds the strips to a PNG writer and commits only a complete
 * picture.
 */
#include "tiledstill.h"

#include "dsexception.h"
#include "dsmandel.h"
#include "pngstripwriter.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <vector>

void CheckStillSize(int width, int height, int supersample) {
    if (width < 2 || height < 2 || width > kMaxStillSide || height > kMaxStillSide) {
        throw EDSException(QStringLiteral("The still's size %1 x %2 is outside 2 x 2 to %3 x %3.")
                               .arg(width)
                               .arg(height)
                               .arg(kMaxStillSide));
    }
    if (supersample < 1 || supersample > kMaxSupersample) {
        throw EDSException(QStringLiteral("Supersampling %1 is outside 1 to %2.")
                               .arg(supersample)
                               .arg(kMaxSupersample));
    }
    // The third check multiplies in 64 bits. For example, 20000 wide supersampled 2 times passes
    // the first two checks, but its grid of 40000 exceeds kMaxStillSide.
    if (qint64(width) * supersample > kMaxStillSide ||
        qint64(height) * supersample > kMaxStillSide) {
        throw EDSException(
            QStringLiteral("A still of %1 x %2 supersampled %3 times would be computed at "
                           "%4 x %5 pixels; at most %6 a side can be.")
                .arg(width)
                .arg(height)
                .arg(supersample)
                .arg(qint64(width) * supersample)
                .arg(qint64(height) * supersample)
                .arg(kMaxStillSide));
    }
}

// Sums each output column's n x n block channel by channel, adding area / 2 before the integer
// division to round. With n 2 and a channel summing to 6, this gives (6 + 2) / 4 = 2. Source rows
// or columns past h·n or w·n are ignored. target must be 32-bit ARGB with room for w x h pixels
// from (x, y).
void BoxFilterInto(const QImage& source, int n, QImage& target, int x, int y) {
    const int w = source.width() / n;
    const int h = source.height() / n;
    const int area = n * n;
    std::vector<int> sums(static_cast<size_t>(w) * 4);
    for (int row = 0; row < h; ++row) {
        // The sums are cleared for each output row, since one vector serves every row.
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = 0; k < n; ++k) {
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(row * n + k));
            for (int col = 0; col < w * n; ++col) {
                int* s = &sums[static_cast<size_t>(col / n) * 4];
                s[0] += qRed(in[col]);
                s[1] += qGreen(in[col]);
                s[2] += qBlue(in[col]);
                s[3] += qAlpha(in[col]);
            }
        }
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y + row)) + x;
        for (int col = 0; col < w; ++col) {
            const int* s = &sums[static_cast<size_t>(col) * 4];
            out[col] = qRgba((s[0] + area / 2) / area, (s[1] + area / 2) / area,
                             (s[2] + area / 2) / area, (s[3] + area / 2) / area);
        }
    }
}

QImage BoxFiltered(const QImage& source, int n) {
    if (n <= 1) {
        // n of 1 or less returns the source as it is, without converting its format.
        return source;
    }
    QImage out(source.width() / n, source.height() / n, QImage::Format_ARGB32);
    // Converted so its scan lines can be read as QRgb values.
    BoxFilterInto(source.convertToFormat(QImage::Format_ARGB32), n, out, 0, 0);
    return out;
}

namespace {
// The starts of the tiles along a side of `grid` pixels: pieces of `tile`
// (a multiple of n), the last one shorter; a last piece of one pixel (a
// view has two at least) joins the one before.
std::vector<int> TileStarts(int grid, int tile, int n) {
    // Rounding the tile down to a multiple of n (at least n) puts every tile edge on an n x n
    // block edge, so no averaged block straddles two tiles.
    tile = std::max(n, tile - tile % n);
    std::vector<int> starts;
    for (int at = 0; at < grid; at += tile) {
        starts.push_back(at);
    }
    // The grid and every tile are multiples of n, so a piece of one pixel occurs only when n is 1.
    // For example, grid 2049 with tile 2048 gives 0, 2048, then drops 2048, ending as {0, 2049}.
    if (starts.size() > 1 && grid - starts.back() < 2) {
        starts.pop_back();
    }
    // The grid's end is appended as a closing bound, so callers read pairs starts[i], starts[i +
    // 1].
    starts.push_back(grid);
    return starts;
}
} // namespace

TTiledStill::TTiledStill(const TStillSettings& settings, QObject* parent)
    : QObject(parent), S(settings) {}

qint64 TTiledStill::TotalPoints() const {
    // Widened to 64 bits before multiplying: 32768 x 32768 points exceed int.
    return qint64(S.Width) * S.Supersample * qint64(S.Height) * S.Supersample;
}

bool TTiledStill::Render(const TSink& sink) {
    CheckStillSize(S.Width, S.Height, S.Supersample);
    S.View.Check();
    // Both grid sides fit in int because CheckStillSize has bounded them by kMaxStillSide.
    const int n = S.Supersample;
    const int gridW = S.Width * n;
    const int gridH = S.Height * n;
    const std::vector<int> xs =
        TileStarts(gridW, S.TileWidth > 0 ? S.TileWidth : kStillTileWidth, n);
    const std::vector<int> ys =
        TileStarts(gridH, S.TileHeight > 0 ? S.TileHeight : kStillTileHeight, n);

    TDSMandel view;
    if (S.Threads > 0) {
        view.SetThreadCount(S.Threads);
    }
    view.RefreshMode = rmTimer;
    view.IncrementMode = imBitmap;
    view.MaxIterAuto = false;
    view.SetPalette(S.Palette);
    view.SetSmoothColouring(S.Smooth);
    view.SetMaxIter(S.MaxIter);
    // Every tile in the arithmetic the whole still would have.
    view.ComputeMode = S.Compute == cmAuto ? TDSMandel::AutoComputeModeFor(S.View) : S.Compute;

    const qint64 total = TotalPoints();
    qint64 done = 0;
    qint64 reported = -1;
    // Emits only increases, and reported starts below zero so report(0) emits once; Progress
    // therefore never falls, even when a poll's estimate lags.
    auto report = [&](qint64 value) {
        if (value > reported) {
            reported = value;
            emit Progress(value, total);
        }
    };
    report(0);
    // Latches: once CancelRequested returns true, Cancelled stays set for later calls and for
    // WasCancelled.
    auto cancelled = [&] {
        if (CancelRequested && CancelRequested()) {
            Cancelled.store(true);
        }
        return Cancelled.load();
    };

    QImage strip;
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        const int y0 = ys[j];
        const int th = ys[j + 1] - y0;
        // The strip spans the still's full width with th / n rows, and is reallocated only when a
        // tile row's height changes.
        if (strip.width() != S.Width || strip.height() != th / n) {
            strip = QImage(S.Width, th / n, QImage::Format_ARGB32);
        }
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            const int x0 = xs[i];
            const int tw = xs[i + 1] - x0;
            if (cancelled()) {
                return false;
            }
            // The view's bounds change only when the tile's size does, which happens at the right
            // and bottom edges.
            if (view.ImageWidth != tw || view.ImageHeight != th) {
                view.SetBounds(0, 0, tw, th);
            }
            view.SetTile(S.View, gridW, gridH, x0, y0);
            // A fresh loop for each tile. The finished flag covers an OnFinish sent during Start
            // itself, since a quit issued before exec would not end the loop.
            QEventLoop loop;
            bool finished = false;
            const auto connection = QObject::connect(&view, &TDSMandel::OnFinish, &loop, [&] {
                finished = true;
                loop.quit();
            });
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (cancelled()) {
                    loop.quit();
                    return;
                }
                // Partial progress is the tile's points scaled by the view's percentage. A 2048 x
                // 512 tile at 50% adds 524288 to done.
                report(done + qint64(tw) * th * view.Statistic->Percent / 100);
            });
            poll.start(50);
            view.Start();
            if (!finished) {
                loop.exec();
            }
            // Cut so that OnFinish emissions from the shared view no longer reach this tile's
            // lambda, which captures locals of this iteration.
            QObject::disconnect(connection);
            // The loop ended without OnFinish only through a cancel. The view is stopped, and the
            // partial strip never reaches the sink.
            if (!finished) {
                view.Cancel();
                return false;
            }
            done += qint64(tw) * th;
            report(done);
            // x0 and y0 are multiples of n, so x0 / n and y0 / n below are exact.
            if (n == 1) {
                for (int row = 0; row < th; ++row) {
                    std::copy_n(reinterpret_cast<const QRgb*>(view.Image.constScanLine(row)), tw,
                                reinterpret_cast<QRgb*>(strip.scanLine(row)) + x0);
                }
            } else {
                BoxFilterInto(view.Image, n, strip, x0 / n, 0);
            }
        }
        // The same strip object is refilled for the next row of tiles, so a sink that keeps the
        // pixels must copy them.
        sink(strip, y0 / n);
    }
    return true;
}

bool TTiledStill::WritePng(const QString& fileName) {
    // Checked before Open, so a rejected size creates no file.
    CheckStillSize(S.Width, S.Height, S.Supersample);
    TPngStripWriter writer;
    // The file is begun before anything is computed: a folder that cannot
    // take it is known at once.
    writer.Open(fileName, S.Width, S.Height);
    const bool complete = Render([&](const QImage& strip, int) {
        // The stride is passed in pixels: bytesPerLine / 4 for 32-bit pixels.
        writer.WriteRows(reinterpret_cast<const QRgb*>(strip.constBits()), strip.height(),
                         strip.bytesPerLine() / 4);
    });
    if (!complete) {
        writer.Abandon();
        return false;
    }
    writer.Commit();
    return true;
}
