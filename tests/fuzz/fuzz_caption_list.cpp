// A caption-list file applied to a small form of named widgets.
#include "fuzz_common.h"
#include "vk_framework.h"
#include "vk_language.h"
#include "vk_stringlist.h"
#include "vk_textfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class FuzzForm : public QWidget {
public:
    FuzzForm() {
        setObjectName("FrmFuzz");
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel("Label", this);
        label->setObjectName("lbName");
        label->setToolTip("Hint");
        auto* button = new QPushButton("Button", this);
        button->setObjectName("btOK");
        auto* runtime = new QCheckBox("Set by code", this);
        runtime->setObjectName("_cbRuntime");
        layout->addWidget(label);
        layout->addWidget(button);
        layout->addWidget(runtime);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApplication<QApplication>();
    static QTemporaryDir config;
    static TvkFramework* framework = new TvkFramework(config.path(), QStringLiteral("English"));
    static FuzzForm* form = new FuzzForm;
    (void)framework;
    QTemporaryFile file;
    if (!file.open()) {
        return 0;
    }
    file.write(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    file.close();
    bool ok = false;
    const QStringList lines = vkReadTextLines(file.fileName(), &ok);
    GlobalLanguage->SetCaptionList(lines);
    GlobalLanguage->TranslateForm(form);
    GlobalLanguage->Value(QStringLiteral("FrmFuzz.lbName.Caption"));
    return 0;
}
