#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// Run-time translation of every caption, hint and registered text.
//
// English is built in. Every other language is a folder of the languages
// folder holding "CaptionList.txt" (Name=Value lines: "<form key>.<component
// name>.Caption", "...Hint" and "strings.<index>") and optionally
// "About.txt". The base "CaptionList.txt" and "About.txt" lie directly in the
// languages folder.
//
// Where the languages live: when a writable "Languages" folder stands beside
// the program (the build tree, a copied folder), everything is there. An
// installed program finds its shipped languages in the package's share
// folder, and keeps the languages the user adds or edits in the per-user data
// folder, which is searched first.
class TvkLanguage {
public:
    // systemLanguage: the English name of the user's language ("French"
    // makes the first listed language the default); empty asks the system.
    explicit TvkLanguage(const QString& systemLanguage = QString());
    ~TvkLanguage();
    TvkLanguage(const TvkLanguage&) = delete;
    TvkLanguage& operator=(const TvkLanguage&) = delete;

    // Entry 0 is "English", the others the language folders found.
    QStringList Languages;
    int LanguageIndex = 0;
    bool ReloadForced = false;
    bool ListLoaded = false;

    // Replaces the folders found from the program's location (tests and
    // custom layouts): new and edited languages go to writableFolder, shipped
    // ones are searched after it.
    void SetFolders(const QString& writableFolder, const QStringList& shippedFolders);
    // The folder that receives new and edited languages.
    QString LanguagesFolder() const;
    // Where languages are looked for, LanguagesFolder first.
    QStringList SearchFolders() const;

    void LoadLanguageList();
    // "English" followed by the language folders, sorted by name so that the
    // stored language index keeps meaning the same language.
    void ListLanguages(QStringList& list) const;
    QString LanguageName() const;
    static QString FormKey(const QObject* form);

    void SetLanguageIndex(int index);
    void ForceReload() { ReloadForced = true; }
    void LoadCaptionList();
    const QStringList& CaptionList() const { return FCaptionList; }
    void SetCaptionList(const QStringList& lines);
    // The value of the first line named name (any letter case); empty when
    // there is none.
    QString Value(const QString& name) const;

    void ApplyTranslation();
    void TranslateForm(QWidget* form);

    // Writes the texts now shown by the open forms and the string table.
    // Raises EToolsError when the file cannot be written.
    void ExportLanguage(const QString& fileName);
    // Creates the language from the base caption list (or keeps the caption
    // list it already has) and opens it for editing. An empty name does
    // nothing; a name that cannot be a plain folder name raises EToolsError.
    void AddLanguage(const QString& name);
    void EditLanguage();
    // Empty when the name can be a language; otherwise the reason.
    static QString InvalidLanguageName(const QString& name);

    // The current language's caption list as loaded (empty when none).
    QString CaptionListFile() const;
    QString AboutFile() const;
    QString AboutFileForEdit();
    QString OnlineHelp() const { return FOnlineHelp; }

private:
    void ResolveFolders() const;
    QString FindFile(const QString& language, const QString& fileName) const;
    QString WritableFile(const QString& language, const QString& fileName) const;
    void CreateCaptionList(const QString& name, const QString& target);
    void CopyIntoWritableFolder(const QString& source, const QString& target);

    QStringList FCaptionList;
    QHash<QString, QString> FValues;
    mutable bool FFoldersResolved = false;
    mutable QString FWritableFolder;
    mutable QStringList FShippedFolders;
    QString FOnlineHelp;
};

extern TvkLanguage* GlobalLanguage;
