// Run by the app tests, with FFmpeg's libraries hidden or not: the movie
// dialog for a 320 x 240 view as the user sees it, one line per part, for
// the test to read.
#include "aviwriter_2.h"
#include "mandelbrot_str.h"
#include "mb_fcodec.h"
#include "vk_contexte.h"
#include "vk_form.h"
#include "vk_framework.h"
#include "vk_language.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

void Print(const char* part, const QString& text) {
    std::printf("%s: %s\n", part, qPrintable(text));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    TvkFramework framework(config.path(), QStringLiteral("English"));
    GlobalContexte->AppName = QStringLiteral("Mandelbrot");
    GlobalLanguage->SetFolders(config.filePath(QStringLiteral("Languages")), {});
    RegisterMandelbrotStrings();

    TAviWriter_2 writer;
    std::unique_ptr<TFrmDlgCodec> dialog(CreateForm<TFrmDlgCodec>());
    dialog->Writer = &writer;
    dialog->MovieSize = QSize(320, 240);
    dialog->edBitRate->setText(QStringLiteral("20"));
    dialog->show();
    QStringList items;
    for (int row = 0; row < dialog->lbCodec->count(); ++row)
        items << dialog->lbCodec->item(row)->text();
    Print("list", items.join('|'));
    Print("selected", QString::number(dialog->lbCodec->currentRow()));
    Print("info", dialog->_lbDesc->text());
    Print("tooltip", dialog->lbCodec->toolTip());
    return 0;
}
