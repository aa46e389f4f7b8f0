#pragma once

#include "dstypes.h"

#include <QString>
#include <QStringList>

#include <optional>

// The command line of the headless renderer. Numbers always use ".".
struct RenderOptions {
    int Width = 640;
    int Height = 480;
    std::optional<Extended> CenterX, CenterY;
    std::optional<Extended> ViewWidth;
    int MaxIter = 255;
    TdsComputeMode Compute = cmAuto;
    int Palette = psDefault;
    QString Output;
    bool Stats = false;
    bool PrintView = false;
    bool AutoMaxIter = false;
    QString Recording;    // a .mbf file to play, optional
    QString ZoomOutMovie; // zoom out from the view into this movie
    QString Movie;        // play the recording into this movie
    QString Codec;        // four-character code; empty: uncompressed
    int Quality = 7500;
    int FrameTime = 20;
    double ZoomRate = 1.01;
    bool Quiet = false;
    int Threads = 0; // 0: one worker per core
    bool Help = false;
};

// Raised for a usage error; the message is one line.
struct UsageError {
    QString Message;
};

RenderOptions ParseRenderOptions(const QStringList& args);
QString RenderUsage();

// Reads a finite number written with "." as decimal separator, in extended
// precision. Empty optional on anything else.
std::optional<Extended> ParseExtended(const QString& text);
