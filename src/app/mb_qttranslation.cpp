/*
 * Installs at most one Qt translator for Qt's own texts, keeping it in a function-local static so
 * that each call can remove the previous one before loading the next.
 */
#include "mb_qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {
std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}
} // namespace

QLocale::Language LanguageNamed(const QString& name) {
    // Compares each language's English name, from C + 1 to LastLanguage, case-insensitively; the
    // first match wins and no match yields C.
    for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l) {
        const auto language = static_cast<QLocale::Language>(l);
        if (QLocale::languageToString(language).compare(name, Qt::CaseInsensitive) == 0) {
            return language;
        }
    }
    return QLocale::C;
}

QStringList QtTranslationFolders() {
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
}

bool InstallQtTranslation(const QString& languageName, const QStringList& folders) {
    std::unique_ptr<QTranslator>& installed = Installed();
    // Removal comes first, so a call that returns false leaves no Qt translation installed.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const QLocale::Language language = LanguageNamed(languageName);
    if (language == QLocale::C || language == QLocale::English) {
        return false;
    }
    auto translator = std::make_unique<QTranslator>();
    for (const QString& folder : folders) {
        // Folders are tried in the given order and the first that loads a qtbase file for the
        // locale wins; ownership of the translator then passes to the static.
        if (translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                             folder)) {
            QCoreApplication::installTranslator(translator.get());
            installed = std::move(translator);
            return true;
        }
    }
    return false;
}
