#include "assemble.h"

#include "aviwriter_2.h"
#include "keyframes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

[[noreturn]] void Fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// The inner keyframe fades into the outer one over this many frame pixels
// at its edge, so that the change of sharpness leaves no visible seam.
constexpr double kFeather = 2.0;

// Output pixel x of a side of `length` pixels samples the source side (the
// same length) at u = c + (x - c) / scale, c the middle pixel: both pictures
// share their centre, and pixel centres map to pixel centres.
struct TTaps {
    std::vector<int> First;     // first source pixel of each output pixel
    std::vector<int> Count;     // how many
    std::vector<float> Weights; // Count of them from Offset
    std::vector<int> Offset;
    std::vector<float> Coverage; // 0..1: how much of the source lies here
};

TTaps MakeTaps(int length, double scale) {
    TTaps t;
    t.First.resize(static_cast<size_t>(length));
    t.Count.resize(static_cast<size_t>(length));
    t.Offset.resize(static_cast<size_t>(length));
    t.Coverage.resize(static_cast<size_t>(length));
    const double c = (length - 1) / 2.0;
    // Where the source is shrunk, the filter spans a whole frame pixel of it.
    const double radius = std::max(1.0, 1.0 / scale);
    for (int x = 0; x < length; ++x) {
        const double u = c + (x - c) / scale;
        const int lo = std::max(0, static_cast<int>(std::ceil(u - radius)));
        const int hi = std::min(length - 1, static_cast<int>(std::floor(u + radius)));
        t.First[static_cast<size_t>(x)] = lo;
        t.Offset[static_cast<size_t>(x)] = static_cast<int>(t.Weights.size());
        double sum = 0;
        std::vector<double> w;
        for (int i = lo; i <= hi; ++i) {
            const double weight = std::max(0.0, 1.0 - std::fabs(i - u) / radius);
            w.push_back(weight);
            sum += weight;
        }
        if (sum <= 0) {
            // Outside the source: nearest pixel, not covered.
            const int nearest = std::clamp(static_cast<int>(std::lround(u)), 0, length - 1);
            t.First[static_cast<size_t>(x)] = nearest;
            t.Weights.push_back(1.0f);
            t.Count[static_cast<size_t>(x)] = 1;
        } else {
            for (double weight : w) {
                t.Weights.push_back(static_cast<float>(weight / sum));
            }
            t.Count[static_cast<size_t>(x)] = static_cast<int>(w.size());
        }
        // Distance from the source's edge, in frame pixels.
        const double inside = std::min(u, (length - 1) - u) * scale;
        t.Coverage[static_cast<size_t>(x)] =
            static_cast<float>(std::clamp(inside / kFeather, 0.0, 1.0));
    }
    return t;
}

// The picture scaled about its centre as the taps say into the same size, as
// red, green and blue planes of floats (row-major).
// `rows` and `result` are the caller's, kept from frame to frame: a movie
// of thousands of frames then allocates (and faults in) its buffers once.
void Resample(const QImage& source, const TTaps& tx, const TTaps& ty, std::vector<float>& rows,
              std::vector<float>& result) {
    const int w = source.width();
    const int h = source.height();
    // Only the source rows some output row reads (an enlarged picture's
    // middle part).
    int top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        top = std::min(top, ty.First[static_cast<size_t>(y)]);
        bottom = std::max(bottom,
                          ty.First[static_cast<size_t>(y)] + ty.Count[static_cast<size_t>(y)] - 1);
    }
    // Rows first: each source row filtered along x.
    rows.resize(static_cast<size_t>(w) * h * 3);
    for (int y = top; y <= bottom; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        float* out = &rows[static_cast<size_t>(y) * w * 3];
        for (int x = 0; x < w; ++x) {
            float r = 0, g = 0, b = 0;
            const int first = tx.First[static_cast<size_t>(x)];
            const float* weight =
                &tx.Weights[static_cast<size_t>(tx.Offset[static_cast<size_t>(x)])];
            for (int k = 0; k < tx.Count[static_cast<size_t>(x)]; ++k) {
                const QRgb p = in[first + k];
                r += weight[k] * qRed(p);
                g += weight[k] * qGreen(p);
                b += weight[k] * qBlue(p);
            }
            out[x * 3] = r;
            out[x * 3 + 1] = g;
            out[x * 3 + 2] = b;
        }
    }
    result.assign(static_cast<size_t>(w) * h * 3, 0.0f);
    for (int y = 0; y < h; ++y) {
        float* out = &result[static_cast<size_t>(y) * w * 3];
        const int first = ty.First[static_cast<size_t>(y)];
        const float* weight = &ty.Weights[static_cast<size_t>(ty.Offset[static_cast<size_t>(y)])];
        for (int k = 0; k < ty.Count[static_cast<size_t>(y)]; ++k) {
            const float* in = &rows[static_cast<size_t>(first + k) * w * 3];
            const float wk = weight[k];
            for (int i = 0; i < w * 3; ++i) {
                out[i] += wk * in[i];
            }
        }
    }
}

int Channel(float v) {
    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

} // namespace

