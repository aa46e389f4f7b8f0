/*
 * Shows an encoder's options for editing and hands the edited set back. SetOptions copies the
 * model into FOptions and builds one label and one combo box per option inside a scroll area,
 * keeping the combo boxes in Editors in the model's order. OK is routed to BtOKClick instead of
 * straight to accept. ApplyEditors writes each changed text into a copy of FOptions and replaces
 * FOptions only when every SetValue succeeded, so a refused value leaves the model as it was.
 * Execute ties the steps together: it shows the dialog modally on a model and copies the edited
 * model back only when the dialog is accepted.
 */
#include "mb_fcodecoptions.h"

#include "vk_error.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <memory>

namespace {

// Builds the range or format part of an option's hint. Choices and free text get an empty string,
// which adds no parenthesised part. Integers print with up to 12 significant digits and floats
// with 6. For example, a float range of 0 to 1000000 shows as "0 .. 1e+06", and an integer range
// with the same bounds shows as "0 .. 1000000".
QString KindText(const TCompressorOption& option) {
    switch (option.Kind) {
    case okBool:
        return QStringLiteral("true / false");
    case okInteger:
        return QStringLiteral("%1 .. %2")
            .arg(option.Minimum, 0, 'g', 12)
            .arg(option.Maximum, 0, 'g', 12);
    case okFloat:
        return QStringLiteral("%1 .. %2")
            .arg(option.Minimum, 0, 'g', 6)
            .arg(option.Maximum, 0, 'g', 6);
    case okFlags:
        return QStringLiteral("+a+b");
    case okChoice:
    case okText:
        break;
    }
    return QString();
}

} // namespace

TFrmCodecOptions::TFrmCodecOptions(QWidget* parent) : TFrmBaseDialog(parent) {
    setObjectName(QStringLiteral("FrmCodecOptions"));
    setWindowTitle(QStringLiteral("Codec options"));
    setFixedSize(420, 420);
    _lbEncoder = new QLabel(this);
    _lbEncoder->setObjectName(QStringLiteral("_lbEncoder"));
    _lbEncoder->setGeometry(8, 6, 404, 18);
    // FFmpeg's names and texts are shown as written.
    _lbEncoder->setTextFormat(Qt::PlainText);
    sbOptions = new QScrollArea(this);
    sbOptions->setObjectName(QStringLiteral("sbOptions"));
    sbOptions->setGeometry(8, 28, 404, 342);
    sbOptions->setWidgetResizable(true);
    // The base dialog's OK accepts at once. That connection is cut so OK can refuse a value and
    // keep the dialog open. The new connection goes through vkGuard, so an exception from the
    // click reaches the error box.
    disconnect(BtOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtOK, &QPushButton::clicked, this, [this] { vkGuard([&] { BtOKClick(BtOK); }); });
}

// Rebuilds the whole page on each call: setting a fresh widget on the scroll area replaces and
// destroys the previous one. Editors is cleared first so that its indexes line up with the options
// again.
void TFrmCodecOptions::SetOptions(const TCompressorOptions& options) {
    FOptions = options;
    Editors.clear();
    _lbEncoder->setText(options.Encoder());
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const TCompressorOption& option : options.Options()) {
        auto* label = new QLabel(option.Name, page);
        label->setTextFormat(Qt::PlainText);
        auto* editor = new QComboBox(page);
        // Choices and booleans start as fixed lists; numbers, flags and text can be typed.
        editor->setEditable(option.Kind != okChoice && option.Kind != okBool);
        // A boolean without listed values still offers both words.
        if (option.Kind == okBool && option.Values.isEmpty()) {
            editor->addItems({QStringLiteral("true"), QStringLiteral("false")});
        }
        for (const TCompressorOptionValue& value : option.Values) {
            editor->addItem(value.Name);
            if (!value.Help.isEmpty()) {
                editor->setItemData(editor->count() - 1, value.Help, Qt::ToolTipRole);
            }
        }
        const QString current = options.Value(option.Name);
        const int at = editor->findText(current);
        if (at >= 0) {
            editor->setCurrentIndex(at);
        } else {
            if (!editor->isEditable()) {
                editor->setEditable(true);
            }
            editor->setEditText(current);
        }
        // Example: help "Rate control" with an integer range 0..51 and default "23" gives "Rate
        // control (0 .. 51) [23]". trimmed() drops the leading space when the help text is empty.
        QString hint = option.Help;
        const QString kind = KindText(option);
        if (!kind.isEmpty()) {
            hint += QStringLiteral(" (%1)").arg(kind);
        }
        if (!option.Default.isEmpty()) {
            hint += QStringLiteral(" [%1]").arg(option.Default);
        }
        label->setToolTip(hint.trimmed());
        editor->setToolTip(hint.trimmed());
        form->addRow(label, editor);
        Editors.append(editor);
    }
    sbOptions->setWidget(page);
}

// Calls SetValue only for texts that differ from the model's current value, so untouched options
// are not checked again. It works on a copy, so if the third of three edits is refused, the first
// two are dropped as well. The loop stops at the shorter of the options list and Editors.
bool TFrmCodecOptions::ApplyEditors() {
    TCompressorOptions edited = FOptions;
    const QList<TCompressorOption>& options = FOptions.Options();
    for (int i = 0; i < options.size() && i < Editors.size(); ++i) {
        const QString text = Editors[i]->currentText().trimmed();
        if (text != FOptions.Value(options[i].Name)) {
            try {
                edited.SetValue(options[i].Name, text);
            } catch (const std::exception& e) {
                // The refused option's editor takes the focus, and the error names it as "name:
                // reason". Returning false keeps the dialog open.
                Editors[i]->setFocus();
                vkShowError(QStringLiteral("%1: %2").arg(options[i].Name,
                                                         QString::fromLocal8Bit(e.what())));
                return false;
            }
        }
    }
    FOptions = edited;
    return true;
}

void TFrmCodecOptions::BtOKClick(QObject*) {
    if (ApplyEditors()) {
        accept();
    }
}

// The unique_ptr deletes the dialog on return, whatever the outcome; options is written only on
// Accepted.
bool TFrmCodecOptions::Execute(QObject* parent, TCompressorOptions& options) {
    std::unique_ptr<TFrmCodecOptions> dialog(
        CreateForm<TFrmCodecOptions>(qobject_cast<QWidget*>(parent)));
    dialog->SetOptions(options);
    if (dialog->exec() != QDialog::Accepted) {
        return false;
    }
    options = dialog->Options();
    return true;
}
