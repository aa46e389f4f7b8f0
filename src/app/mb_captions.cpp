/*
 * Writes the built-in English caption list for translators. RunCaptionExport starts an offscreen
 * application. It then starts a framework on a throw-away settings folder with English as the
 * language, and calls ExportBaseCaptionList. That function builds the main window and the dialogs,
 * so their captions are present, then has GlobalLanguage write them out. The order matters: the
 * application object first, then the framework, then the forms.
 */
#include "mb_captions.h"

#include "mb_application.h"
#include "mb_fcodec.h"
#include "mb_fcodecoptions.h"
#include "mb_flargepicture.h"
#include "mb_fmain.h"
#include "vk_dlgeditmemo.h"
#include "vk_framework.h"
#include "vk_language.h"
#include "vk_tools.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

void ExportBaseCaptionList(const QString& fileName) {
    // The forms live until the function returns. The unique_ptrs free them in reverse order, after
    // the export has been written.
    std::unique_ptr<TFrmMandelBrot> window(CreateForm<TFrmMandelBrot>());
    // Only open forms are exported: the dialogs are built for the moment.
    std::unique_ptr<TFrmDlgCodec> codec(CreateForm<TFrmDlgCodec>());
    std::unique_ptr<TFrmCodecOptions> options(CreateForm<TFrmCodecOptions>());
    std::unique_ptr<TFrmEditMemo> memo(CreateForm<TFrmEditMemo>());
    // Built with new rather than through CreateForm.
    std::unique_ptr<TFrmLargePicture> large(new TFrmLargePicture);
    GlobalLanguage->ExportLanguage(fileName);
}

int RunCaptionExport(int argc, char** argv, const QString& folder) {
    // Set before the application object exists, so the export needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TMandelApplication app(argc, argv);
    QTemporaryDir scratch;
    // A temporary folder that could not be made, an empty folder name, or a target folder that
    // cannot be created each end with status 1 before anything is built.
    if (!scratch.isValid() || folder.isEmpty() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "mandelbrot: cannot prepare the export into \"%s\"\n",
                     qPrintable(folder));
        return 1;
    }
    // Neither the user's settings nor any installed language may colour
    // what is written: the export shows the texts as built.
    TvkFramework framework(scratch.filePath(QStringLiteral("config")), QStringLiteral("English"));
    // Points the language folder into the scratch directory, so no installed translation is found.
    GlobalLanguage->SetFolders(scratch.filePath(QStringLiteral("Languages")), {});
    const QString target = QDir(folder).filePath(QStringLiteral("CaptionList.txt"));
    try {
        ExportBaseCaptionList(target);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mandelbrot: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", qPrintable(QDir::toNativeSeparators(target)));
    return 0;
}
