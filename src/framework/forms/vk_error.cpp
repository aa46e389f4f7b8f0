/*
 * Keeps one replaceable error handler in a function-local static and sends it the message of any
 * exception a guarded action raises.
 */
#include "vk_error.h"

#include "vk_plaintext.h"
#include "vk_tools.h"

#include <QApplication>

static TvkErrorHandler& handler() {
    static TvkErrorHandler h = [](const QString& message) {
        vkMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(), message);
    };
    return h;
}

TvkErrorHandler vkSetErrorHandler(TvkErrorHandler h) {
    TvkErrorHandler old = handler();
    handler() = std::move(h);
    return old;
}

void vkShowError(const QString& message) {
    if (handler()) {
        handler()(message);
    }
}

void vkGuard(const std::function<void()>& action) {
    try {
        action();
    } catch (const EToolsError& e) {
        vkShowError(e.Message());
    } catch (const std::exception& e) {
        // The text of standard exceptions is read as local 8-bit bytes. Other exception types are
        // not caught here.
        vkShowError(QString::fromLocal8Bit(e.what()));
    }
}
