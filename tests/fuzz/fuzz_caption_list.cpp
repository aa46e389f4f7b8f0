// A caption-list file applied to a small form of named widgets.
#include "fuzz_common.h"
#include "vk_framework.h"
#include "vk_language.h"
#include "vk_stringlist.h"
#include "vk_textfile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

// The class name gives the form's key in the list ("FrmFuzz"), as the
// program's forms get theirs.
class TFrmFuzz : public QWidget {
    Q_OBJECT
public:
    TFrmFuzz() {
        auto* layout = new QVBoxLayout(this);
        Label = new QLabel("Label", this);
        Label->setObjectName("lbName");
        Label->setToolTip("Hint");
        Button = new QPushButton("Button", this);
        Button->setObjectName("btOK");
        auto* runtime = new QCheckBox("Set by code", this);
        runtime->setObjectName("_cbRuntime");
        auto* group = new QGroupBox("Group", this);
        group->setObjectName("gbOptions");
        auto* edit = new QLineEdit("typed", this);
        edit->setObjectName("edValue");
        auto* action = new QAction("&Run...", this);
        action->setObjectName("acRun");
        layout->addWidget(Label);
        layout->addWidget(Button);
        layout->addWidget(runtime);
        layout->addWidget(group);
        layout->addWidget(edit);
        addAction(action);
    }
    QLabel* Label;
    QPushButton* Button;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApplication<QApplication>();
    static QTemporaryDir config;
    static TvkFramework* framework = new TvkFramework(config.path(), QStringLiteral("English"));
    static TFrmFuzz* form = new TFrmFuzz;
    static const QString path = config.filePath(QStringLiteral("input.txt"));
    (void)framework;
    if (!FuzzWriteFile(path, data, size)) {
        return 0;
    }
    bool ok = false;
    const QStringList lines = vkReadTextLines(path, &ok);
    GlobalLanguage->SetCaptionList(lines);
    GlobalLanguage->TranslateForm(form);
    // A translated text shows the list's value; without one, the built-in
    // text comes back.
    const QString caption = GlobalLanguage->Value(QStringLiteral("FrmFuzz.lbName.Caption"));
    if (form->Label->text() != (caption.isEmpty() ? QStringLiteral("Label") : caption)) {
        __builtin_trap();
    }
    const QString hint = GlobalLanguage->Value(QStringLiteral("frmfuzz.btok.hint"));
    if (form->Button->toolTip() != hint) {
        __builtin_trap();
    }
    // Back to no list (English without a base file): every built-in text
    // returns, and the next input starts from the same form.
    GlobalLanguage->SetCaptionList({});
    GlobalLanguage->TranslateForm(form);
    if (form->Label->text() != QStringLiteral("Label") || form->Label->toolTip() != "Hint" ||
        form->Button->text() != QStringLiteral("Button") || !form->Button->toolTip().isEmpty()) {
        __builtin_trap();
    }
    return 0;
}

#include "fuzz_caption_list.moc"
