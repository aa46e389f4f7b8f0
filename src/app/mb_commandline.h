#pragma once

#include <QString>
#include <QStringList>

// The explorer's command line. The window itself needs no arguments; a file
// manager that opens a recording with the program passes its name, and the
// window opens it once it has restored its settings.
struct TMandelCommandLine {
    enum TAction { caRun, caHelp, caUsageError };
    TAction Action = caRun;
    // Absolute, so that the name kept in the settings still finds the file
    // whatever folder the program starts in next time. Empty: none given.
    QString RecordingFile;
    // The one line for standard error when Action is caUsageError: what was
    // wrong and the usage.
    QString Message;
};

// arguments: without the program's name, and without the options Qt's
// application object has already taken.
TMandelCommandLine ParseMandelCommandLine(const QStringList& arguments);

// "Usage: mandelbrot [RECORDING.mbf]"
QString MandelUsage();