int AssemblyFrameCount(int keyframes, int factor, double secondsPerDoubling, int frameTime) {
    if (keyframes <= 1) {
        return 1;
    }
    const double doublings = (keyframes - 1) * std::log2(double(factor));
    const double steps = std::round(doublings * secondsPerDoubling * 1000.0 / frameTime);
    // At most the frames an AVI index holds.
    return static_cast<int>(std::clamp(steps, 1.0, 2.0e9)) + 1;
}

double TAssemblyFrame::InnerScale(int factor) const {
    return std::pow(double(factor), -Fraction);
}

double TAssemblyFrame::OuterScale(int factor) const {
    return std::pow(double(factor), 1.0 - Fraction);
}

TAssemblyFrame AssemblyFrame(int keyframes, int frames, int frame, bool reverse) {
    TAssemblyFrame f;
    const qint64 steps = frames - 1;
    if (keyframes <= 1 || steps <= 0) {
        return f;
    }
    // Zooming in, frame j lies at level (keyframes - 1) (steps - j) / steps
    // in keyframe widths: kept as a fraction so that a frame on a keyframe
    // is exactly on it.
    const qint64 j = reverse ? frame : steps - frame;
    const qint64 level = qint64(keyframes - 1) * j;
    f.Inner = static_cast<int>(level / steps);
    const qint64 rest = level % steps;
    f.OnKeyframe = rest == 0;
    f.Fraction = double(rest) / double(steps);
    return f;
}

QImage ComposeFrame(const QImage& innerPicture, const QImage& outerPicture, int factor,
                    double fraction) {
    const QImage inner = innerPicture.convertToFormat(QImage::Format_ARGB32);
    if (fraction <= 0) {
        return inner;
    }
    const QImage outer = outerPicture.convertToFormat(QImage::Format_ARGB32);
    const int w = inner.width();
    const int h = inner.height();
    const double innerScale = std::pow(double(factor), -fraction);
    const double outerScale = std::pow(double(factor), 1.0 - fraction);
    const TTaps ix = MakeTaps(w, innerScale), iy = MakeTaps(h, innerScale);
    const TTaps ox = MakeTaps(w, outerScale), oy = MakeTaps(h, outerScale);
    // One set of buffers for the thread's frames.
    thread_local std::vector<float> rows, a, b;
    Resample(inner, ix, iy, rows, a);
    Resample(outer, ox, oy, rows, b);
    QImage frame(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
        const float cy = iy.Coverage[static_cast<size_t>(y)];
        for (int x = 0; x < w; ++x) {
            const float alpha = cy * ix.Coverage[static_cast<size_t>(x)];
            const size_t p = (static_cast<size_t>(y) * w + x) * 3;
            out[x] = qRgb(Channel(alpha * a[p] + (1 - alpha) * b[p]),
                          Channel(alpha * a[p + 1] + (1 - alpha) * b[p + 1]),
                          Channel(alpha * a[p + 2] + (1 - alpha) * b[p + 2]));
        }
    }
    return frame;
}

namespace {

QImage LoadKeyframe(const QString& dir, const TKeyframeSeries& series, int index) {
    const QString path = QDir(dir).filePath(series.FileName(index));
    QImageReader reader(path, "png");
    QImage picture;
    if (!reader.read(&picture)) {
        Fail(QStringLiteral("keyframe %1 cannot be read (%2): %3")
                 .arg(path)
                 .arg(index)
                 .arg(reader.errorString()));
    }
    if (picture.width() != series.PictureWidth || picture.height() != series.PictureHeight) {
        Fail(QStringLiteral("keyframe %1 is %2 x %3 pixels, not the series' %4 x %5")
                 .arg(path)
                 .arg(picture.width())
                 .arg(picture.height())
                 .arg(series.PictureWidth)
                 .arg(series.PictureHeight));
    }
    return picture.convertToFormat(QImage::Format_ARGB32);
}

// The keyframes of the series that are not in the folder, by name.
QStringList MissingKeyframes(const QString& dir, const TKeyframeSeries& series) {
    QStringList missing;
    for (int i = 0; i < series.Count(); ++i) {
        const QString path = QDir(dir).filePath(series.FileName(i));
        QImageReader reader(path, "png");
        if (!QFileInfo(path).isFile() ||
            reader.size() != QSize(series.PictureWidth, series.PictureHeight)) {
            missing << series.FileName(i);
        }
    }
    return missing;
}

// What a new file of the user's gets (the umask applied).
QFileDevice::Permissions NewFilePermissions() {
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ReadUser | QFileDevice::WriteUser;
#ifndef Q_OS_WIN
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (!(mask & S_IRGRP)) {
        p |= QFileDevice::ReadGroup;
    }
    if (!(mask & S_IWGRP)) {
        p |= QFileDevice::WriteGroup;
    }
    if (!(mask & S_IROTH)) {
        p |= QFileDevice::ReadOther;
    }
    if (!(mask & S_IWOTH)) {
        p |= QFileDevice::WriteOther;
    }
#endif
    return p;
}

// Renames the finished movie over the target (the file a symbolic link
// names, so that the link stays).
void PutInPlace(const QString& temp, const QString& target) {
    const QFileInfo info(target);
    const QString path = info.isSymLink() ? info.symLinkTarget() : target;
#ifdef Q_OS_WIN
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        Fail(QStringLiteral("cannot write the movie %1").arg(target));
    }
#else
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) !=
        0) {
        Fail(QStringLiteral("cannot write the movie %1: %2")
                 .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    }
#endif
}

} // namespace

