// The explorer's entry point: the framework, the main window, the message
// loop; everything is freed in the reverse order.
#include "mb_application.h"
#include "mb_captions.h"
#include "mb_commandline.h"
#include "mb_fmain.h"
#include "vk_error.h"
#include "vk_framework.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

int main(int argc, char** argv) {
    // Hidden: "--export-captions <folder>" writes the base caption list of
    // the main window and ends.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--export-captions") == 0) {
            return RunCaptionExport(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
        }
    }

    // Qt's own options (-platform, -style...) begin with a single dash, and
    // the application object takes them out of argv. Without any, the
    // arguments are judged before it starts, so that help and usage errors
    // need no display.
    const auto arguments = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i) {
            list.append(QString::fromLocal8Bit(argv[i]));
        }
        return list;
    };
    const QStringList given = arguments();
    const bool judgedFirst = std::none_of(given.begin(), given.end(), [](const QString& arg) {
        return arg.size() > 1 && arg.startsWith(QLatin1Char('-')) &&
               !arg.startsWith(QLatin1String("--")) && arg != QLatin1String("-h");
    });
    std::optional<TMandelCommandLine> commandLine;
    // The exit status when the command line ends the program here.
    const auto ends = [&]() -> std::optional<int> {
        commandLine = ParseMandelCommandLine(arguments());
        if (commandLine->Action == TMandelCommandLine::caUsageError) {
            std::fprintf(stderr, "%s\n", qPrintable(commandLine->Message));
            return 2;
        }
        if (commandLine->Action == TMandelCommandLine::caHelp) {
            std::printf("%s\n", qPrintable(MandelUsage()));
            return 0;
        }
        return std::nullopt;
    };
    if (judgedFirst) {
        if (const auto status = ends()) {
            return *status;
        }
    }
    TMandelApplication app(argc, argv);
    // From here on the end of the session, a closed terminal or Ctrl+C
    // close the window as Quit does; they are acted on once the event loop
    // runs, when the window shows.
    app.HandleTerminationSignals(true);
    if (!judgedFirst) {
        if (const auto status = ends()) {
            return *status;
        }
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Ostmere"));
    QCoreApplication::setApplicationName(QStringLiteral("Mandelbrot"));
    TvkFramework framework;
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Mandelbrot"));
    vkSetErrorHandler(ShowErrorBox);

    std::unique_ptr<TFrmMandelBrot> window(CreateForm<TFrmMandelBrot>());
    // A script line that fails while a recording plays.
    QObject::connect(&window->DSMandel, &TDSMandel::OnError, window.get(), vkShowError);
    if (!commandLine->RecordingFile.isEmpty()) {
        window->OpenRecordingAfterActivation(commandLine->RecordingFile);
    }
    window->show();
    const int result = app.exec();
    window.reset();
    return result;
}
