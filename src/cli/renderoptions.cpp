/*
 * Turns the renderer's argument list into a RenderOptions value and refuses, with a UsageError,
 * every value or combination it cannot honour. ParseRenderOptions first registers each entry of
 * the option table with a QCommandLineParser, then reads the given options one by one into fields,
 * checking each value's range as it goes. After that it checks combinations in a fixed order: help
 * and version, the lists, quiet and progress, the keyframe series and assembly, movies, the
 * picture format, side limits and finally whether anything is to be made at all. ParseExtended and
 * ParseBig read the numbers, and OptionsView later applies the parsed width and centre to a view
 * the way a recording's lines would.
 */
#include "renderoptions.h"

#include "dsnumbers.h"
#include "dsscript.h"
#include "imageexport.h"
#include "renderoptiondocs.h"
#include "renderoptiontable.h"
#include "tiledstill.h"
#include "vk_commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QMetaEnum>

#include <charconv>
#include <cmath>
#include <string>

// Trims the text and skips one leading '+', which std::from_chars would refuse. The whole rest
// must be consumed and the result finite: "+1e3" gives 1000, while "1e3x", "inf", "+" and an empty
// text give nullopt.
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
    // The general format accepts both fixed and scientific notation, and from_chars reads the same
    // way whatever the locale.
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Parses a decimal of any length into a TBigFloat whose precision grows with the digits given. On
// failure it returns nullopt and leaves *normalisedText untouched; the text is written only on
// success, and only when the pointer is not null.
std::optional<TBigFloat> ParseBig(const QString& text, QString* normalisedText) {
    const QString t = text.trimmed();
    // Only "." separates decimals on the command line ("," separates X,Y).
    if (t.contains(QLatin1Char(','))) {
        return std::nullopt;
    }
    QString normalised;
    int significant = 0;
    // TryParseScriptDigits produces the normalised digit text and counts its significant digits,
    // and that count sizes the precision below.
    if (!TryParseScriptDigits(t, QLatin1Char('.'), &normalised, &significant)) {
        return std::nullopt;
    }
    TBigFloat value;
    // The precision grows by 10/3 per significant digit, plus 64; the product is formed in long.
    // For example, 30 significant digits give 30*10/3 + 64 = 164.
    if (!TBigFloat::Parse(normalised.toStdString(), static_cast<long>(significant) * 10 / 3 + 64,
                          value)) {
        return std::nullopt;
    }
    if (normalisedText) {
        *normalisedText = normalised;
    }
    return value;
}

namespace {
// QString::toInt fails on text that is not a whole number and on values outside int, so either
// case raises a UsageError naming the option in what.
int ParseInt(const QString& text, const QString& what) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok) {
        throw UsageError{QStringLiteral("%1: not a whole number: \"%2\"").arg(what, text)};
    }
    return v;
}

// Matches text case-insensitively against the key names of a Qt-registered enum and returns the
// matching enumerator's value, not its index. When nothing matches, the error lists every key name
// so the user sees the choices.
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

// The help text is built from the option table as a std::string and only converted to a QString
// here.
QString RenderUsage() {
    return QString::fromStdString(RenderHelpText());
}

namespace {
// The jpg and jpeg formats are one.
QString SameFormat(const QString& format) {
    // Used only to compare an output extension with --format, so "a.jpeg" with --format jpg counts
    // as a match.
    return format == QLatin1String("jpeg") ? QStringLiteral("jpg") : format;
}
} // namespace

