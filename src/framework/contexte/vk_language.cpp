/*
 * Manages the interface language. It finds the language folders, lists the languages, loads a
 * language's caption list of name=value lines and applies it to the global string table and to
 * every registered form. Folders are resolved lazily, with the writable folder searched first, so
 * a user's copy of a file shadows a shipped one. Applying a translation keeps each control's
 * built-in text in dynamic properties, so switching to a language without an entry brings it back.
 * Adding or editing a language copies or exports a caption list into the writable folder and opens
 * it.
 */
#include "vk_language.h"

#include "vk_form.h"
#include "vk_stringlist.h"
#include "vk_textfile.h"
#include "vk_tools.h"
#include "vk_translatable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QVariant>
#include <QWidget>

TvkLanguage* GlobalLanguage = nullptr;

static const QString kCaptionList = QStringLiteral("CaptionList.txt");
static const QString kAbout = QStringLiteral("About.txt");

// The built-in texts of a control, kept when a translation first replaces
// them, so that a later language without that entry (or English without a
// base file) shows them again.
static const char* const kBuiltinCaption = "vkBuiltinCaption";
static const char* const kAppliedCaption = "vkAppliedCaption";
static const char* const kBuiltinHint = "vkBuiltinHint";
static const char* const kAppliedHint = "vkAppliedHint";

TvkLanguage::TvkLanguage(const QString& systemLanguage) {
    if (!GlobalLanguage) {
        GlobalLanguage = this;
    }
    const QString language = systemLanguage.isEmpty()
                                 ? QLocale::languageToString(QLocale::system().language())
                                 : systemLanguage;
    // Only a system language equal to "French", ignoring case, picks index 1. The list is not
    // loaded yet, so LoadLanguageList later resets an index past its end to 0.
    LanguageIndex =
        language.left(10).compare(QLatin1String("French"), Qt::CaseInsensitive) == 0 ? 1 : 0;
}

TvkLanguage::~TvkLanguage() {
    if (GlobalLanguage == this) {
        GlobalLanguage = nullptr;
    }
}

// Found on first use rather than at construction, so that the application's
// organisation and name (which the per-user data folder depends on) are set.
void TvkLanguage::ResolveFolders() const {
    if (FFoldersResolved) {
        return;
    }
    // Set first, so every later call returns at once even when no folder is found below.
    FFoldersResolved = true;
    const QString beside = ApplicationFolder() + QStringLiteral("Languages");
    const QFileInfo besideInfo(beside);
    // A writable folder beside the program is both the writable folder and the only search folder.
    // Otherwise the per-user data folder is the writable one, and the program's own folders are
    // searched after it.
    if (besideInfo.isDir() && besideInfo.isWritable()) {
        FWritableFolder = beside;
        return;
    }
    FWritableFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                      QStringLiteral("/Languages");
    if (besideInfo.isDir()) {
        FShippedFolders.append(beside);
    }
    const QString share =
        QDir::cleanPath(ApplicationFolder() + QStringLiteral("../share/mandelbrot/Languages"));
    if (QFileInfo(share).isDir() && !FShippedFolders.contains(share)) {
        FShippedFolders.append(share);
    }
    // Standard data locations come last, skipping duplicates and the writable folder.
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                           QStringLiteral("mandelbrot/Languages"),
                                                           QStandardPaths::LocateDirectory)) {
        if (!FShippedFolders.contains(folder) && folder != FWritableFolder) {
            FShippedFolders.append(folder);
        }
    }
}

void TvkLanguage::SetFolders(const QString& writableFolder, const QStringList& shippedFolders) {
    // Replaces the discovered folders and marks them resolved, so ResolveFolders never overwrites
    // them.
    FWritableFolder = writableFolder;
    FShippedFolders = shippedFolders;
    FFoldersResolved = true;
}

QString TvkLanguage::LanguagesFolder() const {
    ResolveFolders();
    return FWritableFolder;
}

QStringList TvkLanguage::SearchFolders() const {
    ResolveFolders();
    // The writable folder always comes first, so FindFile prefers the user's copy of a file.
    QStringList folders{FWritableFolder};
    for (const QString& f : FShippedFolders) {
        if (!folders.contains(f)) {
            folders.append(f);
        }
    }
    return folders;
}

