#include "vk_dlgeditmemo.h"

#include <QPlainTextEdit>
#include <QResizeEvent>

#include <memory>

TFrmEditMemo::TFrmEditMemo(QWidget* parent) : TFrmBaseDialog(parent) {
    setWindowTitle(QStringLiteral("Edit"));
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setGeometry(4, 4, 321, 162);
    // A long recording reads better in a larger editor: it can be resized
    // (and keeps its size between runs), never below its designed size.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, false);
    setMinimumSize(322, 207);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizeGripEnabled(true);
}

QStringList TFrmEditMemo::Lines() const {
    const QString text = Memo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TFrmEditMemo::SetLines(const QStringList& lines) {
    Memo->setPlainText(lines.join(QLatin1Char('\n')));
}

// Anchored on all four sides: it keeps its margins to the dialog's edges.
void TFrmEditMemo::resizeEvent(QResizeEvent* event) {
    TFrmBaseDialog::resizeEvent(event);
    Memo->setGeometry(4, 4, std::max(0, width() - 322 + 321), std::max(0, height() - 207 + 162));
}

bool EditStrings(QStringList& strings, const QString& title) {
    std::unique_ptr<TFrmEditMemo> dialog(CreateForm<TFrmEditMemo>());
    dialog->setWindowTitle(title.isEmpty() ? QStringLiteral("Edit") : title);
    dialog->SetLines(strings);
    if (dialog->exec() != QDialog::Accepted) {
        return false;
    }
    strings = dialog->Lines();
    return true;
}