namespace {
// The keyframe series and the assembly each take their own set of options;
// one given where it does nothing is refused rather than ignored.
template <typename Given> void CheckKeyframeOptions(const RenderOptions& o, Given given) {
    // The two modes are refused together before anything else. Each later check relies on at most
    // one of MakesKeyframes and Assembles being true. given is any callable that answers whether
    // the option of that long name appeared.
    if (o.MakesKeyframes() && o.Assembles()) {
        throw UsageError{QStringLiteral("--keyframes renders the keyframes and --assemble makes "
                                        "the movie of them: one at a time")};
    }
    // Without a keyframe series, the series' own options would do nothing, so each one given is an
    // error.
    if (!o.MakesKeyframes()) {
        for (const char* option :
             {"keyframe-factor", "range", "count-only", "keyframe-iterations"}) {
            if (given(option)) {
                throw UsageError{QStringLiteral("--%1 applies to a keyframe series: add "
                                                "--keyframes DIR")
                                     .arg(QLatin1String(option))};
            }
        }
    }
    if (!o.Assembles()) {
        for (const char* option : {"seconds-per-doubling", "reverse"}) {
            if (given(option)) {
                throw UsageError{QStringLiteral("--%1 applies to the assembly of a movie: add "
                                                "--assemble DIR --movie FILE.avi")
                                     .arg(QLatin1String(option))};
            }
        }
    }
    if (o.MakesKeyframes()) {
        // Only CenterX is tested, because ParseRenderOptions sets CenterX and CenterY together or
        // not at all.
        if (!o.CenterX || !o.ViewWidth) {
            throw UsageError{QStringLiteral("--keyframes needs --center and --width: the view "
                                            "of the deepest keyframe")};
        }
        for (const char* option :
             {"output", "iterations", "stats", "print-view", "zoom-out-movie", "movie", "codec",
              "quality", "frame-time", "zoom-rate", "supersample"}) {
            if (given(option)) {
                throw UsageError{QStringLiteral("--%1 does not apply to a keyframe series (each "
                                                "keyframe is a PNG file in the folder; "
                                                "--keyframe-iterations adds its iteration map)")
                                     .arg(QLatin1String(option))};
            }
        }
        if (!o.Recording.isEmpty()) {
            throw UsageError{QStringLiteral("a keyframe series starts from --center and --width, "
                                            "not from a recording")};
        }
        // This limit is checked in addition to the --size range that ParseRenderOptions has
        // already checked.
        if (o.Width > kMaxRenderViewSide || o.Height > kMaxRenderViewSide) {
            throw UsageError{
                QStringLiteral("--size: keyframes are at most %1 a side").arg(kMaxRenderViewSide)};
        }
    }
    if (o.Assembles()) {
        // An assembly always writes a movie, so --movie is its output and is required here.
        if (o.Movie.isEmpty()) {
            throw UsageError{
                QStringLiteral("--assemble needs --movie FILE.avi: the movie to make")};
        }
        // The view, size and colours are the keyframes' own.
        for (const char* option : {"size",           "center",         "width",
                                   "maxiter",        "compute",        "palette",
                                   "smooth",         "palette-offset", "palette-density",
                                   "supersample",    "auto-maxiter",   "plain-perturbation",
                                   "threads",        "output",         "format",
                                   "iterations",     "stats",          "print-view",
                                   "zoom-out-movie", "zoom-rate",      "nearest-minibrot"}) {
            if (given(option)) {
                throw UsageError{QStringLiteral("--%1 does not apply to --assemble: the movie "
                                                "takes the keyframes' view, size and colours")
                                     .arg(QLatin1String(option))};
            }
        }
        if (!o.Recording.isEmpty()) {
            throw UsageError{
                QStringLiteral("--assemble makes a movie of keyframes, not of a recording")};
        }
    }
}
} // namespace

