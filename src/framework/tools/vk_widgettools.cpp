#include "vk_widgettools.h"

#include "vk_plaintext.h"
#include "vk_tools.h"

#include <QComboBox>
#include <QSignalBlocker>

bool ConfirmBox(const QString& text) {
    return vkMessageBox(QMessageBox::Question, QStringLiteral("Confirmation"), text,
                        QMessageBox::Ok | QMessageBox::Cancel,
                        QMessageBox::Cancel) == QMessageBox::Ok;
}

void FillEnumNames(const QMetaEnum& enumType, QComboBox* strings) {
    if (!strings) {
        return;
    }
    QStringList names;
    FillEnumNames(enumType, &names);
    int low = 0;
    for (int i = 0; i < enumType.keyCount(); ++i) {
        low = i == 0 ? enumType.value(i) : std::min(low, enumType.value(i));
    }
    const QSignalBlocker blocker(strings);
    struct UpdatesHeld {
        QWidget* w;
        bool was;
        ~UpdatesHeld() { w->setUpdatesEnabled(was); }
    } held{strings, strings->updatesEnabled()};
    strings->setUpdatesEnabled(false);
    strings->clear();
    for (int i = 0; i < names.size(); ++i) {
        strings->addItem(names[i], low + i);
    }
}
