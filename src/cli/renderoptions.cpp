#include "renderoptions.h"

#include <QMetaEnum>

#include <charconv>
#include <cmath>
#include <string>

std::optional<Extended> ParseExtended(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    if (s.empty()) {
        return std::nullopt;
    }
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (*first == '+') {
        ++first;
    }
    Extended value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

namespace {
int ParseInt(const QString& text, const QString& what) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok) {
        throw UsageError{QStringLiteral("%1: not a whole number: \"%2\"").arg(what, text)};
    }
    return v;
}

template <typename E> int ParseEnum(const QString& text, const QString& what) {
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        if (text.compare(QLatin1String(meta.key(i)), Qt::CaseInsensitive) == 0) {
            return meta.value(i);
        }
    }
    QStringList names;
    for (int i = 0; i < meta.keyCount(); ++i) {
        names << QLatin1String(meta.key(i));
    }
    throw UsageError{
        QStringLiteral("%1: unknown value \"%2\" (one of %3)").arg(what, text, names.join(", "))};
}
} // namespace

QString RenderUsage() {
    return QStringLiteral(
        "Usage: mandelbrot-render [OPTIONS] [RECORDING.mbf]\n"
        "Computes a picture of the Mandelbrot set with the explorer's engine, without a window.\n"
        "With a recording, plays it from the view the options give and keeps its last view.\n"
        "\n"
        "  --size WxH          picture size in pixels, 2x2 to 8192x8192 (default 640x480)\n"
        "  --center X,Y        centre of the view in the complex plane (default -0.5,0)\n"
        "  --width W           width of the view in the complex plane (default 16/3)\n"
        "  --maxiter N         iteration limit (default 255)\n"
        "  --compute MODE      auto | integer | double | extended (default auto)\n"
        "  --palette NAME      palette member name such as psChromatic64_Soft (default psDefault)\n"
        "  -o, --output FILE   write the finished picture: .bmp, .jpg/.jpeg or .png\n"
        "  --stats             print the picture's figures as one JSON object\n"
        "  --print-view        print the five recording lines of the final view\n"
        "  --auto-maxiter      let the iteration limit follow the pictures as the window does\n"
        "  --zoom-out-movie FILE.avi  zoom out from the view until the whole set is in sight,\n"
        "                      one frame per picture\n"
        "  --movie FILE.avi    play the recording into a movie, each \"Zoom\" a progressive zoom\n"
        "  --codec FOURCC      compress the movie with this encoder (default: uncompressed)\n"
        "  --quality Q         compression quality 0..10000 (default 7500)\n"
        "  --frame-time MS     duration of one frame, 1..2000 ms (default 20: 50 frames/s)\n"
        "  --zoom-rate R       zoom step of the progressive zooms of --movie, above 1, at\n"
        "                      most 1,000,000 pictures a zoom step (default 1.01)\n"
        "  --threads N         number of workers, 1..64 (default: one per core)\n"
        "  --quiet             no progress line while a movie renders\n"
        "  -h, --help          show this text\n"
        "\n"
        "A value may also follow its option after \"=\", as in --size=320x240.\n"
        "Numbers use \".\" as decimal separator whatever the locale. Without --center and\n"
        "--width the view is the start-up view fitted to the picture size.\n"
        "A recording's \"Screen\" line overrides --size. A line that fails stops the run.\n"
        "Ctrl+C (SIGINT), SIGTERM or SIGHUP during a movie completes the file with the\n"
        "frames written so far.\n"
        "Exit status: 0 done, 1 the work failed, 2 usage error; interrupted: 130 (SIGINT),\n"
        "143 (SIGTERM), 129 (SIGHUP).\n"
        "\n"
        "Example: mandelbrot-render --center -0.743643887037151,0.13182590420533 \\\n"
        "           --width 0.005 --maxiter 1000 -o seahorse.png\n"
        "More in the manual page mandelbrot-render(1).\n");
}

