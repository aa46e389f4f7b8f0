// mandelbrot-render: pictures and movies of the explorer's engine, without a window.

#include "assemble.h"
#include "aviwriter_2.h"
#include "dsmandel.h"
#include "dsnumbers.h"
#include "dsscript.h"
#include "ffmpegapi.h"
#include "imageexport.h"
#include "keyframes.h"
#include "mandel_version.h"
#include "minibrot.h"
#include "renderoptions.h"
#include "tiledstill.h"
#include "vk_tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QMetaEnum>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

QString Ext(Extended v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.21Lg", v);
    return QString::fromLatin1(buf);
}

QString StatsJson(const TDSMandel& view) {
    const TDSStatistic& s = *view.Statistic;
    QStringList f;
    auto num = [&](const char* key, qint64 v) {
        f << QStringLiteral("\"%1\": %2").arg(QLatin1String(key)).arg(v);
    };
    auto str = [&](const char* key, const QString& v) {
        f << QStringLiteral("\"%1\": \"%2\"").arg(QLatin1String(key), v);
    };
    num("PointCount", s.PointCount());
    num("OutsideCount", s.OutsideCount);
    num("InsideCount", s.InsideCount());
    num("LoopCount", s.LoopCount);
    num("GuessedCount", s.GuessedCount);
    num("HighIterCount", s.HighIterCount);
    // With no point escaped there is no least escape count: null, rather
    // than the counter's starting value posing as one.
    if (s.MinIteration > s.MaxIteration) {
        f << QStringLiteral("\"MinIteration\": null");
    } else {
        num("MinIteration", s.MinIteration);
    }
    num("MaxIteration", s.MaxIteration);
    num("AverageIteration", s.AverageIteration());
    num("IterSum", s.IterSum);
    num("IterTotal", s.IterTotal);
    if (view.ActiveComputeMode == cmPerturbation) {
        // What the merged steps and interior detection left to do.
        num("Steps", s.Steps);
    }
    num("Duration", s.Duration);
    num("Speed", s.Speed());
    str("ComputeMode", EnumName(s.ComputeMode()));
    num("ZoomLevel", s.ZoomLevel());
    num("FrameCountToBorder", s.FrameCountToBorder());
    num("BorderMovieTime", s.BorderMovieTime());
    num("MaxIter", view.MaxIter());
    num("FrameCount", s.FrameCount);
    num("AviFrameCount", view.AviFrameCount);
    f << QStringLiteral("\"ZoomLevelLog10\": %1").arg(s.ZoomLevelLog10(), 0, 'g', 17);
    // The bounds while the 80-bit arithmetic holds the view; a deep view by
    // its centre, with the digits it needs, and its sides.
    const TDSView& v = view.View();
    if (!v.Deep()) {
        str("XMin", Ext(v.XMin()));
        str("XMax", Ext(v.XMax()));
        str("YMin", Ext(v.YMin()));
        str("YMax", Ext(v.YMax()));
    }
    const int digits = v.CenterDigits(view.ImageWidth, 21);
    str("CenterX", FormatBig(v.CenterX(), digits, QLatin1Char('.')));
    str("CenterY", FormatBig(v.CenterY(), digits, QLatin1Char('.')));
    str("Width", FormatBig(v.Width(), 21, QLatin1Char('.')));
    str("Height", FormatBig(v.Height(), 21, QLatin1Char('.')));
    // The reference orbit of a perturbation picture: what it cost and holds.
    if (view.ActiveComputeMode == cmPerturbation && view.Reference()) {
        const TReferenceJob::TFigures r = view.Reference()->Figures();
        if (r.Complete) {
            f << QStringLiteral(
                     "\"Reference\": {\"Bits\": %1, \"Iterations\": %2, \"Escaped\": %3, "
                     "\"Milliseconds\": %4, \"Bytes\": %5, \"Period\": %6, "
                     "\"NucleusMilliseconds\": %7}")
                     .arg(r.Bits)
                     .arg(r.Iterations)
                     .arg(r.Escaped ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(r.Milliseconds, 0, 'f', 1)
                     .arg(static_cast<qulonglong>(r.Bytes))
                     .arg(r.Period)
                     .arg(r.NucleusMilliseconds, 0, 'f', 1);
        }
    }
    return QStringLiteral("{") + f.join(QStringLiteral(", ")) + QStringLiteral("}");
}

struct ComputedView {
    bool Valid = false;
    TDSView View;
    int Width = 0, Height = 0, MaxIter = 0;
    static ComputedView Of(const TDSMandel& v) {
        return {true, v.View(), v.ImageWidth, v.ImageHeight, v.MaxIter()};
    }
    friend bool operator==(const ComputedView& a, const ComputedView& b) {
        return a.Valid == b.Valid && a.View == b.View && a.Width == b.Width &&
               a.Height == b.Height && a.MaxIter == b.MaxIter;
    }
};

// The signal that asked the renderer to end, or 0.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int signal) {
    gInterrupted = signal;
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// Runs the event loop until the condition holds; the view's hand-offs need
// it. The condition is looked at after each picture's end and stop (once
// their handlers are done), and on a slow timer for Ctrl+C.
template <typename Done> void RunUntil(TDSMandel& view, Done done) {
    if (done()) {
        return;
    }
    QEventLoop loop;
    auto check = [&] {
        if (done()) {
            loop.quit();
        }
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    QObject::connect(&view, &TDSMandel::OnStop, &loop, check, Qt::QueuedConnection);
    QObject::connect(&view, &TDSMandel::OnFinish, &loop, check, Qt::QueuedConnection);
    QObject::connect(&view, &TDSMandel::OnError, &loop, check, Qt::QueuedConnection);
    poll.start(50);
    loop.exec();
}

bool StandardErrorIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// One line on standard error, rewritten in place. While a movie renders:
// frames done of the expected count, time so far and an estimate of the
// time left. Otherwise how far the picture being computed is (and, while a
// recording plays, at which line).
class Progress {
public:
    Progress(TDSMandel& view, bool enabled, bool movie)
        : View(view), Enabled(enabled), Movie(movie) {
        Clock.start();
        if (!Enabled) {
            return;
        }
        if (Movie) {
            QObject::connect(&view, &TDSMandel::OnFinish, &Context, [this] { ShowMovie(); });
        } else {
            // Raised on a worker thread: shown on this one.
            QObject::connect(
                &view, &TDSMandel::OnPercentChange, &Context,
                [this](int percent) { ShowPicture(percent, false); }, Qt::QueuedConnection);
        }
    }
    // complete: the work is done, and a picture's line says so (however
    // quickly it was done).
    void End(bool complete = false) {
        if (Enabled && !Ended && complete && !Movie) {
            ShowPicture(100, true);
        }
        if (Shown) {
            std::fputc('\n', stderr);
            Shown = false;
        }
        Ended = true;
    }

private:
    void ShowMovie() {
        if (Ended || (!View.AviActive && View.AviFrameCount == 0)) {
            return;
        }
        const int done = View.AviFrameCount;
        const int expected = std::max(View.Statistic->FrameCount, done);
        const qint64 elapsed = Clock.elapsed() / 1000;
        QString line = QStringLiteral("frame %1").arg(done);
        if (View.ZoomMode == zmToBorder && expected > 0) {
            line += QStringLiteral(" of about %1").arg(expected);
        }
        line += QStringLiteral(", %1 elapsed").arg(FormatDuration(elapsed));
        if (View.ZoomMode == zmToBorder && done > 0 && expected > done) {
            line += QStringLiteral(", about %1 left")
                        .arg(FormatDuration(elapsed * (expected - done) / done));
        }
        Write(line);
    }
    void ShowPicture(int percent, bool always) {
        // A percentage a hundred times a picture is more than a terminal
        // needs to show.
        if (Ended || (!always && Shown && Written.elapsed() < 100)) {
            return;
        }
        QString line;
        if (View.Playing && !View.EvalStrings.isEmpty()) {
            line = QStringLiteral("line %1 of %2, ")
                       .arg(std::min<qsizetype>(View.ScriptIndex, View.EvalStrings.size()))
                       .arg(View.EvalStrings.size());
        }
        line += QStringLiteral("picture %1 %, %2 elapsed")
                    .arg(percent)
                    .arg(FormatDuration(Clock.elapsed() / 1000));
        Write(line);
    }
    void Write(const QString& line) {
        std::fprintf(stderr, "\r%-70s", qPrintable(line));
        std::fflush(stderr);
        Shown = true;
        Written.start();
    }

    TDSMandel& View;
    const bool Enabled;
    const bool Movie;
    bool Shown = false;
    bool Ended = false;
    QElapsedTimer Clock;
    QElapsedTimer Written;
    // The connections end with the line.
    QObject Context;
};

// The answer to --version.
QString VersionText() {
    return QStringLiteral("mandelbrot-render %1\nQt %2\n%3\n")
        .arg(QLatin1String(MANDEL_VERSION), QLatin1String(qVersion()), FfmpegVersionLine());
}

// The answer to --list-palettes: the names --palette takes.
QString PaletteList() {
    const QMetaEnum meta = QMetaEnum::fromType<TdsPalette>();
    QString list;
    for (int i = 0; i < meta.keyCount(); ++i) {
        list += QLatin1String(meta.key(i)) + QLatin1Char('\n');
    }
    return list;
}

// The answer to --list-codecs: the encoders a movie of the options' size and
// frame time can use, "CODE encoder" a line; when there are none, why on
// standard error. Both are answers, so the status is 0.
int ListCodecs(const RenderOptions& o) {
    TAviWriter_2 writer;
    QStringList codecs = writer.ListCompressors(o.Width, o.Height, o.FrameTime);
    codecs.removeFirst(); // "No Compression": what a movie without --codec is
    for (const QString& codec : codecs) {
        std::printf("%s\n", qPrintable(codec));
    }
    if (!FfmpegApi()) {
        std::fprintf(stderr,
                     "mandelbrot-render: no encoders: the FFmpeg libraries could not be loaded "
                     "(%s); movies can only be uncompressed\n",
                     qPrintable(FfmpegLoadError()));
    } else if (codecs.isEmpty()) {
        std::fprintf(stderr,
                     "mandelbrot-render: no encoder can write movies of %d x %d pixels at %g "
                     "frames/s; they can only be uncompressed\n",
                     o.Width, o.Height, 1000.0 / o.FrameTime);
    }
    return 0;
}

// -o -: the picture's bytes and nothing else on standard output.
void WriteStandardOutput(const QByteArray& bytes) {
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const size_t size = static_cast<size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
        throw std::runtime_error(std::string("cannot write the picture to standard output: ") +
                                 std::strerror(errno));
    }
}

void ApplyView(TDSMandel& view, const RenderOptions& o) {
    view.SetBounds(0, 0, o.Width, o.Height);
    if (o.CenterX || o.ViewWidth) {
        view.SetView(OptionsView(view.View(), o));
    }
}

// The nucleus of the nearest minibrot and a view that shows it, in place of
// the view the options give: 0, or the exit status.
int MoveToNearestMinibrot(RenderOptions& o) {
    const TDSView start = HomeView(o.Width, o.Height);
    TDSView view;
    try {
        view = OptionsView(start, o);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(e.Message));
        return 2;
    }
    const FloatExp w = view.Width().ToFloatExp();
    const FloatExp h = view.Height().ToFloatExp();
    const int maxPeriod = MinibrotMaxPeriod(o.MaxIter);
    // Deep searches take seconds: in a thread of their own, so that Ctrl+C
    // ends them.
    TKernelAbort abort;
    TMinibrot found;
    TMinibrotSearch result = TMinibrotSearch::Aborted;
    std::atomic<bool> finished = false;
    std::thread search([&] {
        result = FindNearestMinibrot(view.CenterX(), view.CenterY(), Sqrt(w * w + h * h).Scaled(-1),
                                     maxPeriod, &abort, found);
        finished = true;
    });
    while (!finished.load()) {
        if (gInterrupted != 0) {
            abort.Set(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    search.join();
    if (result == TMinibrotSearch::Aborted) {
        const int signal = gInterrupted != 0 ? int(gInterrupted) : SIGINT;
        std::fprintf(stderr, "mandelbrot-render: interrupted by %s while looking for a minibrot\n",
                     SignalName(signal));
        return 128 + signal;
    }
    if (result == TMinibrotSearch::NotFound) {
        std::fprintf(stderr, "mandelbrot-render: no minibrot was found near the view\n");
        return 1;
    }
    // Every bit of the nucleus, and the width, as if typed: keyframe
    // series keep these texts.
    const int digits = static_cast<int>(found.X.Bits() * 0.30103) + 3;
    const TBigFloat width = TBigFloat(1.0).Times(found.ViewWidth());
    o.CenterX = ParseBig(QString::fromStdString(found.X.ToString(digits)), &o.CenterXText);
    o.CenterY = ParseBig(QString::fromStdString(found.Y.ToString(digits)), &o.CenterYText);
    o.ViewWidth = ParseBig(QString::fromStdString(width.ToString(17)), &o.WidthText);
    if (!o.CenterX || !o.CenterY || !o.ViewWidth) {
        std::fprintf(stderr, "mandelbrot-render: the minibrot's place could not be written\n");
        return 1;
    }
    const bool raise = o.MaxIter < found.MaxIter();
    if (raise) {
        o.MaxIter = found.MaxIter();
    }
    if (!o.Quiet) {
        std::fprintf(
            stderr, "mandelbrot-render: nearest minibrot: period %d, width %s, at %s, %s%s\n",
            found.Period, width.ToString(6).c_str(), found.X.ToString(20).c_str(),
            found.Y.ToString(20).c_str(),
            raise ? qPrintable(QStringLiteral("; MaxIter raised to %1").arg(o.MaxIter)) : "");
    }
    return 0;
}

TSmoothColouring SmoothOf(const RenderOptions& o) {
    return {o.Smooth, o.PaletteOffset, o.PaletteDensity};
}

// A still beyond one view: computed tile by tile into the PNG file, an
// earlier file of that name kept until the new one is complete.
int WriteTiledStill(const RenderOptions& o) {
    TStillSettings s;
    s.Width = o.Width;
    s.Height = o.Height;
    s.Supersample = o.Supersample;
    // The view a window of that size would start with, as for one view.
    const TDSView start = HomeView(o.Width, o.Height);
    try {
        s.View = OptionsView(start, o);
        s.View.Check();
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(e.Message));
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n", e.what());
        return 2;
    }
    s.MaxIter = o.MaxIter;
    s.Compute = o.Compute;
    s.Palette = o.Palette;
    s.Smooth = SmoothOf(o);
    s.Threads = o.Threads;
    TTiledStill still(s);
    still.CancelRequested = [] { return gInterrupted != 0; };
    const bool show = !o.Quiet && (o.Progress || StandardErrorIsTerminal());
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer written;
    bool shown = false;
    QObject::connect(&still, &TTiledStill::Progress, &still, [&](qint64 done, qint64 total) {
        if (!show || (shown && written.elapsed() < 250 && done < total)) {
            return;
        }
        const qint64 elapsed = clock.elapsed() / 1000;
        QString line = QStringLiteral("still %1 x %2: %3 %, %4 elapsed")
                           .arg(o.Width)
                           .arg(o.Height)
                           .arg(done * 100 / std::max<qint64>(total, 1))
                           .arg(FormatDuration(elapsed));
        if (done > 0 && done < total && elapsed >= 2) {
            line += QStringLiteral(", about %1 left")
                        .arg(FormatDuration(elapsed * (total - done) / done));
        }
        std::fprintf(stderr, "\r%-70s", qPrintable(line));
        std::fflush(stderr);
        shown = true;
        written.start();
    });
    bool complete = false;
    try {
        complete = still.WritePng(o.Output);
    } catch (const std::exception& e) {
        if (shown) {
            std::fputc('\n', stderr);
        }
        std::fprintf(stderr, "mandelbrot-render: %s\n", e.what());
        return 1;
    }
    if (shown) {
        std::fputc('\n', stderr);
    }
    if (!complete) {
        const int signal = gInterrupted != 0 ? int(gInterrupted) : SIGINT;
        std::fprintf(stderr,
                     "mandelbrot-render: interrupted by %s; no picture was written (an earlier "
                     "file of that name is as it was)\n",
                     SignalName(signal));
        return 128 + signal;
    }
    return 0;
}

// A line on standard error that the next one overwrites.
class StatusLine {
public:
    explicit StatusLine(bool enabled) : Enabled(enabled) {}
    ~StatusLine() { End(); }
    void Show(const QString& line, bool always = false) {
        if (!Enabled || (!always && Shown && Written.elapsed() < 100)) {
            return;
        }
        std::fprintf(stderr, "\r%-70s", qPrintable(line));
        std::fflush(stderr);
        Shown = true;
        Written.start();
    }
    void End() {
        if (Shown) {
            std::fputc('\n', stderr);
            Shown = false;
        }
    }

private:
    const bool Enabled;
    bool Shown = false;
    QElapsedTimer Written;
};

// Renders the keyframes of the options' series that are not in the folder
// yet, deepest first, all through one view: the reference orbit of the
// deepest serves the others.
int RenderKeyframes(const RenderOptions& o) {
    TKeyframeSeries series;
    try {
        series = PlanKeyframes(o);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(e.Message));
        return 2;
    }
    try {
        EstablishManifest(o.KeyframesDir, series);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n", e.what());
        return 1;
    }
    if (o.CountOnly) {
        std::printf("%d\n", series.Count());
        return 0;
    }
    int first = 0, last = series.Count() - 1;
    if (o.Range) {
        if (o.Range->second > last) {
            std::fprintf(stderr,
                         "mandelbrot-render: --range %d:%d: the series has %d keyframes, 0 to "
                         "%d\n",
                         o.Range->first, o.Range->second, series.Count(), last);
            return 2;
        }
        first = o.Range->first;
        last = o.Range->second;
    }

    TDSMandel view;
    if (o.Threads > 0) {
        view.SetThreadCount(o.Threads);
    }
    view.RefreshMode = rmTimer;
    view.IncrementMode = imBitmap;
    view.MaxIterAuto = false;
    view.FastPerturbation = !o.PlainPerturbation;
    view.SetKeepIterations(series.IterationMaps);
    view.ComputeMode = o.Compute;
    view.SetPalette(o.Palette);
    view.SetSmoothColouring(SmoothOf(o));
    view.SetBounds(0, 0, series.PictureWidth, series.PictureHeight);
    QString failure;
    QObject::connect(&view, &TDSMandel::OnError, &view,
                     [&](const QString& message) { failure = message; });

    const QDir dir(o.KeyframesDir);
    StatusLine status(!o.Quiet && (o.Progress || StandardErrorIsTerminal()));
    QElapsedTimer clock;
    clock.start();
    int rendered = 0, present = 0;
    for (int k = first; k <= last; ++k) {
        if (KeyframeComplete(o.KeyframesDir, series, k)) {
            ++present;
            continue;
        }
        const auto& keyframe = series.Keyframes[static_cast<size_t>(k)];
        QObject context;
        QObject::connect(
            &view, &TDSMandel::OnPercentChange, &context,
            [&](int percent) {
                status.Show(QStringLiteral("keyframe %1 (%2 of %3): %4 %, %5 elapsed")
                                .arg(k)
                                .arg(k - first + 1)
                                .arg(last - first + 1)
                                .arg(percent)
                                .arg(FormatDuration(clock.elapsed() / 1000)));
            },
            Qt::QueuedConnection);
        try {
            view.SetView(series.View(k));
        } catch (const UsageError& e) {
            status.End();
            std::fprintf(stderr, "mandelbrot-render: keyframe %d: %s\n", k, qPrintable(e.Message));
            return 1;
        }
        view.SetMaxIter(keyframe.MaxIter);
        view.Start();
        RunUntil(view, [&] { return !failure.isEmpty() || gInterrupted || view.Mode() == mbIdle; });
        if (const int signal = gInterrupted) {
            view.Cancel();
            status.End();
            std::fprintf(stderr,
                         "mandelbrot-render: interrupted by %s; keyframe %d was not written, the "
                         "%d written before it are kept: run again to go on\n",
                         SignalName(signal), k, rendered);
            return 128 + signal;
        }
        if (!failure.isEmpty()) {
            status.End();
            std::fprintf(stderr, "mandelbrot-render: keyframe %d: %s\n", k, qPrintable(failure));
            return 1;
        }
        // The map first: a picture in place means the keyframe is whole.
        if (series.IterationMaps) {
            QString error;
            if (!WriteIterationMapNpy(dir.filePath(series.MapName(k)), view.ImageWidth,
                                      view.ImageHeight, view.IterationMap(), &error)) {
                status.End();
                std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(error));
                return 1;
            }
        }
        SavePicture(view.Image, dir.filePath(series.FileName(k)), QStringLiteral("png"));
        ++rendered;
        status.Show(QStringLiteral("keyframe %1 (%2 of %3) written, %4 elapsed")
                        .arg(k)
                        .arg(k - first + 1)
                        .arg(last - first + 1)
                        .arg(FormatDuration(clock.elapsed() / 1000)),
                    true);
    }
    status.End();
    if (!o.Quiet) {
        std::fprintf(stderr,
                     "mandelbrot-render: keyframes %d to %d of %d in %s: %d rendered, %d already "
                     "there\n",
                     first, last, series.Count(), qPrintable(o.KeyframesDir), rendered, present);
    }
    return 0;
}

