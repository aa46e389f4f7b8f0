#pragma once

#include <QStringList>

// The table of texts that code shows. A module registers each text once with
// Add and keeps the index; code reads the entry at display time. The index is
// the text's key in the language files ("strings.13"), so registration order
// never changes. Translation overwrites entries in place; the texts as
// registered stay available so that the built-in language can come back.
class TvkStringList : public QStringList {
public:
    int Add(const QString& text);
    // The text as registered (empty for an index out of range).
    QString Builtin(int index) const;

private:
    QStringList FBuiltin;
};

extern TvkStringList* GlobalStrings;

// The entry at index, or an empty text when there is no table or no such
// entry: a caller never reads past the table.
QString vkString(int index);
