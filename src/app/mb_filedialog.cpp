/*
 * Gets a file name either from the OnExecute hook, which runs on a copy of the dialog, or from a
 * real QFileDialog. Both paths then normalise the name the same way. An empty choice counts as a
 * cancel. A name without a suffix receives DefaultExt before it is stored in FileName.
 */
#include "mb_filedialog.h"

#include <QFileDialog>
#include <QFileInfo>

std::function<bool(TFileDialog&)> TFileDialog::OnExecute;

TFileDialog::TFileDialog(TKind kind, const QString& defaultExt, const QString& filter)
    : Kind(kind), DefaultExt(defaultExt), Filter(filter) {}

bool TFileDialog::Execute(QWidget* parent) {
    QString chosen;
    if (OnExecute) {
        // The hook works on a copy, so only the FileName it sets is taken back; Kind, Filter and
        // the preset stay as they were.
        TFileDialog copy = *this;
        if (!OnExecute(copy)) {
            return false;
        }
        chosen = copy.FileName;
    } else {
        QFileDialog dialog(parent, Title, InitialDir, Filter);
        dialog.setAcceptMode(Kind == fdSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setDefaultSuffix(DefaultExt);
        if (!FileName.isEmpty()) {
            dialog.selectFile(FileName);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return false;
        }
        chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen.isEmpty()) {
        return false;
    }
    // With DefaultExt "mbf", "run" becomes "run.mbf" and "run." also becomes "run.mbf", while
    // "run.txt" stays as it is.
    if (!DefaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) {
        if (!chosen.endsWith(QLatin1Char('.'))) {
            chosen += QLatin1Char('.');
        }
        chosen += DefaultExt;
    }
    FileName = chosen;
    return true;
}
