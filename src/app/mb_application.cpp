#include "mb_application.h"

#include "vk_error.h"
#include "vk_plaintext.h"
#include "vk_signals.h"
#include "vk_tools.h"

#include <QPointer>
#include <QWidget>
#include <QtDebug>

#include <csignal>
#include <exception>

TMandelApplication::TMandelApplication(int& argc, char** argv)
    : QApplication(argc, argv), ExitLoop([](int status) { QCoreApplication::exit(status); }) {}

TMandelApplication::~TMandelApplication() = default;

bool TMandelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const EToolsError& e) {
        Fail(e.Message());
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()));
    } catch (...) {
        Fail(QStringLiteral("Unknown error."));
    }
    return false;
}

void TMandelApplication::Fail(const QString& message) {
    if (FFailed) {
        qCritical().noquote() << message;
        return;
    }
    FFailed = true;
    vkShowError(message);
    // Once the failing event is left behind.
    QMetaObject::invokeMethod(
        this, [this] { EndProgram(1); }, Qt::QueuedConnection);
}

void TMandelApplication::EndProgram(int status) {
    // The last window closing would end the loop with status 0.
    const bool quitOnClose = quitOnLastWindowClosed();
    setQuitOnLastWindowClosed(false);
    // Each window on its own: one that refuses (a message box without an
    // escape button) keeps none of the others open.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : topLevelWidgets()) {
        windows.append(window);
    }
    for (const QPointer<QWidget>& window : windows) {
        if (window && window->isVisible() && window->windowType() != Qt::Desktop) {
            window->close();
        }
    }
    setQuitOnLastWindowClosed(quitOnClose);
    ExitLoop(status);
    // No event loop runs after this in the program (a box opened later
    // returns at once); a test that replaced ExitLoop goes on with a sound
    // application object.
    FFailed = false;
}

void TMandelApplication::HandleTerminationSignals(bool on) {
    if (!on) {
        FSignals.reset();
        return;
    }
    if (FSignals) {
        return;
    }
    FSignals = std::make_unique<TvkSignalBridge>(std::initializer_list<int>{
        SIGTERM,
        SIGINT,
#ifdef SIGHUP
        SIGHUP,
#endif
    });
    connect(FSignals.get(), &TvkSignalBridge::Received, this,
            [this](int signalNumber) { EndProgram(128 + signalNumber); });
#ifdef SIGXFSZ
    // Past a file-size limit (ulimit -f) a write fails with EFBIG and is
    // reported as a full disk is, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void ShowErrorBox(const QString& message) {
    vkMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(), message);
}
