#include "vk_stringlist.h"

TvkStringList* GlobalStrings = nullptr;

int TvkStringList::Add(const QString& text) {
    append(text);
    FBuiltin.append(text);
    return static_cast<int>(size()) - 1;
}

QString TvkStringList::Builtin(int index) const {
    // An entry appended without Add has no other text than its own.
    return index < FBuiltin.size() ? FBuiltin.value(index) : value(index);
}

QString vkString(int index) {
    return GlobalStrings ? GlobalStrings->value(index) : QString();
}
