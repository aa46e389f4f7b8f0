#pragma once

#include "bigfloat.h"
#include "dstypes.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class TDSView;

// The largest picture the renderer computes as one view.
inline constexpr int kMaxRenderViewSide = 8192;
// Each keyframe this many times wider than the one before, at most.
inline constexpr int kMaxKeyframeFactor = 32;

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
    // Move the view to the nearest minibrot before anything is computed.
    bool NearestMinibrot = false;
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

    // A series of keyframes: the view, then the same centre ever wider.
    QString KeyframesDir;
    int KeyframeFactor = 2;
    bool KeyframeIterations = false;
    // Only these keyframes, START to END inclusive; empty: all.
    std::optional<std::pair<int, int>> Range;
    bool CountOnly = false;
    // The centre and width as typed, normalised ("." and "e"): the
    // series' manifest keeps them digit for digit.
    QString CenterXText, CenterYText, WidthText;
    // A movie assembled from the keyframes in this folder.
    QString AssembleDir;
    double SecondsPerDoubling = 1;
    bool Reverse = false;

    bool ToStandardOutput() const { return Output == QLatin1String("-"); }
    bool MakesMovie() const { return !Movie.isEmpty() || !ZoomOutMovie.isEmpty(); }
    bool MakesKeyframes() const { return !KeyframesDir.isEmpty(); }
    bool Assembles() const { return !AssembleDir.isEmpty(); }
    // A still beyond one view (a side above kMaxRenderViewSide, or
    // supersampled): computed in tiles and written as a PNG strip by strip.
    bool TiledStill() const {
        return !MakesMovie() && !MakesKeyframes() &&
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
// normalisedText, when given, receives the number as TBigFloat::Parse reads
// it, every digit kept.
std::optional<TBigFloat> ParseBig(const QString& text, QString* normalisedText = nullptr);

// The view the options give for a picture of o.Width x o.Height whose view
// is `now` before them. Raises UsageError for a view that cannot be
// computed.
TDSView OptionsView(const TDSView& now, const RenderOptions& o);
