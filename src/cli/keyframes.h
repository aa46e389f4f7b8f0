// A keyframe series: the picture of a deep view and of the same centre at
// ever wider views, each Factor times wider than the one before, until the
// whole set is in sight. Each keyframe is a PNG file of its own (and, on
// request, its iteration map); a manifest in the same folder describes the
// series, so that any number of processes, on any number of machines, can
// share the work and a movie can be assembled from the files later.
#pragma once

#include "dsview.h"
#include "viewport.h"

#include <QJsonObject>
#include <QString>

#include <vector>

struct RenderOptions;

struct TKeyframe {
    // The view's width as the text every process reads it from.
    QString Width;
    int MaxIter = 0;
};

struct TKeyframeSeries {
    QString CenterX, CenterY; // as typed (normalised), every digit kept
    QString Width;            // of keyframe 0, as typed
    int Factor = 2;
    int PictureWidth = 0, PictureHeight = 0;
    int MaxIter = 0;
    bool AutoMaxIter = false;
    QString Compute;
    bool PlainPerturbation = false;
    QString Palette;
    bool Smooth = false;
    double PaletteOffset = 0, PaletteDensity = 1;
    bool IterationMaps = false;
    QString Version;
    // Keyframe 0 is the given view; the last is the first whose view holds
    // the whole Home view.
    std::vector<TKeyframe> Keyframes;

    int Count() const { return static_cast<int>(Keyframes.size()); }
    // "keyframe-00042.png": zero-padded to at least five digits, more when
    // the series has more keyframes, so that names sort in index order.
    QString FileName(int index) const;
    // The iteration map beside it: "keyframe-00042.npy".
    QString MapName(int index) const;
    // The view keyframe `index` shows: the one `--center` and `--width`
    // with its width give for a picture of this size.
    TDSView View(int index) const;

    QJsonObject ToJson() const;
    // Raises std::runtime_error naming what is missing or malformed.
    static TKeyframeSeries FromJson(const QJsonObject& json);
};

inline constexpr char kManifestName[] = "manifest.json";

// The series the options describe (--center, --width, --size,
// --keyframe-factor, --maxiter, --auto-maxiter and the colours). Raises
// UsageError for a view the program cannot compute.
TKeyframeSeries PlanKeyframes(const RenderOptions& o);

// True when `view` holds all of `inner`.
bool ViewHolds(const TDSView& view, const TDSView& inner);

// MaxIter of a keyframe of width `width` with --auto-maxiter: `deepest`
// (the --maxiter, for keyframe 0 of width `deepestWidth`) scaled by the
// keyframe's magnification doublings over the Home view's width
// `homeWidth` against keyframe 0's: it falls linearly with the logarithm of
// the width. Never below 255 (nor above `deepest`).
int AutoKeyframeMaxIter(int deepest, double log2DeepestWidth, double log2Width,
                        double log2HomeWidth);

// Creates the folder if needed and writes the manifest unless one is there
// already; an existing one must describe the same series. Two processes
// starting at once write the same file once: the manifest is written whole
// to a temporary file and linked into place only if no other is there.
// Raises std::runtime_error with a message that names the folder and, on a
// mismatch, the first value that differs.
void EstablishManifest(const QString& dir, const TKeyframeSeries& series);
// The manifest of the folder. Raises std::runtime_error when there is none
// or it cannot be read.
TKeyframeSeries ReadManifest(const QString& dir);

// Keyframe `index` is in the folder whole: its PNG file reads as a picture
// of the series' size (a file cut short by a failed copy does not), and its
// iteration map, when the series has them, has the size it must have.
bool KeyframeComplete(const QString& dir, const TKeyframeSeries& series, int index);