// Makes the movie of a folder's keyframes.
int Assemble(const RenderOptions& o) {
    TAssemblyOptions a;
    a.Dir = o.AssembleDir;
    a.Movie = o.Movie;
    a.Codec = o.Codec;
    a.Quality = o.Quality;
    a.FrameTime = o.FrameTime;
    a.SecondsPerDoubling = o.SecondsPerDoubling;
    a.Reverse = o.Reverse;
    StatusLine status(!o.Quiet && (o.Progress || StandardErrorIsTerminal()));
    QElapsedTimer clock;
    clock.start();
    a.Progress = [&](int done, int total) {
        const qint64 elapsed = clock.elapsed() / 1000;
        QString line = QStringLiteral("frame %1 of %2, %3 elapsed")
                           .arg(done)
                           .arg(total)
                           .arg(FormatDuration(elapsed));
        if (done > 0 && done < total && elapsed >= 2) {
            line += QStringLiteral(", about %1 left")
                        .arg(FormatDuration(elapsed * (total - done) / done));
        }
        status.Show(line, done == total);
    };
    if (!o.Quiet) {
        a.Announce = [](const QString& line) {
            std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(line));
        };
    }
    a.Cancelled = [] { return gInterrupted != 0; };
    try {
        const int frames = AssembleMovie(a);
        status.End();
        if (frames == 0) {
            const int signal = gInterrupted != 0 ? int(gInterrupted) : SIGINT;
            std::fprintf(stderr,
                         "mandelbrot-render: interrupted by %s; no movie was written (an earlier "
                         "file of that name is as it was)\n",
                         SignalName(signal));
            return 128 + signal;
        }
    } catch (const std::exception& e) {
        status.End();
        std::fprintf(stderr, "mandelbrot-render: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Everything printed and written uses "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());

    RenderOptions options;
    try {
        options = ParseRenderOptions(app.arguments().mid(1));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(e.Message));
        return 2;
    }
    if (options.Help) {
        std::fputs(qPrintable(RenderUsage()), stdout);
        return 0;
    }
    if (options.Version) {
        std::fputs(qPrintable(VersionText()), stdout);
        return 0;
    }
    if (options.ListPalettes || options.ListCodecs) {
        if (options.ListPalettes) {
            std::fputs(qPrintable(PaletteList()), stdout);
        }
        return options.ListCodecs ? ListCodecs(options) : 0;
    }
    if (!kHasExtendedPrecision) {
        std::fprintf(stderr, "mandelbrot-render: warning: this build has no 80-bit extended "
                             "type; extended computations use the widest type available\n");
    }

    // Each ends the work as Ctrl+C does: a movie is completed with the frames
    // written so far. A signal the caller chose to ignore (nohup) stays so.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (std::signal(signal, SIG_IGN) != SIG_IGN) {
            std::signal(signal, OnInterrupt);
        }
    }
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG and
    // is reported as a full disk is, instead of the signal killing us with
    // a half-written file.
    std::signal(SIGXFSZ, SIG_IGN);
    if (options.NearestMinibrot) {
        if (const int status = MoveToNearestMinibrot(options); status != 0) {
            return status;
        }
    }
    const bool makingMovie = options.MakesMovie();
    if (options.TiledStill()) {
        return WriteTiledStill(options);
    }
    if (options.MakesKeyframes()) {
        try {
            return RenderKeyframes(options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mandelbrot-render: %s\n", e.what());
            return 1;
        }
    }
    if (options.Assembles()) {
        return Assemble(options);
    }
    try {
        TDSMandel view;
        if (options.Threads > 0) {
            view.SetThreadCount(options.Threads);
        }
        view.RefreshMode = rmTimer;
        view.IncrementMode = imBitmap;
        view.MaxIterAuto = options.AutoMaxIter;
        view.FastPerturbation = !options.PlainPerturbation;
        view.SetKeepIterations(!options.Iterations.isEmpty());
        view.ComputeMode = options.Compute;
        view.SetPalette(options.Palette);
        view.SetSmoothColouring(SmoothOf(options));
        // A supersampled movie: pictures N times larger, frames box-filtered
        // down to the size asked for.
        view.MovieSupersample = makingMovie ? options.Supersample : 1;
        RenderOptions pictureSize = options;
        pictureSize.Width *= view.MovieSupersample;
        pictureSize.Height *= view.MovieSupersample;
        try {
            ApplyView(view, pictureSize);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(e.Message));
            return 2;
        }
        view.SetMaxIter(options.MaxIter);
        view.AviBitrate = options.FrameTime;
        view.ZoomProgressiveRatio = options.ZoomRate;
        if (!options.ZoomOutMovie.isEmpty()) {
            // The encoder is checked for the movie's own size and rate before
            // anything is computed.
            view.AviWriter.SelectCompressor(options.Codec, options.Width, options.Height,
                                            options.FrameTime);
        } else if (makingMovie) {
            // A recording's "Screen" lines may change the size: the movie is
            // checked when its first frame has been computed.
            view.AviWriter.SelectCompressor(options.Codec);
        }
        if (makingMovie) {
            view.AviWriter.SetCompressionQuality(options.Quality);
        }
        // The size the movie will have (a compressor takes sides in multiples
        // of 16), said before its frames are written.
        auto announceMovie = [&](const QString& file, int width, int height) {
            if (options.Quiet) {
                return;
            }
            const QSize size = view.AviWriter.MovieFrameSize(width, height);
            const QString cut =
                size == QSize(width, height)
                    ? QString()
                    : QStringLiteral(" (pictures of %1 x %2 cut to size)").arg(width).arg(height);
            std::fprintf(stderr, "mandelbrot-render: %s: %d x %d pixels%s, %s, %g frames/s\n",
                         qPrintable(file), size.width(), size.height(), qPrintable(cut),
                         options.Codec.isEmpty() ? "uncompressed"
                                                 : qPrintable(options.Codec.toUpper()),
                         1000.0 / options.FrameTime);
        };

        // The view being computed, taken when a picture starts; it becomes
        // the last computed one when that picture finishes (a sequence has
        // already moved the view on by then).
        ComputedView computing, computed;
        QString failure;
        QObject::connect(&view, &TDSMandel::OnStart, &view,
                         [&] { computing = ComputedView::Of(view); });
        QObject::connect(&view, &TDSMandel::OnFinish, &view, [&] { computed = computing; });
        QObject::connect(&view, &TDSMandel::OnError, &view,
                         [&](const QString& message) { failure = message; });

        // A recording's movie takes its size from the first picture: said
        // then, before the progress line.
        if (!options.Movie.isEmpty()) {
            QObject::connect(&view, &TDSMandel::OnFinish, &view, [&, announced = false]() mutable {
                if (!announced && view.AviFrameCount > 0) {
                    announced = true;
                    announceMovie(options.Movie, view.ImageWidth / view.MovieSupersample,
                                  view.ImageHeight / view.MovieSupersample);
                }
            });
        }
        Progress progress(view, !options.Quiet && (options.Progress || StandardErrorIsTerminal()),
                          makingMovie);
        auto runUntilDone = [&] {
            RunUntil(view, [&] {
                return !failure.isEmpty() || gInterrupted ||
                       (view.Mode() == mbIdle && !view.Playing && !view.AviActive);
            });
        };
        // A failure of a recording's line names the file and the line.
        auto lineError = [&](const QString& message) {
            if (view.ScriptErrorLine <= 0) {
                return message;
            }
            return QStringLiteral("%1:%2: %3")
                .arg(options.Recording)
                .arg(view.ScriptErrorLine)
                .arg(message);
        };
        // The status when the work so far ended it, else 0.
        auto stopped = [&]() -> int {
            if (gInterrupted || !failure.isEmpty()) {
                progress.End();
            }
            if (const int signal = gInterrupted) {
                const bool movie = view.AviActive;
                view.Cancel();
                if (!movie) {
                    std::fprintf(stderr, "mandelbrot-render: interrupted by %s\n",
                                 SignalName(signal));
                } else if (view.AviWriter.MovieFrames() > 0) {
                    std::fprintf(stderr,
                                 "mandelbrot-render: interrupted by %s; the movie holds the %d "
                                 "frame(s) written so far\n",
                                 SignalName(signal), view.AviWriter.MovieFrames());
                } else {
                    std::fprintf(stderr,
                                 "mandelbrot-render: interrupted by %s before the first frame; "
                                 "no movie was written\n",
                                 SignalName(signal));
                }
                return 128 + signal;
            }
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(lineError(failure)));
                return 1;
            }
            return 0;
        };

        if (!options.Recording.isEmpty()) {
            view.EvalStrings = LoadScriptLines(options.Recording);
            view.AviFileName = options.Movie;
            try {
                if (options.Movie.isEmpty()) {
                    view.RunScript();
                } else {
                    view.RecordingToAvi();
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "mandelbrot-render: %s\n",
                             qPrintable(lineError(QString::fromStdString(e.what()))));
                return 1;
            }
            runUntilDone();
            if (const int rc = stopped()) {
                return rc;
            }
        }
        if (!options.ZoomOutMovie.isEmpty()) {
            view.AviFileName = options.ZoomOutMovie;
            announceMovie(options.ZoomOutMovie, options.Width, options.Height);
            view.ZoomOutToAvi();
            runUntilDone();
            if (const int rc = stopped()) {
                return rc;
            }
        } else if (options.Movie.isEmpty() &&
                   (!computed.Valid || !(computed == ComputedView::Of(view)))) {
            view.Start();
            runUntilDone();
            if (const int rc = stopped()) {
                return rc;
            }
        }
        progress.End(true);
        if (makingMovie && view.AviWriter.MovieFrames() == 0) {
            std::fprintf(stderr,
                         "mandelbrot-render: no frame was computed; no movie was written\n");
            return 1;
        }
        if (options.ToStandardOutput()) {
            WriteStandardOutput(
                EncodePicture(view.Image, options.Format, QStringLiteral("standard output")));
        } else if (!options.Output.isEmpty()) {
            SavePicture(view.Image, options.Output, options.Format);
        }
        if (!options.Iterations.isEmpty()) {
            QString error;
            if (!WriteIterationMapNpy(options.Iterations, view.ImageWidth, view.ImageHeight,
                                      view.IterationMap(), &error)) {
                std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(error));
                return 1;
            }
        }
        if (options.Stats) {
            std::printf("%s\n", qPrintable(StatsJson(view)));
        }
        if (options.PrintView) {
            view.StoreView();
            for (const QString& line : view.EvalStrings) {
                std::printf("%s\n", qPrintable(line));
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n", e.what());
        return 1;
    }
    return 0;
}