RenderOptions ParseRenderOptions(const QStringList& args) {
    QCommandLineParser parser;
    // Compacted short options make "-qo x.png" read as -q -o x.png. With options accepted after
    // positionals, "rec.txt -o x.png" parses the same as "-o x.png rec.txt".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Each option is registered under its short letter, when it has one, and its long name. Only
    // options that take a value get the table's value name.
    for (const RenderOption& option : RenderOptionTable()) {
        QStringList names;
        if (option.Short) {
            names << QString(QLatin1Char(option.Short));
        }
        names << QLatin1String(option.Name);
        parser.addOption(option.TakesValue()
                             ? QCommandLineOption(names, QString(), QLatin1String(option.Value))
                             : QCommandLineOption(names));
    }

    // QCommandLineParser::parse treats the first element as the program's name, so one is put in
    // front of the arguments.
    if (!parser.parse(QStringList{QStringLiteral("mandelbrot-render")} + args)) {
        throw UsageError{CommandLineError(parser, args) + QStringLiteral(" (see --help)")};
    }
    // These two lambdas are the only way the checks below, CheckKeyframeOptions among them, ask
    // about the command line.
    const auto given = [&](const char* name) { return parser.isSet(QLatin1String(name)); };
    const auto value = [&](const char* name) { return parser.value(QLatin1String(name)); };

    RenderOptions o;
    o.Help = given("help");
    o.Version = given("version");
    o.ListPalettes = given("list-palettes");
    o.ListCodecs = given("list-codecs");
    o.Stats = given("stats");
    o.PrintView = given("print-view");
    o.AutoMaxIter = given("auto-maxiter");
    o.PlainPerturbation = given("plain-perturbation");
    o.NearestMinibrot = given("nearest-minibrot");
    o.Quiet = given("quiet");
    o.Progress = given("progress");

    // Positional arguments name the recording. More than one is refused, and an empty one such as
    // "" is refused too.
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        throw UsageError{
            QStringLiteral("one recording at a time, not also \"%1\"").arg(positional[1])};
    }
    if (!positional.isEmpty()) {
        o.Recording = positional.first();
        if (o.Recording.isEmpty()) {
            throw UsageError{QStringLiteral("the recording's name is empty")};
        }
    }

    if (given("size")) {
        const QString v = value("size");
        // Lower-casing accepts "800X600". "1920x1080" gives 1920 and 1080, while "1920x" fails in
        // ParseInt on its empty second part.
        const QStringList parts = v.toLower().split(QLatin1Char('x'));
        if (parts.size() != 2) {
            throw UsageError{QStringLiteral("--size: expected WxH, got \"%1\"").arg(v)};
        }
        o.Width = ParseInt(parts[0], QStringLiteral("--size"));
        o.Height = ParseInt(parts[1], QStringLiteral("--size"));
        if (o.Width < 2 || o.Height < 2 || o.Width > kMaxStillSide || o.Height > kMaxStillSide) {
            throw UsageError{QStringLiteral("--size: each side must be from 2 to %1, got %2")
                                 .arg(kMaxStillSide)
                                 .arg(v)};
        }
    }
    if (given("center")) {
        const QString v = value("center");
        // ParseBig refuses commas, so the text must split into exactly two parts. Any other count
        // leaves x and y empty and falls through to the error.
        const QStringList parts = v.split(QLatin1Char(','));
        std::optional<TBigFloat> x, y;
        if (parts.size() == 2) {
            x = ParseBig(parts[0], &o.CenterXText);
            y = ParseBig(parts[1], &o.CenterYText);
        }
        if (!x || !y) {
            throw UsageError{
                QStringLiteral("--center: expected two finite numbers X,Y, got \"%1\"").arg(v)};
        }
        o.CenterX = x;
        o.CenterY = y;
    }
    if (given("width")) {
        const QString v = value("width");
        const auto w = ParseBig(v, &o.WidthText);
        // Sign() <= 0 refuses both zero and negative widths.
        if (!w || w->Sign() <= 0) {
            throw UsageError{
                QStringLiteral("--width: expected a finite number above 0, got \"%1\"").arg(v)};
        }
        o.ViewWidth = w;
    }
    if (given("maxiter")) {
        // Read wider than the range, so that a number past it is called that.
        const QString v = value("maxiter");
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok) {
            throw UsageError{QStringLiteral("--maxiter: not a whole number: \"%1\"").arg(v)};
        }
        // 2147483647 is the largest int, so the cast below cannot lose anything.
        if (n < 1 || n > 2147483647) {
            throw UsageError{
                QStringLiteral("--maxiter: must be from 1 to 2147483647, got %1").arg(v)};
        }
        o.MaxIter = static_cast<int>(n);
    }
    if (given("compute")) {
        const QString v = value("compute");
        // The short names, in the order of TdsComputeMode.
        const QStringList names =
            QString::fromLatin1(FindRenderOption("compute")->Choices).split(QLatin1Char(' '));
        bool found = false;
        for (int k = 0; k < names.size(); ++k) {
            if (v.compare(names[k], Qt::CaseInsensitive) == 0) {
                o.Compute = static_cast<TdsComputeMode>(k);
                found = true;
            }
        }
        // When no short name matches, the enum's own key names are tried, and their failure
        // message lists those keys.
        if (!found) {
            o.Compute = static_cast<TdsComputeMode>(
                ParseEnum<TdsComputeMode>(v, QStringLiteral("--compute")));
        }
    }
    if (given("palette")) {
        o.Palette = ParseEnum<TdsPalette>(value("palette"), QStringLiteral("--palette"));
    }
    // Smooth must be read before the check at the end of the palette options, which depends on it.
    o.Smooth = given("smooth");
    if (given("palette-offset")) {
        const QString v = value("palette-offset");
        const auto x = ParseExtended(v);
        // ParseExtended already refuses non-finite text, so the only failures left are unparsable
        // text and magnitudes beyond 1e9.
        if (!x || std::fabs(*x) > 1e9L) {
            throw UsageError{QStringLiteral("--palette-offset: expected a number from -1e9 to "
                                            "1e9, got \"%1\"")
                                 .arg(v)};
        }
        o.PaletteOffset = static_cast<double>(*x);
    }
    if (given("palette-density")) {
        const QString v = value("palette-density");
        const auto x = ParseExtended(v);
        // !(*x > 0) refuses zero and negative densities.
        if (!x || !(*x > 0) || *x > 1e6L) {
            throw UsageError{QStringLiteral("--palette-density: expected a number above 0, at "
                                            "most 1e6, got \"%1\"")
                                 .arg(v)};
        }
        o.PaletteDensity = static_cast<double>(*x);
    }
    // The offset and density are checked only after both have been parsed, so either one alone
    // also needs --smooth.
    if ((given("palette-offset") || given("palette-density")) && !o.Smooth) {
        throw UsageError{QStringLiteral("--palette-offset and --palette-density place the smooth "
                                        "colours: add --smooth")};
    }
    if (given("supersample")) {
        const QString v = value("supersample");
        bool ok = false;
        // Supersample is assigned before it is checked; a bad value is never kept, because the
        // error is thrown straight away.
        o.Supersample = v.toInt(&ok);
        if (!ok || o.Supersample < 1 || o.Supersample > kMaxSupersample) {
            throw UsageError{QStringLiteral("--supersample: must be from 1 to %1, got \"%2\"")
                                 .arg(kMaxSupersample)
                                 .arg(v)};
        }
    }
    if (given("output")) {
        o.Output = value("output");
        if (o.Output.isEmpty()) {
            throw UsageError{QStringLiteral("--output needs a file name")};
        }
    }
    if (given("iterations")) {
        o.Iterations = value("iterations");
        if (o.Iterations.isEmpty()) {
            throw UsageError{QStringLiteral("--iterations needs a file name")};
        }
        // "-" means standard output for -o, and the iteration map can only go to a named file.
        if (o.Iterations == QLatin1String("-")) {
            throw UsageError{
                QStringLiteral("--iterations writes a file, not standard output: name one")};
        }
    }
    // format is validated and lower-cased here but kept local. It becomes o.Format only once the
    // output target is known, further down.
    QString format;
    if (given("format")) {
        format = value("format").toLower();
        if (!PictureFormats().contains(format)) {
            throw UsageError{QStringLiteral("--format: unknown format \"%1\" (one of %2)")
                                 .arg(value("format"), PictureFormats().join(", "))};
        }
    }
    // Options registered without defaults give an empty value when absent. An empty movie name
    // therefore means not given, unless given() says an empty name was typed.
    o.ZoomOutMovie = value("zoom-out-movie");
    o.Movie = value("movie");
    if ((given("zoom-out-movie") && o.ZoomOutMovie.isEmpty()) ||
        (given("movie") && o.Movie.isEmpty())) {
        throw UsageError{QStringLiteral("a movie needs a file name")};
    }
    if (given("codec")) {
        o.Codec = value("codec");
        // At most four characters and not empty: "XVID" passes and "XVID2" does not.
        if (o.Codec.size() > 4 || o.Codec.isEmpty()) {
            throw UsageError{
                QStringLiteral("--codec: expected a four-character code, got \"%1\"").arg(o.Codec)};
        }
    }
    if (given("quality")) {
        o.Quality = ParseInt(value("quality"), QStringLiteral("--quality"));
        if (o.Quality < 0 || o.Quality > 10000) {
            throw UsageError{QStringLiteral("--quality: must be from 0 to 10000")};
        }
    }
    if (given("frame-time")) {
        o.FrameTime = ParseInt(value("frame-time"), QStringLiteral("--frame-time"));
        if (o.FrameTime < 1 || o.FrameTime > 2000) {
            throw UsageError{QStringLiteral("--frame-time: must be from 1 to 2000 ms")};
        }
    }
    if (given("zoom-rate")) {
        const QString v = value("zoom-rate");
        const auto r = ParseExtended(v);
        // Values of 1 or below are refused first. Rates just above 1 are then refused by
        // ProgressiveRatioAcceptable, because the zoom would take too many pictures.
        if (!r || !(*r > 1)) {
            throw UsageError{
                QStringLiteral("--zoom-rate: expected a number above 1, got \"%1\"").arg(v)};
        }
        o.ZoomRate = static_cast<double>(*r);
        if (!ProgressiveRatioAcceptable(o.ZoomRate)) {
            throw UsageError{QStringLiteral("--zoom-rate: %1 is too close to 1: a zoom step by %2 "
                                            "would take more than %3 pictures")
                                 .arg(v)
                                 .arg(kLargestZoomMultiplier)
                                 .arg(kMaxProgressiveFrames)};
        }
    }
    if (given("threads")) {
        const QString v = value("threads");
        bool ok = false;
        o.Threads = v.toInt(&ok);
        if (!ok || o.Threads < 1 || o.Threads > kMaxThreadCount) {
            throw UsageError{
                QStringLiteral("--threads: must be from 1 to %1").arg(kMaxThreadCount)};
        }
    }
    // Same pattern as the movie names: an empty folder counts as not given unless the option was
    // typed.
    o.KeyframesDir = value("keyframes");
    o.AssembleDir = value("assemble");
    if ((given("keyframes") && o.KeyframesDir.isEmpty()) ||
        (given("assemble") && o.AssembleDir.isEmpty())) {
        throw UsageError{QStringLiteral("--keyframes and --assemble need a folder")};
    }
    o.KeyframeIterations = given("keyframe-iterations");
    o.CountOnly = given("count-only");
    o.Reverse = given("reverse");
    if (given("keyframe-factor")) {
        const QString v = value("keyframe-factor");
        bool ok = false;
        o.KeyframeFactor = v.toInt(&ok);
        if (!ok || o.KeyframeFactor < 2 || o.KeyframeFactor > kMaxKeyframeFactor) {
            throw UsageError{
                QStringLiteral(
                    "--keyframe-factor: expected a whole number from 2 to %1, got \"%2\"")
                    .arg(kMaxKeyframeFactor)
                    .arg(v)};
        }
    }
    if (given("range")) {
        const QString v = value("range");
        // "3:7" gives the pair (3, 7) with both ends included. "7:3" fails the START-above-END
        // check, and "3" leaves okStart false.
        const QStringList parts = v.split(QLatin1Char(':'));
        bool okStart = false, okEnd = false;
        int start = -1, end = -1;
        if (parts.size() == 2) {
            start = parts[0].toInt(&okStart);
            end = parts[1].toInt(&okEnd);
        }
        if (!okStart || !okEnd || start < 0 || end < 0) {
            throw UsageError{QStringLiteral("--range: expected START:END, two whole numbers from "
                                            "0 (both included), got \"%1\"")
                                 .arg(v)};
        }
        if (start > end) {
            throw UsageError{QStringLiteral("--range %1: START is above END").arg(v)};
        }
        o.Range = std::make_pair(start, end);
    }
    if (given("seconds-per-doubling")) {
        const QString v = value("seconds-per-doubling");
        const auto x = ParseExtended(v);
        if (!x || !(*x > 0) || *x > 3600) {
            throw UsageError{QStringLiteral("--seconds-per-doubling: expected a number above 0, "
                                            "at most 3600, got \"%1\"")
                                 .arg(v)};
        }
        o.SecondsPerDoubling = static_cast<double>(*x);
    }

    // Help and version are answered whatever else the line asks.
    if (o.Help || o.Version) {
        return o;
    }

    // Lists print and exit, so any option that would compute something is refused and the later
    // combination checks never run.
    if (o.ListPalettes || o.ListCodecs) {
        const bool computes = !o.Output.isEmpty() || !o.Iterations.isEmpty() || o.Stats ||
                              o.PrintView || o.MakesMovie() || !o.Recording.isEmpty() ||
                              o.MakesKeyframes() || o.Assembles();
        if (computes) {
            throw UsageError{QStringLiteral("--list-palettes and --list-codecs print a list and "
                                            "compute nothing: not with a recording, -o, "
                                            "--iterations, --stats, --print-view, a movie, "
                                            "--keyframes or --assemble")};
        }
        return o;
    }

    if (o.Quiet && o.Progress) {
        throw UsageError{QStringLiteral("--progress and --quiet: one or the other")};
    }
    // This runs only after every field it reads, the movie name included, has been filled in.
    CheckKeyframeOptions(o, given);
    // An assembly gives --movie its keyframes, so only outside --assemble does a movie need a
    // recording.
    if (!o.Movie.isEmpty() && o.Recording.isEmpty() && !o.Assembles()) {
        throw UsageError{QStringLiteral("--movie needs a recording to play")};
    }
    if (!o.Movie.isEmpty() && !o.ZoomOutMovie.isEmpty()) {
        throw UsageError{QStringLiteral("--movie and --zoom-out-movie: one movie at a time")};
    }
    if (!o.Iterations.isEmpty() && o.MakesMovie()) {
        throw UsageError{QStringLiteral("--iterations needs a single picture: not with --movie "
                                        "or --zoom-out-movie")};
    }
    // These two options only shape a movie, so they are refused when neither movie is made.
    for (const char* movieOnly : {"codec", "quality"}) {
        if (given(movieOnly) && !o.MakesMovie()) {
            throw UsageError{
                QStringLiteral("--%1 applies to a movie: add --zoom-out-movie or --movie")
                    .arg(QLatin1String(movieOnly))};
        }
    }

    // The picture's format, known before anything is computed.
    if (o.ToStandardOutput()) {
        // Standard output has no extension to go by, so the format is --format or PNG.
        o.Format = format.isEmpty() ? QStringLiteral("png") : format;
        if (o.Stats || o.PrintView) {
            throw UsageError{QStringLiteral("-o - writes the picture to standard output: "
                                            "--stats and --print-view cannot go there too")};
        }
    } else if (!o.Output.isEmpty()) {
        // The output's extension wins when it names a format, and --format must then agree up to
        // jpg/jpeg. For example, "a.png" with --format bmp is refused, while "a.jpeg" with
        // --format jpg is accepted.
        const QString ofName = PictureFormatOf(o.Output);
        if (!ofName.isEmpty() && !format.isEmpty() && SameFormat(ofName) != SameFormat(format)) {
            throw UsageError{QStringLiteral("--format %1 does not match the extension of \"%2\"")
                                 .arg(format, o.Output)};
        }
        o.Format = !ofName.isEmpty() ? ofName : format;
        if (o.Format.isEmpty()) {
            throw UsageError{QStringLiteral("cannot write a picture as \"%1\": use the extension "
                                            ".bmp, .jpg, .jpeg or .png, or name the format "
                                            "with --format")
                                 .arg(o.Output)};
        }
    } else if (!format.isEmpty()) {
        // --format without -o has no picture to shape.
        throw UsageError{QStringLiteral("--format applies to a picture: add -o FILE or -o -")};
    }

    // Beyond one view: a PNG file of the options' view, nothing else.
    if (o.MakesMovie() && o.Supersample > 1 &&
        (qint64(o.Width) * o.Supersample > kMaxRenderViewSide ||
         qint64(o.Height) * o.Supersample > kMaxRenderViewSide)) {
        throw UsageError{QStringLiteral("--supersample %1: movie frames of %2 x %3 would be "
                                        "computed at %4 x %5; at most %6 a side can be")
                             .arg(o.Supersample)
                             .arg(o.Width)
                             .arg(o.Height)
                             .arg(qint64(o.Width) * o.Supersample)
                             .arg(qint64(o.Height) * o.Supersample)
                             .arg(kMaxRenderViewSide)};
    }
    // A movie's frames are held to the render-view limit even without supersampling.
    if (o.MakesMovie() && (o.Width > kMaxRenderViewSide || o.Height > kMaxRenderViewSide)) {
        throw UsageError{QStringLiteral("--size: a movie's frames are at most %1 a side")
                             .arg(kMaxRenderViewSide)};
    }
    // CheckStillSize's exception text is passed on under the option names that caused it.
    if (o.TiledStill()) {
        try {
            CheckStillSize(o.Width, o.Height, o.Supersample);
        } catch (const std::exception& e) {
            throw UsageError{QStringLiteral("--size/--supersample: %1").arg(e.what())};
        }
        const QString why = o.Supersample > 1
                                ? QStringLiteral("a supersampled still")
                                : QStringLiteral("a still above %1 a side").arg(kMaxRenderViewSide);
        // A tiled still is written strip by strip into a PNG file, so standard output and other
        // formats are refused.
        if (o.Output.isEmpty() || o.ToStandardOutput() || o.Format != QLatin1String("png")) {
            throw UsageError{
                QStringLiteral("%1 is written as a PNG file strip by strip: give -o FILE.png")
                    .arg(why)};
        }
        if (!o.Recording.isEmpty() || !o.Iterations.isEmpty() || o.Stats || o.PrintView ||
            o.AutoMaxIter) {
            throw UsageError{QStringLiteral("%1 is computed from the options' view alone: not "
                                            "with a recording, --iterations, --stats, "
                                            "--print-view or --auto-maxiter")
                                 .arg(why)};
        }
    }

    // Nothing is computed for nothing.
    if (o.Output.isEmpty() && o.Iterations.isEmpty() && !o.Stats && !o.PrintView &&
        !o.MakesMovie() && !o.MakesKeyframes()) {
        throw UsageError{QStringLiteral("nothing to make: give -o FILE, -o -, --iterations, "
                                        "--stats, --print-view, --zoom-out-movie, --movie, "
                                        "--keyframes or --assemble (see --help)")};
    }
    return o;
}

