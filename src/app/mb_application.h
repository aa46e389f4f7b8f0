#pragma once

#include <QApplication>
#include <QString>

#include <functional>
#include <memory>

class TvkSignalBridge;

// The program's application object.
//
// The window's handlers report their own failures (vkGuard) and the program
// keeps running. An exception that escapes Qt's own event handling has left
// Qt in a state that cannot be trusted: it is reported once, and the program
// ends as Quit ends it. A failure that follows while the first is being
// reported (the error box opens an event loop of its own) opens no second
// box; it is only logged.
class TMandelApplication : public QApplication {
    Q_OBJECT
public:
    TMandelApplication(int& argc, char** argv);
    ~TMandelApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;

    // Ends the program as Quit does: every window closes (the main window
    // saves its settings and completes a movie being written), then the
    // event loop ends with status.
    void EndProgram(int status);
    // Ends the event loop: QCoreApplication::exit unless replaced (tests).
    std::function<void(int status)> ExitLoop;

    // With on, SIGTERM (session end, shutdown), SIGHUP (terminal closed) and
    // SIGINT (Ctrl+C) end the program through EndProgram with the status
    // 128 + the signal's number; with off the system's handling returns.
    void HandleTerminationSignals(bool on);

private:
    void Fail(const QString& message);

    std::unique_ptr<TvkSignalBridge> FSignals;
    bool FFailed = false;
};

// The program's error box: the message as plain text, with the application's
// title.
void ShowErrorBox(const QString& message);
