// The explorer's entry point: the framework, the main window, the message
// loop; everything is freed in the reverse order.
#include "mb_application.h"
#include "mb_captions.h"
#include "mb_fmain.h"
#include "vk_error.h"
#include "vk_framework.h"

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    // Hidden: "--export-captions <folder>" writes the base caption list of
    // the main window and ends.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--export-captions") == 0) {
            return RunCaptionExport(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
        }
    }

    TMandelApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostmere"));
    QCoreApplication::setApplicationName(QStringLiteral("Mandelbrot"));
    TvkFramework framework;
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Mandelbrot"));
    vkSetErrorHandler(ShowErrorBox);

    std::unique_ptr<TFrmMandelBrot> window(CreateForm<TFrmMandelBrot>());
    // A script line that fails while a recording plays.
    QObject::connect(&window->DSMandel, &TDSMandel::OnError, window.get(), vkShowError);
    window->show();
    const int result = app.exec();
    window.reset();
    return result;
}
