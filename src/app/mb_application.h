#pragma once

#include <QApplication>
#include <QString>

// The program's application object. An exception that escapes an event
// handler ends in the error handler (vkShowError; the program installs
// ShowErrorBox) instead of ending the program: the message is shown and the
// program keeps running.
class TMandelApplication : public QApplication {
    Q_OBJECT
public:
    TMandelApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's error box: the message, with the application's title.
void ShowErrorBox(const QString& message);