int AssembleMovie(const TAssemblyOptions& o) {
    const TKeyframeSeries series = ReadManifest(o.Dir);
    const QStringList missing = MissingKeyframes(o.Dir, series);
    if (!missing.isEmpty()) {
        const int shown = 10;
        QString names = QStringList(missing.mid(0, shown)).join(QStringLiteral(", "));
        if (missing.size() > shown) {
            names += QStringLiteral(" and %1 more").arg(missing.size() - shown);
        }
        Fail(QStringLiteral("%1: %2 of the %3 keyframes are missing or incomplete: %4 (render "
                            "them with --keyframes)")
                 .arg(o.Dir)
                 .arg(missing.size())
                 .arg(series.Count())
                 .arg(names));
    }
    const int frames =
        AssemblyFrameCount(series.Count(), series.Factor, o.SecondsPerDoubling, o.FrameTime);

    // The movie goes to a file of its own beside the target first; declared
    // before the writer, so that on a failure the writer's last act (it
    // completes what it has) lands in that file, which then goes.
    const QFileInfo target(o.Movie);
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() +
                                                      QStringLiteral(".XXXXXX.avi")));
    TAviWriter_2 writer;
    // Checked for the movie's own size and rate before anything is written.
    writer.SelectCompressor(o.Codec, series.PictureWidth, series.PictureHeight, o.FrameTime);
    writer.SetCompressionQuality(o.Quality);
    writer.SetWidth(series.PictureWidth);
    writer.SetHeight(series.PictureHeight);
    writer.SetFrameTime(o.FrameTime);
    writer.SetStretch(false);
    writer.SetWavFileName(QString());
    const QString why = writer.CheckMovie(series.PictureWidth, series.PictureHeight, o.FrameTime);
    if (!why.isEmpty()) {
        Fail(why);
    }
    if (o.Announce) {
        const QSize size = writer.MovieFrameSize(series.PictureWidth, series.PictureHeight);
        o.Announce(QStringLiteral("%1: %2 x %3 pixels, %4, %5 frames/s, %6 frames (%7 s) from %8 "
                                  "keyframes")
                       .arg(o.Movie)
                       .arg(size.width())
                       .arg(size.height())
                       .arg(o.Codec.isEmpty() ? QStringLiteral("uncompressed") : o.Codec.toUpper())
                       .arg(1000.0 / o.FrameTime)
                       .arg(frames)
                       .arg(double(frames) * o.FrameTime / 1000.0)
                       .arg(series.Count()));
    }

    if (!temp.open()) {
        Fail(QStringLiteral("cannot write the movie %1: %2").arg(o.Movie, temp.errorString()));
    }
    // The writer's file takes this one's permissions: the earlier movie's,
    // or those of any new file of the user's, never the owner-only ones of a
    // temporary file.
    if (target.exists()) {
        temp.setPermissions(target.permissions());
    } else {
        temp.setPermissions(NewFilePermissions());
    }
    temp.close();
    writer.SetFileName(temp.fileName());

    // The two keyframes in use, loaded as the frames reach them.
    std::map<int, QImage> loaded;
    const auto keyframe = [&](int index) -> const QImage& {
        auto it = loaded.find(index);
        if (it == loaded.end()) {
            for (auto old = loaded.begin(); old != loaded.end();) {
                old = std::abs(old->first - index) > 1 ? loaded.erase(old) : std::next(old);
            }
            it = loaded.emplace(index, LoadKeyframe(o.Dir, series, index)).first;
        }
        return it->second;
    };

    bool begun = false;
    for (int j = 0; j < frames; ++j) {
        if (o.Cancelled && o.Cancelled()) {
            // The temporary file goes with `temp`; the target is untouched.
            return 0;
        }
        const TAssemblyFrame at = AssemblyFrame(series.Count(), frames, j, o.Reverse);
        const QImage frame = at.OnKeyframe
                                 ? keyframe(at.Inner)
                                 : ComposeFrame(keyframe(at.Inner), keyframe(at.Inner + 1),
                                                series.Factor, at.Fraction);
        if (!begun) {
            writer.BeginMovie(frame);
            begun = true;
        }
        writer.AddMovieFrame(frame);
        if (o.Progress) {
            o.Progress(j + 1, frames);
        }
    }
    writer.RequestFinish();
    writer.FinishMovie();
    if (writer.MovieFrames() != frames) {
        Fail(QStringLiteral("the movie %1 holds %2 of its %3 frames: it was not written")
                 .arg(o.Movie)
                 .arg(writer.MovieFrames())
                 .arg(frames));
    }
    PutInPlace(temp.fileName(), o.Movie);
    temp.setAutoRemove(false);
    return frames;
}
