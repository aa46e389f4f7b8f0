// The explorer's entry point: the framework, the main window, the message
// loop; everything is freed in the reverse order.
#include "mb_application.h"
#include "mb_captions.h"
#include "mb_commandline.h"
#include "mb_fmain.h"
#include "vk_error.h"
#include "vk_framework.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// While the application object starts, Qt's messages are held back: when it
// finds no way to open a window it ends the process with a fatal message
// (an abort, after a screenful of advice about plugins); the user gets one
// line and status 1 instead. Otherwise they are passed on as they came.
class TStartMessages {
public:
    TStartMessages() {
        Self = this;
        FPrevious = qInstallMessageHandler(Hold);
    }
    ~TStartMessages() {
        qInstallMessageHandler(FPrevious);
        Self = nullptr;
        const std::lock_guard<std::mutex> lock(FMutex);
        for (const THeld& held : FHeld) {
            const QMessageLogContext context(nullptr, 0, nullptr, held.Category.constData());
            qt_message_output(held.Type, context, held.Text);
        }
    }
    TStartMessages(const TStartMessages&) = delete;
    TStartMessages& operator=(const TStartMessages&) = delete;

private:
    struct THeld {
        QtMsgType Type;
        QByteArray Category;
        QString Text;
    };

    static void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        TStartMessages* self = Self;
        if (!self) { // the start is over: straight through
            qt_message_output(type, context, text);
            return;
        }
        const std::lock_guard<std::mutex> lock(self->FMutex);
        if (type == QtFatalMsg) {
            // The platform plugin's own words ("could not connect to display
            // :1") say more than the fatal message's advice.
            QString reason = text.section(QLatin1Char('\n'), 0, 0);
            for (const THeld& held : self->FHeld) {
                if (held.Category.startsWith("qt.qpa")) {
                    reason = held.Text;
                    break;
                }
            }
            std::fprintf(stderr, "%s\n", qPrintable(NoWindowMessage(reason)));
            std::fflush(stderr);
            std::_Exit(1);
        }
        self->FHeld.append({type, QByteArray(context.category), text});
    }

    static inline TStartMessages* Self = nullptr;
    QtMessageHandler FPrevious = nullptr;
    std::mutex FMutex;
    QList<THeld> FHeld;
};

} // namespace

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
        if (commandLine->Action == TMandelCommandLine::caVersion) {
            std::printf("%s\n", qPrintable(MandelVersionText()));
            return 0;
        }
        return std::nullopt;
    };
    if (judgedFirst) {
        if (const auto status = ends()) {
            return *status;
        }
    }
    const QString noDisplay = NoDisplayMessage(
        given, [](const char* name) { return QString::fromLocal8Bit(qgetenv(name)); });
    if (!noDisplay.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(noDisplay));
        return 1;
    }
    std::optional<TStartMessages> startMessages(std::in_place);
    TMandelApplication app(argc, argv);
    startMessages.reset();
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
    // The desktop entry names the window to the desktop (its icon on
    // Wayland); the installed theme icon, or the built-in one, on X11.
    QGuiApplication::setDesktopFileName(QStringLiteral("mandelbrot"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mandelbrot"),
                                                    QIcon(QStringLiteral(":/framework/icon.png"))));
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
