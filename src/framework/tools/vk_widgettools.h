#pragma once

#include <QMetaEnum>
#include <QString>

class QComboBox;

// The utility routines that need widgets (the others are in vk_tools.h).

// Asks a question with OK and Cancel under the title "Confirmation"; true
// when the user chose OK.
bool ConfirmBox(const QString& text);

// Fills a combo box with the member names of an enumeration, lowest ordinal
// first, each entry carrying its ordinal as item data. Updates and change
// signals are held back while it fills, also when filling fails.
void FillEnumNames(const QMetaEnum& enumType, QComboBox* strings);

template <typename E> void FillEnumNames(QComboBox* strings) {
    FillEnumNames(QMetaEnum::fromType<E>(), strings);
}