RenderOptions ParseRenderOptions(const QStringList& args) {
    RenderOptions o;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        QString value;
        bool hasInlineValue = false;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            const int eq = arg.indexOf(QLatin1Char('='));
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasInlineValue = true;
        }
        auto next = [&]() -> QString {
            if (hasInlineValue) {
                return value;
            }
            if (i + 1 >= args.size()) {
                throw UsageError{QStringLiteral("%1 needs a value").arg(arg)};
            }
            return args[++i];
        };
        // A flag given a value ("--stats=1") is a mistake, not a flag.
        auto flag = [&] {
            if (hasInlineValue) {
                throw UsageError{QStringLiteral("%1 takes no value, got \"%2\"").arg(arg, args[i])};
            }
            return true;
        };
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            o.Help = flag();
        } else if (arg == QLatin1String("--size")) {
            const QString v = next();
            const QStringList parts = v.toLower().split(QLatin1Char('x'));
            if (parts.size() != 2) {
                throw UsageError{QStringLiteral("--size: expected WxH, got \"%1\"").arg(v)};
            }
            o.Width = ParseInt(parts[0], QStringLiteral("--size"));
            o.Height = ParseInt(parts[1], QStringLiteral("--size"));
            if (o.Width < 2 || o.Height < 2 || o.Width > 8192 || o.Height > 8192) {
                throw UsageError{
                    QStringLiteral("--size: each side must be from 2 to 8192, got %1").arg(v)};
            }
        } else if (arg == QLatin1String("--center")) {
            const QString v = next();
            const QStringList parts = v.split(QLatin1Char(','));
            std::optional<Extended> x, y;
            if (parts.size() == 2) {
                x = ParseExtended(parts[0]);
                y = ParseExtended(parts[1]);
            }
            if (!x || !y) {
                throw UsageError{
                    QStringLiteral("--center: expected two finite numbers X,Y, got \"%1\"").arg(v)};
            }
            o.CenterX = x;
            o.CenterY = y;
        } else if (arg == QLatin1String("--width")) {
            const QString v = next();
            const auto w = ParseExtended(v);
            if (!w || !(*w > 0)) {
                throw UsageError{
                    QStringLiteral("--width: expected a finite number above 0, got \"%1\"").arg(v)};
            }
            o.ViewWidth = w;
        } else if (arg == QLatin1String("--maxiter")) {
            o.MaxIter = ParseInt(next(), QStringLiteral("--maxiter"));
        } else if (arg == QLatin1String("--compute")) {
            const QString v = next();
            static const char* names[] = {"auto", "integer", "double", "extended"};
            bool found = false;
            for (int k = 0; k < 4; ++k) {
                if (v.compare(QLatin1String(names[k]), Qt::CaseInsensitive) == 0) {
                    o.Compute = static_cast<TdsComputeMode>(k);
                    found = true;
                }
            }
            if (!found) {
                o.Compute = static_cast<TdsComputeMode>(
                    ParseEnum<TdsComputeMode>(v, QStringLiteral("--compute")));
            }
        } else if (arg == QLatin1String("--palette")) {
            o.Palette = ParseEnum<TdsPalette>(next(), QStringLiteral("--palette"));
        } else if (arg == QLatin1String("-o") || arg == QLatin1String("--output")) {
            o.Output = next();
            if (o.Output.isEmpty()) {
                throw UsageError{QStringLiteral("--output needs a file name")};
            }
        } else if (arg == QLatin1String("--stats")) {
            o.Stats = flag();
        } else if (arg == QLatin1String("--print-view")) {
            o.PrintView = flag();
        } else if (arg == QLatin1String("--auto-maxiter")) {
            o.AutoMaxIter = flag();
        } else if (arg == QLatin1String("--zoom-out-movie")) {
            o.ZoomOutMovie = next();
        } else if (arg == QLatin1String("--movie")) {
            o.Movie = next();
        } else if (arg == QLatin1String("--codec")) {
            o.Codec = next();
            if (o.Codec.size() > 4 || o.Codec.isEmpty()) {
                throw UsageError{
                    QStringLiteral("--codec: expected a four-character code, got \"%1\"")
                        .arg(o.Codec)};
            }
        } else if (arg == QLatin1String("--quality")) {
            o.Quality = ParseInt(next(), QStringLiteral("--quality"));
            if (o.Quality < 0 || o.Quality > 10000) {
                throw UsageError{QStringLiteral("--quality: must be from 0 to 10000")};
            }
        } else if (arg == QLatin1String("--frame-time")) {
            o.FrameTime = ParseInt(next(), QStringLiteral("--frame-time"));
            if (o.FrameTime < 1 || o.FrameTime > 2000) {
                throw UsageError{QStringLiteral("--frame-time: must be from 1 to 2000 ms")};
            }
        } else if (arg == QLatin1String("--zoom-rate")) {
            const QString v = next();
            const auto r = ParseExtended(v);
            if (!r || !(*r > 1)) {
                throw UsageError{
                    QStringLiteral("--zoom-rate: expected a number above 1, got \"%1\"").arg(v)};
            }
            o.ZoomRate = static_cast<double>(*r);
            if (!ProgressiveRatioAcceptable(o.ZoomRate)) {
                throw UsageError{
                    QStringLiteral("--zoom-rate: %1 is too close to 1: a zoom step by %2 would "
                                   "take more than %3 pictures")
                        .arg(v)
                        .arg(kLargestZoomMultiplier)
                        .arg(kMaxProgressiveFrames)};
            }
        } else if (arg == QLatin1String("--threads")) {
            const QString v = next();
            bool ok = false;
            o.Threads = v.toInt(&ok);
            if (!ok || o.Threads < 1 || o.Threads > kMaxThreadCount) {
                throw UsageError{
                    QStringLiteral("--threads: must be from 1 to %1").arg(kMaxThreadCount)};
            }
        } else if (arg == QLatin1String("--quiet")) {
            o.Quiet = flag();
        } else if (!arg.startsWith(QLatin1Char('-')) && o.Recording.isEmpty()) {
            o.Recording = arg;
        } else {
            throw UsageError{QStringLiteral("unknown option \"%1\" (see --help)").arg(args[i])};
        }
    }
    if (!o.Movie.isEmpty() && o.Recording.isEmpty()) {
        throw UsageError{QStringLiteral("--movie needs a recording to play")};
    }
    if (!o.Movie.isEmpty() && !o.ZoomOutMovie.isEmpty()) {
        throw UsageError{QStringLiteral("--movie and --zoom-out-movie: one movie at a time")};
    }
    return o;
}
