#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Qt's own texts (file dialogs, standard buttons such as Cancel) in the
// language chosen in the program's language menu, from Qt's translation
// files ("qtbase_fr.qm" for French). The program's languages are named in
// English ("French"); the built-in one, English, needs none. Returns whether
// a translation was found and installed; without one Qt's texts stay
// English. A previous translation is removed first.
bool InstallQtTranslation(const QString& languageName, const QStringList& folders);
// Qt's translation folder, then a "translations" folder beside the program.
QStringList QtTranslationFolders();
// The locale of a language named in English, or C when none has that name.
QLocale::Language LanguageNamed(const QString& name);
