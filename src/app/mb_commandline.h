#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The explorer's command line. The window itself needs no arguments; a file
// manager that opens a recording with the program passes its name, and the
// window opens it once it has restored its settings.
struct TMandelCommandLine {
    enum TAction { caRun, caHelp, caVersion, caUsageError };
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

// "Usage: mandelbrot [--help] [--version] [RECORDING.mbf]"
QString MandelUsage();

// The answer to --version: the program's, Qt's and FFmpeg's versions, one
// line each.
QString MandelVersionText();

// Why the window cannot be shown, as the one line for standard error, when
// the process has no display to show it on: on X11 and Wayland systems,
// neither DISPLAY nor WAYLAND_DISPLAY nor QT_QPA_PLATFORM is set and no
// "-platform" is among the arguments (argv as given, Qt's options still in
// it). Empty when a window may be tried. environment: a variable's value.
QString NoDisplayMessage(const QStringList& arguments,
                         const std::function<QString(const char* name)>& environment);

// The one line for standard error when the toolkit found no way to open a
// window; reason: what it said.
QString NoWindowMessage(const QString& reason);
