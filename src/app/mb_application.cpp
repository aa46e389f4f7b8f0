#include "mb_application.h"

#include "vk_error.h"
#include "vk_tools.h"

#include <QMessageBox>

#include <exception>

TMandelApplication::TMandelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TMandelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const EToolsError& e) {
        vkShowError(e.Message());
    } catch (const std::exception& e) {
        vkShowError(QString::fromUtf8(e.what()));
    }
    return false;
}

void ShowErrorBox(const QString& message) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                          message);
}
