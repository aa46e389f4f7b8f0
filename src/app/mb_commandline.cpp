#include "mb_commandline.h"

#include <QFileInfo>

QString MandelUsage() {
    return QStringLiteral("Usage: mandelbrot [RECORDING.mbf]");
}

namespace {
TMandelCommandLine UsageError(const QString& what) {
    TMandelCommandLine result;
    result.Action = TMandelCommandLine::caUsageError;
    result.Message = QStringLiteral("mandelbrot: %1. %2").arg(what, MandelUsage());
    return result;
}
} // namespace

TMandelCommandLine ParseMandelCommandLine(const QStringList& arguments) {
    TMandelCommandLine result;
    bool optionsEnded = false;
    for (const QString& arg : arguments) {
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (arg == QLatin1String("-h") || arg == QLatin1String("--help"))) {
            result.Action = TMandelCommandLine::caHelp;
            continue;
        }
        if (!optionsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            return UsageError(QStringLiteral("unknown option \"%1\"").arg(arg));
        }
        if (!result.RecordingFile.isEmpty()) {
            return UsageError(QStringLiteral("one recording at a time, not also \"%1\"").arg(arg));
        }
        // The association is by extension, and anything else handed to the
        // recording interpreter would only fail line by line.
        if (QFileInfo(arg).suffix().compare(QLatin1String("mbf"), Qt::CaseInsensitive) != 0) {
            return UsageError(QStringLiteral("\"%1\" is not a recording (.mbf)").arg(arg));
        }
        result.RecordingFile = QFileInfo(arg).absoluteFilePath();
    }
    return result;
}
