#pragma once

#include "bigfloat.h"
#include "dstypes.h"

#include <QString>
#include <QStringList>

#include <optional>

// The largest picture the renderer computes as one view.
inline constexpr int kMaxRenderViewSide = 8192;

// The command line of the headless renderer. Numbers always use ".".
struct RenderOptions {
    int Width = 640;
    int Height = 480;
    // With every digit given (a deep view's centre has hundreds).
    std::optional<TBigFloat> CenterX, CenterY;
    std::optional<TBigFloat> ViewWidth;
    int MaxIter = 255;
    TdsComputeMode Compute = cmAuto;
    int Palette = psDefault;
    // Smooth colouring and where its values fall along the palette.
    bool Smooth = false;
    double PaletteOffset = 0;
    double PaletteDensity = 1;
    // Each pixel the average of Supersample x Supersample computed ones.
    int Supersample = 1;
    // The picture's file, or "-" for standard output; empty: no picture.
    QString Output;
    // The picture's format, lower case, one of PictureFormats(): from the
    // file's extension, else from --format ("png" for standard output).
    QString Format;
    // The iteration map's .npy file; empty: none.
    QString Iterations;
    bool Stats = false;
    bool PrintView = false;
    bool AutoMaxIter = false;
    bool PlainPerturbation = false;
    QString Recording;    // a .mbf file to play, optional
    QString ZoomOutMovie; // zoom out from the view into this movie
    QString Movie;        // play the recording into this movie
    QString Codec;        // four-character code; empty: uncompressed
    int Quality = 7500;
    int FrameTime = 20;
    double ZoomRate = 1.01;
    bool Quiet = false;
    // A progress line on standard error even when it is no terminal.
    bool Progress = false;
    int Threads = 0; // 0: one worker per core
    // Questions answered without computing anything.
    bool Help = false;
    bool Version = false;
    bool ListPalettes = false;
    bool ListCodecs = false;

    bool ToStandardOutput() const { return Output == QLatin1String("-"); }
    bool MakesMovie() const { return !Movie.isEmpty() || !ZoomOutMovie.isEmpty(); }
    // A still beyond one view (a side above kMaxRenderViewSide, or
    // supersampled): computed in tiles and written as a PNG strip by strip.
    bool TiledStill() const {
        return !MakesMovie() &&
               (Width > kMaxRenderViewSide || Height > kMaxRenderViewSide || Supersample > 1);
    }
};

// Raised for a usage error; the message is one line.
struct UsageError {
    QString Message;
};

// args: without the program's name. Every usage error is found here, before
// anything is computed.
RenderOptions ParseRenderOptions(const QStringList& args);
QString RenderUsage();

// Reads a finite number written with "." as decimal separator, in extended
// precision. Empty optional on anything else.
std::optional<Extended> ParseExtended(const QString& text);
// The same with all its digits (up to kMaxNumberDigits significant ones) and
// any exponent: "1e-5000" is not 0.
std::optional<TBigFloat> ParseBig(const QString& text);