namespace {
// An option's number as a recording's line takes it: through a double where
// the view is shallow, with every digit where it is deep.
TTypedNumber TypedOption(const QString& text, const TBigFloat& value) {
    if (!text.isEmpty()) {
        if (const std::optional<TTypedNumber> n = ParseTypedNumber(text, QLatin1Char('.'))) {
            return *n;
        }
    }
    // Beyond the double range, or made by the program: every digit.
    TTypedNumber n;
    n.Real = value.ToExtended();
    n.Digits = !text.isEmpty()
                   ? text.toStdString()
                   : value.ToString(static_cast<int>(double(value.Bits()) * 0.30103) + 3);
    n.Exact = true;
    return n;
}
} // namespace

// Returns now unchanged when neither --width nor --center was given. Otherwise it builds a
// viewport from now at the options' size, applies the width and then the centre, and checks the
// result. Any exception on the way becomes a UsageError naming the two options.
TDSView OptionsView(const TDSView& now, const RenderOptions& o) {
    if (!o.CenterX && !o.ViewWidth) {
        return now;
    }
    // As the lines of a recording would set them: the width, then the centre.
    try {
        TViewport next(now, o.Width, o.Height);
        if (o.ViewWidth) {
            next = next.WithWidth(TypedOption(o.WidthText, *o.ViewWidth));
        }
        if (o.CenterX && o.CenterY) {
            next = next.WithCenter(TypedOption(o.CenterXText, *o.CenterX),
                                   TypedOption(o.CenterYText, *o.CenterY));
        }
        // Check() validates the final view after both steps, so a view that goes out of bounds is
        // refused here rather than used.
        next.View().Check();
        return next.View();
    } catch (const std::exception& e) {
        throw UsageError{QStringLiteral("--width/--center: %1").arg(e.what())};
    }
}