void TvkLanguage::LoadLanguageList() {
    if (ListLoaded) {
        return;
    }
    ListLanguages(Languages);
    // LanguageIndex was chosen from the system language before any folder was read, so an index
    // past the list falls back to English.
    if (LanguageIndex >= Languages.size()) {
        LanguageIndex = 0;
    }
    ListLoaded = true;
}

void TvkLanguage::ListLanguages(QStringList& list) const {
    list.clear();
    list.append(QStringLiteral("English"));
    QStringList found;
    for (const QString& folder : SearchFolders()) {
        // Each subfolder is a language. A name found in several folders is listed once, with the
        // first spelling kept, and the names are sorted ignoring case after English.
        const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (!found.contains(name, Qt::CaseInsensitive)) {
                found.append(name);
            }
        }
    }
    found.sort(Qt::CaseInsensitive);
    list.append(found);
}

QString TvkLanguage::LanguageName() const {
    // Index 0 is English, given as an empty name so that FindFile looks in each folder's root for
    // the base file.
    return LanguageIndex > 0 ? Languages.value(LanguageIndex) : QString();
}

QString TvkLanguage::FormKey(const QObject* form) {
    return vkFormKey(form);
}

void TvkLanguage::SetLanguageIndex(int index) {
    // ReloadForced makes selecting the same index reload its list anyway.
    if (!ReloadForced && index == LanguageIndex) {
        return;
    }
    LanguageIndex = index;
    // An index past the list stores English but loads nothing, and ReloadForced stays set.
    if (index >= Languages.size()) {
        LanguageIndex = 0;
    }
    if (index >= 0 && index < Languages.size()) {
        LoadCaptionList();
        ApplyTranslation();
        ReloadForced = false;
    }
}

QString TvkLanguage::FindFile(const QString& language, const QString& fileName) const {
    for (const QString& folder : SearchFolders()) {
        // With an empty language the file is looked up in each folder's root; the first folder
        // that holds the file wins.
        const QString path = language.isEmpty()
                                 ? QDir(folder).filePath(fileName)
                                 : QDir(folder).filePath(language + QLatin1Char('/') + fileName);
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return QString();
}

QString TvkLanguage::WritableFile(const QString& language, const QString& fileName) const {
    ResolveFolders();
    return language.isEmpty()
               ? QDir(FWritableFolder).filePath(fileName)
               : QDir(FWritableFolder).filePath(language + QLatin1Char('/') + fileName);
}

QString TvkLanguage::CaptionListFile() const {
    return FindFile(LanguageName(), kCaptionList);
}

void TvkLanguage::LoadCaptionList() {
    // A language without a caption list shows the built-in texts: keeping
    // the previous list would leave the previous language on screen.
    const QString file = CaptionListFile();
    SetCaptionList(file.isEmpty() ? QStringList() : vkReadTextLines(file));
}

void TvkLanguage::SetCaptionList(const QStringList& lines) {
    FCaptionList = lines;
    FValues.clear();
    for (const QString& line : lines) {
        // Text before the first '=' is the key, lowercased so lookups ignore case; the rest, more
        // '=' included, is the value. Lines without '=' are skipped, and among duplicate keys the
        // first wins.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            continue;
        }
        const QString name = line.left(eq).toLower();
        if (!FValues.contains(name)) {
            FValues.insert(name, line.mid(eq + 1));
        }
    }
}

QString TvkLanguage::Value(const QString& name) const {
    return FValues.value(name.toLower());
}

void TvkLanguage::ApplyTranslation() {
    if (GlobalStrings) {
        for (int i = 0; i < GlobalStrings->size(); ++i) {
            // Entry i of the string table is named strings.i. An empty or missing value restores
            // the built-in text, so "strings.3=" gives entry 3 its built-in text back.
            const QString value = Value(QStringLiteral("strings.%1").arg(i));
            (*GlobalStrings)[i] = value.isEmpty() ? GlobalStrings->Builtin(i) : value;
        }
    }
    for (QWidget* form : vkForms()) {
        TranslateForm(form);
    }
}

// Puts value on the component, or the built-in text back when there is none
// and the text shown is still the one a translation put there.
template <typename Get, typename Set>
static void translateText(QObject* component, const QString& value, const char* builtinKey,
                          const char* appliedKey, Get get, Set set) {
    // The first translation saves the shown text as the built-in one; later translations only
    // replace the applied text.
    const QVariant builtin = component->property(builtinKey);
    if (!value.isEmpty()) {
        if (!builtin.isValid()) {
            component->setProperty(builtinKey, get(component));
        }
        set(component, value);
        component->setProperty(appliedKey, value);
    } else if (builtin.isValid()) {
        // The built-in text is put back only while the control still shows the applied
        // translation, so text the program set since then is kept. Either way, both properties are
        // cleared.
        if (get(component) == component->property(appliedKey).toString()) {
            set(component, builtin.toString());
        }
        component->setProperty(builtinKey, QVariant());
        component->setProperty(appliedKey, QVariant());
    }
}

