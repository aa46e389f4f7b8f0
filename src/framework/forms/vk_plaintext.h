#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

class QLabel;
class QWidget;

// Texts that come from outside the program (file names, caption lists,
// messages of the system or of FFmpeg) are shown exactly as written. Qt
// would otherwise take a text that looks like HTML for rich text: a file
// named "<img src=/dev/zero>.mbf" would make it load that "image".

// A message box that shows text as plain text; returns the button chosen.
// The parent is the active window when none is given.
QMessageBox::StandardButton
vkMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
             QWidget* parent = nullptr);

// The rich text that shows text literally, line breaks kept. For the places
// that have no plain-text format (tool tips).
QString vkPlainToRich(const QString& text);

// Shows every widget's tool tip as plain text. The framework installs one on
// the application object for the program's whole run.
class TvkPlainToolTips : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
