#pragma once

#include <QString>

#include <functional>

class QWidget;

// An open or save dialog as the commands use it: a default extension given
// to names typed without one, a filter, a preset name and an initial folder.
// Neither kind asks before overwriting or requires the file to exist.
class TFileDialog {
public:
    enum TKind { fdOpen, fdSave };

    TFileDialog(TKind kind, const QString& defaultExt, const QString& filter);

    TKind Kind;
    QString DefaultExt;
    // In Qt's notation: "Mandelbrot file (*.mbf);;*.* (*)".
    QString Filter;
    QString Title;
    QString InitialDir;
    // The preset name before Execute, the chosen one after it.
    QString FileName;

    // Shows the dialog; true when the user accepted a name. A name without
    // an extension receives DefaultExt.
    bool Execute(QWidget* parent);

    // Stands in for the window when set (tests): it sets FileName and
    // answers whether the user accepted.
    static std::function<bool(TFileDialog& dialog)> OnExecute;
};