void TvkLanguage::TranslateForm(QWidget* form) {
    if (!form) {
        return;
    }
    const QString key = FormKey(form);
    for (QObject* component : vkTranslatable::Components(form)) {
        // Keys have the form FormKey.ObjectName.Caption or .Hint, matched ignoring case by Value.
        const QString prefix = key + QLatin1Char('.') + component->objectName() + QLatin1Char('.');
        if (vkTranslatable::HasCaption(component)) {
            translateText(component, Value(prefix + QStringLiteral("Caption")), kBuiltinCaption,
                          kAppliedCaption, vkTranslatable::Caption, vkTranslatable::SetCaption);
        }
        if (vkTranslatable::HasHint(component)) {
            translateText(component, Value(prefix + QStringLiteral("Hint")), kBuiltinHint,
                          kAppliedHint, vkTranslatable::Hint, vkTranslatable::SetHint);
        }
    }
    // The form's callback runs after all its texts are replaced, so it sees the new ones.
    if (auto* vkForm = qobject_cast<TvkForm*>(form)) {
        if (vkForm->OnTranslated) {
            vkForm->OnTranslated(vkForm);
        }
    }
}

// One entry per line: a text that spans lines would break the file.
static QString oneLine(QString text) {
    // "\r\n" is replaced first, so a Windows line end gives one space rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

void TvkLanguage::ExportLanguage(const QString& fileName) {
    QStringList lines;
    for (QWidget* form : vkForms()) {
        const QString key = FormKey(form);
        for (QObject* component : vkTranslatable::Components(form)) {
            const QString name = component->objectName();
            if (name.isEmpty()) {
                continue;
            }
            const QString caption = vkTranslatable::Caption(component);
            // Components named with a leading '_' get no caption entry, but their hint is still
            // exported.
            if (!name.startsWith(QLatin1Char('_')) && !caption.isEmpty()) {
                lines.append(QStringLiteral("%1.%2.Caption=%3").arg(key, name, oneLine(caption)));
            }
            const QString hint = vkTranslatable::Hint(component);
            if (!hint.isEmpty()) {
                lines.append(QStringLiteral("%1.%2.Hint=%3").arg(key, name, oneLine(hint)));
            }
        }
    }
    if (GlobalStrings) {
        for (int i = 0; i < GlobalStrings->size(); ++i) {
            // The strings exported are the current ones, whether they are translated or not.
            lines.append(QStringLiteral("strings.%1=%2").arg(i).arg(oneLine(GlobalStrings->at(i))));
        }
    }
    vkWriteTextLines(fileName, lines);
}

QString TvkLanguage::InvalidLanguageName(const QString& name) {
    // Returns why the name cannot be a language folder name, or an empty string when it is
    // accepted. The checks run in order and the first failing rule is reported.
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("the name is empty");
    }
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        return QStringLiteral("a name cannot contain a path separator");
    }
    if (name.contains(QLatin1String(".."))) {
        return QStringLiteral("a name cannot contain \"..\"");
    }
    for (QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"|?*").contains(c)) {
            // A control character is shown as an escape, so a tab appears as "\x09".
            return QStringLiteral("a name cannot contain the character \"%1\"")
                .arg(c.unicode() < 0x20
                         ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                         : QString(c));
        }
    }
    if (name != name.trimmed() || name.endsWith(QLatin1Char('.'))) {
        return QStringLiteral("a name cannot begin or end with a space or end with a point");
    }
    if (name.size() > 64) {
        return QStringLiteral("the name is longer than 64 characters");
    }
    static const QStringList reserved{
        QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),
        QStringLiteral("NUL"),  QStringLiteral("COM1"), QStringLiteral("COM2"),
        QStringLiteral("COM3"), QStringLiteral("COM4"), QStringLiteral("COM5"),
        QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
        QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"),
        QStringLiteral("LPT3"), QStringLiteral("LPT4"), QStringLiteral("LPT5"),
        QStringLiteral("LPT6"), QStringLiteral("LPT7"), QStringLiteral("LPT8"),
        QStringLiteral("LPT9")};
    // Only the part before the first point is compared, so "nul.txt" and "Com1.x" are refused like
    // the bare device names.
    if (reserved.contains(name.section(QLatin1Char('.'), 0, 0), Qt::CaseInsensitive)) {
        return QStringLiteral("the name is reserved by the system");
    }
    if (name.compare(QLatin1String("English"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("English is the built-in language");
    }
    return QString();
}

void TvkLanguage::CopyIntoWritableFolder(const QString& source, const QString& target) {
    // The target's folder is created first. A failure of either step throws EToolsError, with
    // paths in native separators.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        throw EToolsError(QStringLiteral("Cannot create the folder \"%1\".")
                              .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath())));
    }
    if (!CopyFiles(source, target)) {
        throw EToolsError(
            QStringLiteral("Cannot copy \"%1\" to \"%2\".")
                .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)));
    }
}

