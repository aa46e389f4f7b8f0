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
#include <optional>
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

// A usage error found after the command line was read, such as a view that
// cannot be computed: one line, status 2.
int UsageFailure(const QString& message) {
    std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(message));
    return 2;
}

// The work failed: its reason, status 1.
int WorkFailure(const char* reason) {
    std::fprintf(stderr, "mandelbrot-render: %s\n", reason);
    return 1;
}

// A mode's work; whatever it raises ends it with status 1 and the reason.
template <typename Work> int Guarded(Work work) {
    try {
        return work();
    } catch (const std::exception& e) {
        return WorkFailure(e.what());
    }
}

// The status of work ended by the signal that interrupted it (SIGINT when
// the work stopped without one).
int InterruptedStatus() {
    return 128 + (gInterrupted != 0 ? int(gInterrupted) : SIGINT);
}

// Looks for the minibrot nearest the view's centre. Deep searches take
// seconds: in a thread of their own, so that Ctrl+C ends them.
TMinibrotSearch SearchMinibrot(const TDSView& view, int maxPeriod, TMinibrot& found) {
    const FloatExp w = view.Width().ToFloatExp();
    const FloatExp h = view.Height().ToFloatExp();
    TKernelAbort abort;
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
    return result;
}

// The nucleus of the nearest minibrot and a view that shows it, in place of
// the view the options give: 0, or the exit status.
int MoveToNearestMinibrot(RenderOptions& o) {
    TDSView view;
    try {
        view = OptionsView(HomeView(o.Width, o.Height), o);
    } catch (const UsageError& e) {
        return UsageFailure(e.Message);
    }
    TMinibrot found;
    const TMinibrotSearch result = SearchMinibrot(view, MinibrotMaxPeriod(o.MaxIter), found);
    if (result == TMinibrotSearch::Aborted) {
        const int status = InterruptedStatus();
        std::fprintf(stderr, "mandelbrot-render: interrupted by %s while looking for a minibrot\n",
                     SignalName(status - 128));
        return status;
    }
    if (result == TMinibrotSearch::NotFound) {
        return WorkFailure("no minibrot was found near the view");
    }
    // Every bit of the nucleus, and the width, as if typed: keyframe
    // series keep these texts.
    const int digits = static_cast<int>(found.X.Bits() * 0.30103) + 3;
    const TBigFloat width = TBigFloat(1.0).Times(found.ViewWidth());
    o.CenterX = ParseBig(QString::fromStdString(found.X.ToString(digits)), &o.CenterXText);
    o.CenterY = ParseBig(QString::fromStdString(found.Y.ToString(digits)), &o.CenterYText);
    o.ViewWidth = ParseBig(QString::fromStdString(width.ToString(17)), &o.WidthText);
    if (!o.CenterX || !o.CenterY || !o.ViewWidth) {
        return WorkFailure("the minibrot's place could not be written");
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

// A line on standard error that the next one overwrites, at most one every
// `interval` ms unless it must be seen.
class StatusLine {
public:
    explicit StatusLine(bool enabled, int interval = 100) : Enabled(enabled), Interval(interval) {}
    ~StatusLine() { End(); }
    void Show(const QString& line, bool always = false) {
        if (!Enabled || (!always && Shown && Written.elapsed() < Interval)) {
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
    const int Interval;
    bool Shown = false;
    QElapsedTimer Written;
};

bool ShowsProgress(const RenderOptions& o) {
    return !o.Quiet && (o.Progress || StandardErrorIsTerminal());
}

// "…, about 1:23 left" once the work has run long enough to tell.
QString ProgressLine(QString line, qint64 done, qint64 total, qint64 elapsed) {
    if (done > 0 && done < total && elapsed >= 2) {
        line +=
            QStringLiteral(", about %1 left").arg(FormatDuration(elapsed * (total - done) / done));
    }
    return line;
}

// --- the modes ---

// A still beyond one view: computed tile by tile into the PNG file, an
// earlier file of that name kept until the new one is complete.
int WriteTiledStill(const RenderOptions& o) {
    TStillSettings s;
    s.Width = o.Width;
    s.Height = o.Height;
    s.Supersample = o.Supersample;
    try {
        // The view a window of that size would start with, as for one view.
        s.View = OptionsView(HomeView(o.Width, o.Height), o);
        s.View.Check();
    } catch (const UsageError& e) {
        return UsageFailure(e.Message);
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
    StatusLine status(ShowsProgress(o), 250);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&still, &TTiledStill::Progress, &still, [&](qint64 done, qint64 total) {
        const qint64 elapsed = clock.elapsed() / 1000;
        status.Show(ProgressLine(QStringLiteral("still %1 x %2: %3 %, %4 elapsed")
                                     .arg(o.Width)
                                     .arg(o.Height)
                                     .arg(done * 100 / std::max<qint64>(total, 1))
                                     .arg(FormatDuration(elapsed)),
                                 done, total, elapsed),
                    done >= total);
    });
    bool complete = false;
    try {
        complete = still.WritePng(o.Output);
    } catch (const std::exception& e) {
        status.End();
        return WorkFailure(e.what());
    }
    status.End();
    if (!complete) {
        const int interrupted = InterruptedStatus();
        std::fprintf(stderr,
                     "mandelbrot-render: interrupted by %s; no picture was written (an earlier "
                     "file of that name is as it was)\n",
                     SignalName(interrupted - 128));
        return interrupted;
    }
    return 0;
}

// Renders the keyframes of a range of the series that are not in the folder
// yet, deepest first, all through one view: the reference orbit of the
// deepest serves the others.
class KeyframeRenderer {
public:
    KeyframeRenderer(const RenderOptions& o, const TKeyframeSeries& series, int first, int last)
        : O(o), Series(series), First(first), Last(last), Dir(o.KeyframesDir),
          Status(ShowsProgress(o)) {
        if (o.Threads > 0) {
            View.SetThreadCount(o.Threads);
        }
        View.RefreshMode = rmTimer;
        View.IncrementMode = imBitmap;
        View.MaxIterAuto = false;
        View.FastPerturbation = !o.PlainPerturbation;
        View.SetKeepIterations(series.IterationMaps);
        View.ComputeMode = o.Compute;
        View.SetPalette(o.Palette);
        View.SetSmoothColouring(SmoothOf(o));
        View.SetBounds(0, 0, series.PictureWidth, series.PictureHeight);
        QObject::connect(&View, &TDSMandel::OnError, &View,
                         [this](const QString& message) { Failure = message; });
    }

    int Run() {
        Clock.start();
        int rendered = 0, present = 0;
        for (int k = First; k <= Last; ++k) {
            if (KeyframeComplete(O.KeyframesDir, Series, k)) {
                ++present;
                continue;
            }
            if (const int status = Render(k, rendered)) {
                return status;
            }
            ++rendered;
            Status.Show(QStringLiteral("keyframe %1 (%2 of %3) written, %4 elapsed")
                            .arg(k)
                            .arg(k - First + 1)
                            .arg(Last - First + 1)
                            .arg(FormatDuration(Clock.elapsed() / 1000)),
                        true);
        }
        Status.End();
        if (!O.Quiet) {
            std::fprintf(stderr,
                         "mandelbrot-render: keyframes %d to %d of %d in %s: %d rendered, %d "
                         "already there\n",
                         First, Last, Series.Count(), qPrintable(O.KeyframesDir), rendered,
                         present);
        }
        return 0;
    }

private:
    // Keyframe k and its map into the folder: 0, or the exit status.
    // `rendered`: how many this run has written before it.
    int Render(int k, int rendered) {
        QObject context;
        QObject::connect(
            &View, &TDSMandel::OnPercentChange, &context,
            [&](int percent) {
                Status.Show(QStringLiteral("keyframe %1 (%2 of %3): %4 %, %5 elapsed")
                                .arg(k)
                                .arg(k - First + 1)
                                .arg(Last - First + 1)
                                .arg(percent)
                                .arg(FormatDuration(Clock.elapsed() / 1000)));
            },
            Qt::QueuedConnection);
        try {
            View.SetView(Series.View(k));
        } catch (const UsageError& e) {
            Status.End();
            std::fprintf(stderr, "mandelbrot-render: keyframe %d: %s\n", k, qPrintable(e.Message));
            return 1;
        }
        View.SetMaxIter(Series.Keyframes[static_cast<size_t>(k)].MaxIter);
        View.Start();
        RunUntil(View, [&] { return !Failure.isEmpty() || gInterrupted || View.Mode() == mbIdle; });
        if (const int signal = gInterrupted) {
            View.Cancel();
            Status.End();
            std::fprintf(stderr,
                         "mandelbrot-render: interrupted by %s; keyframe %d was not written, the "
                         "%d written before it are kept: run again to go on\n",
                         SignalName(signal), k, rendered);
            return 128 + signal;
        }
        if (!Failure.isEmpty()) {
            Status.End();
            std::fprintf(stderr, "mandelbrot-render: keyframe %d: %s\n", k, qPrintable(Failure));
            return 1;
        }
        // The map first: a picture in place means the keyframe is whole.
        if (Series.IterationMaps) {
            QString error;
            if (!WriteIterationMapNpy(Dir.filePath(Series.MapName(k)), View.ImageWidth,
                                      View.ImageHeight, View.IterationMap(), &error)) {
                Status.End();
                return WorkFailure(qPrintable(error));
            }
        }
        SavePicture(View.Image, Dir.filePath(Series.FileName(k)), QStringLiteral("png"));
        return 0;
    }

    const RenderOptions& O;
    const TKeyframeSeries& Series;
    const int First, Last;
    const QDir Dir;
    TDSMandel View;
    QString Failure;
    StatusLine Status;
    QElapsedTimer Clock;
};

// The options' keyframe series: its manifest, then the keyframes of the
// range asked for (all by default), or only their count.
int RenderKeyframes(const RenderOptions& o) {
    TKeyframeSeries series;
    try {
        series = PlanKeyframes(o);
    } catch (const UsageError& e) {
        return UsageFailure(e.Message);
    }
    try {
        EstablishManifest(o.KeyframesDir, series);
    } catch (const std::exception& e) {
        return WorkFailure(e.what());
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
    return KeyframeRenderer(o, series, first, last).Run();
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
    StatusLine status(ShowsProgress(o));
    QElapsedTimer clock;
    clock.start();
    a.Progress = [&](int done, int total) {
        const qint64 elapsed = clock.elapsed() / 1000;
        status.Show(ProgressLine(QStringLiteral("frame %1 of %2, %3 elapsed")
                                     .arg(done)
                                     .arg(total)
                                     .arg(FormatDuration(elapsed)),
                                 done, total, elapsed),
                    done == total);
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
            const int interrupted = InterruptedStatus();
            std::fprintf(stderr,
                         "mandelbrot-render: interrupted by %s; no movie was written (an earlier "
                         "file of that name is as it was)\n",
                         SignalName(interrupted - 128));
            return interrupted;
        }
    } catch (const std::exception& e) {
        status.End();
        return WorkFailure(e.what());
    }
    return 0;
}

// One view of the engine, as a picture, a recording and the movies use it:
// set up from the options, each step run until done, the results written.
// Each step gives 0, or the exit status that ends the run.
class ViewRun {
public:
    explicit ViewRun(const RenderOptions& o) : O(o), MakingMovie(o.MakesMovie()) {
        if (o.Threads > 0) {
            View.SetThreadCount(o.Threads);
        }
        View.RefreshMode = rmTimer;
        View.IncrementMode = imBitmap;
        View.MaxIterAuto = o.AutoMaxIter;
        View.FastPerturbation = !o.PlainPerturbation;
        View.SetKeepIterations(!o.Iterations.isEmpty());
        View.ComputeMode = o.Compute;
        View.SetPalette(o.Palette);
        View.SetSmoothColouring(SmoothOf(o));
        // A supersampled movie: pictures N times larger, frames box-filtered
        // down to the size asked for.
        View.MovieSupersample = MakingMovie ? o.Supersample : 1;
    }

    // The options' view, the movie's encoder and the progress line.
    int Prepare() {
        RenderOptions pictureSize = O;
        pictureSize.Width *= View.MovieSupersample;
        pictureSize.Height *= View.MovieSupersample;
        try {
            View.SetBounds(0, 0, pictureSize.Width, pictureSize.Height);
            if (O.CenterX || O.ViewWidth) {
                View.SetView(OptionsView(View.View(), pictureSize));
            }
        } catch (const UsageError& e) {
            return UsageFailure(e.Message);
        }
        View.SetMaxIter(O.MaxIter);
        View.AviBitrate = O.FrameTime;
        View.ZoomProgressiveRatio = O.ZoomRate;
        if (!O.ZoomOutMovie.isEmpty()) {
            // The encoder is checked for the movie's own size and rate before
            // anything is computed.
            View.AviWriter.SelectCompressor(O.Codec, O.Width, O.Height, O.FrameTime);
        } else if (MakingMovie) {
            // A recording's "Screen" lines may change the size: the movie is
            // checked when its first frame has been computed.
            View.AviWriter.SelectCompressor(O.Codec);
        }
        if (MakingMovie) {
            View.AviWriter.SetCompressionQuality(O.Quality);
        }
        Follow();
        Status.emplace(View, ShowsProgress(O), MakingMovie);
        return 0;
    }

    // Plays the recording, into the movie when there is one.
    int PlayRecording() {
        View.EvalStrings = LoadScriptLines(O.Recording);
        View.AviFileName = O.Movie;
        try {
            if (O.Movie.isEmpty()) {
                View.RunScript();
            } else {
                View.RecordingToAvi();
            }
        } catch (const std::exception& e) {
            return WorkFailure(qPrintable(LineError(QString::fromStdString(e.what()))));
        }
        RunUntilDone();
        return Stopped();
    }

    int ZoomOut() {
        View.AviFileName = O.ZoomOutMovie;
        AnnounceMovie(O.ZoomOutMovie, O.Width, O.Height);
        View.ZoomOutToAvi();
        RunUntilDone();
        return Stopped();
    }

    // The view, unless the last picture computed (a recording's) shows it.
    int Compute() {
        if (Computed.Valid && Computed == ComputedView::Of(View)) {
            return 0;
        }
        View.Start();
        RunUntilDone();
        return Stopped();
    }

    // The picture, its iteration map, figures and view, as asked for.
    int Finish() {
        Status->End(true);
        if (MakingMovie && View.AviWriter.MovieFrames() == 0) {
            return WorkFailure("no frame was computed; no movie was written");
        }
        if (O.ToStandardOutput()) {
            WriteStandardOutput(
                EncodePicture(View.Image, O.Format, QStringLiteral("standard output")));
        } else if (!O.Output.isEmpty()) {
            SavePicture(View.Image, O.Output, O.Format);
        }
        if (!O.Iterations.isEmpty()) {
            QString error;
            if (!WriteIterationMapNpy(O.Iterations, View.ImageWidth, View.ImageHeight,
                                      View.IterationMap(), &error)) {
                return WorkFailure(qPrintable(error));
            }
        }
        if (O.Stats) {
            std::printf("%s\n", qPrintable(StatsJson(View)));
        }
        if (O.PrintView) {
            View.StoreView();
            for (const QString& line : View.EvalStrings) {
                std::printf("%s\n", qPrintable(line));
            }
        }
        return 0;
    }

private:
    // What the view reports as it computes.
    void Follow() {
        // The view being computed, taken when a picture starts; it becomes
        // the last computed one when that picture finishes (a sequence has
        // already moved the view on by then).
        QObject::connect(&View, &TDSMandel::OnStart, &View,
                         [this] { Computing = ComputedView::Of(View); });
        QObject::connect(&View, &TDSMandel::OnFinish, &View, [this] { Computed = Computing; });
        QObject::connect(&View, &TDSMandel::OnError, &View,
                         [this](const QString& message) { Failure = message; });
        // A recording's movie takes its size from the first picture: said
        // then, before the progress line.
        if (!O.Movie.isEmpty()) {
            QObject::connect(&View, &TDSMandel::OnFinish, &View,
                             [this, announced = false]() mutable {
                                 if (!announced && View.AviFrameCount > 0) {
                                     announced = true;
                                     AnnounceMovie(O.Movie, View.ImageWidth / View.MovieSupersample,
                                                   View.ImageHeight / View.MovieSupersample);
                                 }
                             });
        }
    }

    // The size the movie will have (a compressor takes sides in multiples
    // of 16), said before its frames are written.
    void AnnounceMovie(const QString& file, int width, int height) {
        if (O.Quiet) {
            return;
        }
        const QSize size = View.AviWriter.MovieFrameSize(width, height);
        const QString cut =
            size == QSize(width, height)
                ? QString()
                : QStringLiteral(" (pictures of %1 x %2 cut to size)").arg(width).arg(height);
        std::fprintf(stderr, "mandelbrot-render: %s: %d x %d pixels%s, %s, %g frames/s\n",
                     qPrintable(file), size.width(), size.height(), qPrintable(cut),
                     O.Codec.isEmpty() ? "uncompressed" : qPrintable(O.Codec.toUpper()),
                     1000.0 / O.FrameTime);
    }

    void RunUntilDone() {
        RunUntil(View, [this] {
            return !Failure.isEmpty() || gInterrupted ||
                   (View.Mode() == mbIdle && !View.Playing && !View.AviActive);
        });
    }

    // A failure of a recording's line names the file and the line.
    QString LineError(const QString& message) const {
        if (View.ScriptErrorLine <= 0) {
            return message;
        }
        return QStringLiteral("%1:%2: %3").arg(O.Recording).arg(View.ScriptErrorLine).arg(message);
    }

    // The status when the work so far ended the run, else 0.
    int Stopped() {
        if (gInterrupted || !Failure.isEmpty()) {
            Status->End();
        }
        if (const int signal = gInterrupted) {
            const bool movie = View.AviActive;
            View.Cancel();
            if (!movie) {
                std::fprintf(stderr, "mandelbrot-render: interrupted by %s\n", SignalName(signal));
            } else if (View.AviWriter.MovieFrames() > 0) {
                std::fprintf(stderr,
                             "mandelbrot-render: interrupted by %s; the movie holds the %d "
                             "frame(s) written so far\n",
                             SignalName(signal), View.AviWriter.MovieFrames());
            } else {
                std::fprintf(stderr,
                             "mandelbrot-render: interrupted by %s before the first frame; no "
                             "movie was written\n",
                             SignalName(signal));
            }
            return 128 + signal;
        }
        if (!Failure.isEmpty()) {
            return WorkFailure(qPrintable(LineError(Failure)));
        }
        return 0;
    }

    const RenderOptions& O;
    const bool MakingMovie;
    TDSMandel View;
    ComputedView Computing, Computed;
    QString Failure;
    // Made once the view is set up, ended before it.
    std::optional<Progress> Status;
};

// A picture of the options' view.
int RenderPicture(const RenderOptions& o) {
    return Guarded([&] {
        ViewRun run(o);
        if (const int status = run.Prepare()) {
            return status;
        }
        if (const int status = run.Compute()) {
            return status;
        }
        return run.Finish();
    });
}

// A recording played from the options' view; its last view is the picture.
int PlayRecording(const RenderOptions& o) {
    return Guarded([&] {
        ViewRun run(o);
        if (const int status = run.Prepare()) {
            return status;
        }
        if (const int status = run.PlayRecording()) {
            return status;
        }
        if (const int status = run.Compute()) {
            return status;
        }
        return run.Finish();
    });
}

// A recording played into a movie, each Zoom a progressive zoom.
int RenderMovie(const RenderOptions& o) {
    return Guarded([&] {
        ViewRun run(o);
        if (const int status = run.Prepare()) {
            return status;
        }
        if (const int status = run.PlayRecording()) {
            return status;
        }
        return run.Finish();
    });
}

// A movie zooming out from the options' view, or from a recording's last
// one, until the whole set is in sight.
int RenderZoomOutMovie(const RenderOptions& o) {
    return Guarded([&] {
        ViewRun run(o);
        if (const int status = run.Prepare()) {
            return status;
        }
        if (!o.Recording.isEmpty()) {
            if (const int status = run.PlayRecording()) {
                return status;
            }
        }
        if (const int status = run.ZoomOut()) {
            return status;
        }
        return run.Finish();
    });
}

// --help, --version and the lists: answered without computing anything.
int AnswerQuestion(const RenderOptions& o) {
    if (o.Help) {
        std::fputs(qPrintable(RenderUsage()), stdout);
        return 0;
    }
    if (o.Version) {
        std::fputs(qPrintable(VersionText()), stdout);
        return 0;
    }
    if (o.ListPalettes) {
        std::fputs(qPrintable(PaletteList()), stdout);
    }
    return o.ListCodecs ? ListCodecs(o) : 0;
}

// What every computation needs before it starts: a word where this build
// computes less precisely, and the signals that end the work.
void PrepareToCompute() {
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
}

// The work the options ask for, by the mode they select.
int Run(RenderOptions& o) {
    if (o.Help || o.Version || o.ListPalettes || o.ListCodecs) {
        return AnswerQuestion(o);
    }
    PrepareToCompute();
    if (o.NearestMinibrot) {
        if (const int status = MoveToNearestMinibrot(o); status != 0) {
            return status;
        }
    }
    if (o.TiledStill()) {
        return WriteTiledStill(o);
    }
    if (o.MakesKeyframes()) {
        return Guarded([&] { return RenderKeyframes(o); });
    }
    if (o.Assembles()) {
        return Assemble(o);
    }
    if (!o.Movie.isEmpty()) {
        return RenderMovie(o);
    }
    if (!o.ZoomOutMovie.isEmpty()) {
        return RenderZoomOutMovie(o);
    }
    return o.Recording.isEmpty() ? RenderPicture(o) : PlayRecording(o);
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
        return UsageFailure(e.Message);
    }
    return Run(options);
}
