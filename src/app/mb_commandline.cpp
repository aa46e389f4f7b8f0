/*
 * Turns the explorer's arguments into a TMandelCommandLine, builds the usage and version texts,
 * and decides before Qt starts whether a display exists. ParseMandelCommandLine knows only
 * -h/--help and --version. It accepts at most one positional file, which must end in .mbf, and
 * returns it as an absolute path. Every rejection goes through UsageError. On X11 and Wayland
 * systems, NoDisplayMessage checks the environment and the raw argv.
 */
#include "mb_commandline.h"

#include "ffmpegapi.h"
#include "mandel_version.h"
#include "vk_commandline.h"

#include <QCommandLineParser>
#include <QFileInfo>

QString MandelUsage() {
    return QStringLiteral("Usage: mandelbrot [--help] [--version] [RECORDING.mbf]");
}

QString MandelVersionText() {
    return QStringLiteral("mandelbrot %1\nQt %2\n%3")
        .arg(QLatin1String(MANDEL_VERSION), QLatin1String(qVersion()), FfmpegVersionLine());
}

namespace {
TMandelCommandLine UsageError(const QString& what) {
    TMandelCommandLine result;
    result.Action = TMandelCommandLine::caUsageError;
    // For example: mandelbrot: "a.txt" is not a recording (.mbf). Usage: mandelbrot [--help]
    // [--version] [RECORDING.mbf]
    result.Message = QStringLiteral("mandelbrot: %1. %2").arg(what, MandelUsage());
    return result;
}

} // namespace

TMandelCommandLine ParseMandelCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // A single-dash word such as "-hx" is read as -h followed by -x, so an unknown letter makes it
    // a usage error.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // An option that follows the file still counts, so "a.mbf --help" gives the help.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    parser.addOption(help);
    parser.addOption(version);
    // parse treats its first entry as the program's name, so "mandelbrot" is put before the
    // arguments.
    if (!parser.parse(QStringList{QStringLiteral("mandelbrot")} + arguments)) {
        return UsageError(CommandLineError(parser, arguments));
    }

    TMandelCommandLine result;
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        // Two or more files are refused, naming the second one.
        return UsageError(QStringLiteral("one recording at a time, not also \"%1\"").arg(files[1]));
    }
    if (!files.isEmpty()) {
        const QString& file = files.first();
        // The association is by extension, and anything else handed to the
        // recording interpreter would only fail line by line.
        if (QFileInfo(file).suffix().compare(QLatin1String("mbf"), Qt::CaseInsensitive) != 0) {
            return UsageError(QStringLiteral("\"%1\" is not a recording (.mbf)").arg(file));
        }
        result.RecordingFile = QFileInfo(file).absoluteFilePath();
    }
    // Help wins over version when both are given. A usage error has already returned before either
    // is checked.
    if (parser.isSet(help)) {
        result.Action = TMandelCommandLine::caHelp;
    } else if (parser.isSet(version)) {
        result.Action = TMandelCommandLine::caVersion;
    }
    return result;
}

QString NoDisplayMessage(const QStringList& arguments,
                         const std::function<QString(const char* name)>& environment) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    // Any one of these variables being non-empty is enough to try for a window.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!environment(name).isEmpty()) {
            return QString();
        }
    }
    // Qt's own option, taken with one dash or two.
    for (const QString& arg : arguments) {
        if (arg == QLatin1String("-platform") || arg == QLatin1String("--platform")) {
            return QString();
        }
    }
    // Reached only on Unix systems other than macOS and Android; elsewhere the answer is always
    // empty.
    return QStringLiteral("mandelbrot: no display to show the window on (neither DISPLAY nor "
                          "WAYLAND_DISPLAY is set); mandelbrot-render makes pictures and "
                          "movies without one");
#else
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    return QString();
#endif
}

QString NoWindowMessage(const QString& reason) {
    // Trimmed so that a reason ending in a newline still gives one line.
    return QStringLiteral("mandelbrot: cannot show the window: %1").arg(reason.trimmed());
}