// Gives the language a caption list in the writable folder, unless it has
// one there already: its own shipped list, else the base list, else (no base
// file) the texts shown now.
void TvkLanguage::CreateCaptionList(const QString& name, const QString& target) {
    if (QFileInfo(target).isFile()) {
        return;
    }
    const QString own = name.isEmpty() ? QString() : FindFile(name, kCaptionList);
    const QString base = FindFile(QString(), kCaptionList);
    if (!own.isEmpty()) {
        CopyIntoWritableFolder(own, target);
    } else if (!base.isEmpty()) {
        CopyIntoWritableFolder(base, target);
    } else {
        // With no list anywhere, the texts shown now and the string table are exported, and these
        // may already be in another language.
        const QString folder = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(folder)) {
            throw EToolsError(QStringLiteral("Cannot create the folder \"%1\".")
                                  .arg(QDir::toNativeSeparators(folder)));
        }
        ExportLanguage(target);
    }
}

void TvkLanguage::AddLanguage(const QString& name) {
    // An empty name does nothing; an invalid one throws with the reason.
    if (name.isEmpty()) {
        return;
    }
    const QString reason = InvalidLanguageName(name);
    if (!reason.isEmpty()) {
        throw EToolsError(
            QStringLiteral("\"%1\" cannot be used as a language name: %2.").arg(name, reason));
    }
    const QString target = WritableFile(name, kCaptionList);
    // A language that already has a caption list keeps it: copying the base
    // file over it would throw the user's translation away.
    CreateCaptionList(name, target);
    // The list may gain an entry before the current one: keep the current
    // language selected by its name.
    const QString current = LanguageName();
    ListLanguages(Languages);
    if (!current.isEmpty()) {
        const qsizetype at = Languages.indexOf(current);
        // at > 0 excludes English and a name that is no longer listed (-1); both leave the index
        // as it was.
        if (at > 0) {
            LanguageIndex = static_cast<int>(at);
        }
    }
    ShellOpenFile(target);
}

void TvkLanguage::EditLanguage() {
    // The current language's folder exists already (it is listed), so its
    // name needs no checking; the file is created once and opened once.
    const QString name = LanguageName();
    const QString target = WritableFile(name, kCaptionList);
    CreateCaptionList(name, target);
    ShellOpenFile(target);
}

QString TvkLanguage::AboutFile() const {
    // The current language's file comes first, then the base file. When neither exists, the result
    // is the base file's path in the writable folder, which may not exist.
    QString file = FindFile(LanguageName(), kAbout);
    if (file.isEmpty()) {
        file = FindFile(QString(), kAbout);
    }
    return file.isEmpty() ? WritableFile(QString(), kAbout) : file;
}

QString TvkLanguage::AboutFileForEdit() {
    const QString name = LanguageName();
    const QString target = WritableFile(name, kAbout);
    // Only a missing target is created, so edits already made are kept; a shipped copy is
    // preferred to an empty file.
    if (!QFileInfo::exists(target)) {
        const QString shipped = FindFile(name, kAbout);
        if (QDir().mkpath(QFileInfo(target).absolutePath())) {
            if (shipped.isEmpty() || !CopyFiles(shipped, target)) {
                // An empty file to write in; when even that fails, opening it
                // reports the missing file.
                try {
                    vkWriteTextLines(target, QStringList());
                } catch (const EToolsError&) {
                }
            }
        }
    }
    return target;
}
