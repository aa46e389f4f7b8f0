// A smooth zoom movie made from a keyframe series. Each frame lies at a
// zoom level between two neighbouring keyframes: the inner one (sharper,
// scaled down, covering the middle of the frame) is laid over the outer one
// (scaled up by at most the keyframe factor), so no frame enlarges any
// picture by more than the factor.
#pragma once

#include <QImage>
#include <QString>

#include <functional>

// The frames of a movie over `keyframes` keyframes, each `factor` times wider
// than the one before, at `secondsPerDoubling` seconds for every doubling of
// the width and `frameTime` ms a frame: the steps between the first and the
// last keyframe, round(doublings x seconds x 1000 / frameTime) and at least
// one, plus one, so that the movie begins and ends on a keyframe. A series of
// one keyframe makes one frame.
int AssemblyFrameCount(int keyframes, int factor, double secondsPerDoubling, int frameTime);

// Where frame `frame` of `frames` lies: between keyframe Inner and
// Inner + 1, its width that of Inner times factor^Fraction (0 <= Fraction
// < 1). Zooming in, frame 0 is the last (outermost) keyframe and the last
// frame keyframe 0; `reverse` zooms out instead.
struct TAssemblyFrame {
    int Inner = 0;
    double Fraction = 0;
    // Fraction is 0: the frame is keyframe Inner itself.
    bool OnKeyframe = true;
    // The scale of each keyframe in the frame: the inner one's at most 1,
    // the outer one's above 1 and at most the factor.
    double InnerScale(int factor) const;
    double OuterScale(int factor) const;
};
TAssemblyFrame AssemblyFrame(int keyframes, int frames, int frame, bool reverse);

// The frame at `fraction` between keyframe `inner` and the `outer` one
// (`factor` times wider, the same size): inner scaled down by
// factor^fraction over outer scaled up by factor^(1 - fraction), both
// about the picture's centre, blended over a narrow band at the inner
// one's edge. Each is resampled with a tent filter as wide as a frame
// pixel is in it (bilinear where it is enlarged). At fraction 0 the frame
// is `inner` itself. Format_ARGB32, opaque.
QImage ComposeFrame(const QImage& inner, const QImage& outer, int factor, double fraction);

struct TAssemblyOptions {
    QString Dir;
    QString Movie;
    QString Codec; // empty: uncompressed
    int Quality = 7500;
    int FrameTime = 20;
    double SecondsPerDoubling = 1;
    bool Reverse = false;
    // Called after the movie's format is known and after each frame.
    std::function<void(int done, int total)> Progress;
    std::function<void(const QString& line)> Announce;
    // Polled between frames: true abandons the movie.
    std::function<bool()> Cancelled;
};

// Makes the movie. It is written to a temporary file beside the target and
// renamed over it once complete: a failure or a cancellation leaves an
// earlier file of that name as it was. Raises std::runtime_error for a
// missing or unreadable keyframe (naming it), a manifest that cannot be
// read or a movie that cannot be written. Returns the frames written, 0 when
// cancelled.
int AssembleMovie(const TAssemblyOptions& options);
