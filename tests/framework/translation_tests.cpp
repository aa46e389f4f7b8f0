/*
 * Tests the translation layer: string registration, caption-list lookup, applying and exporting
 * captions and hints of named form components, choosing and loading language folders, and adding
 * or editing languages. Each test gets fresh temporary config and language folders and a new
 * TvkFramework, and uses GlobalLanguage and GlobalStrings afterwards. In the add and edit tests, a
 * UrlRecorder catches every file the code would open, so its list shows which file was handed to
 * the desktop. Tests build caption lists either in memory with SetCaptionList or as
 * CaptionList.txt files read through LoadLanguageList and SetLanguageIndex.
 */
#include "test_forms.h"
#include "vk_framework.h"
#include "vk_language.h"
#include "vk_str.h"
#include "vk_stringlist.h"
#include "vk_textfile.h"
#include "vk_tools.h"
#include "vk_translatable.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Creates missing parent folders first, so nested paths like "French/CaptionList.txt" work. It
// returns false if the open fails or the write is short.
bool writeBytes(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// An unreadable or missing file gives an empty array, the same as an empty file.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TranslationTest : public ::testing::Test {
protected:
    // The framework is built before GlobalLanguage is used, and "Start" is added after it. So
    // idxStart lands right after the framework's own strings, at 9. The empty second argument of
    // SetFolders means no extra shipped folders.
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(languages.isValid());
        framework = std::make_unique<TvkFramework>(config.path(), QStringLiteral("English"));
        GlobalLanguage->SetFolders(languages.path(), {});
        idxStart = GlobalStrings->Add(QStringLiteral("Start"));
    }
    void TearDown() override {
        // The form is destroyed first, while the framework it was built under still exists.
        form.reset();
        framework.reset();
    }
    QString lang(const QString& relative) const { return languages.filePath(relative); }
    void writeList(const QString& relative, const QByteArray& text) {
        ASSERT_TRUE(writeBytes(lang(relative), text));
    }
    // Only some tests need a form, so it is created on demand and before ApplyTranslation in those
    // tests.
    void openForm() { form = std::make_unique<TFrmTest>(); }

    QTemporaryDir config;
    QTemporaryDir languages;
    std::unique_ptr<TvkFramework> framework;
    std::unique_ptr<TFrmTest> form;
    int idxStart = -1;
};

// Indices 0 to 8 belong to the framework in this fixed order. Exports and "strings.N" keys depend
// on these positions.
TEST_F(TranslationTest, FrameworkRegistersItsNineStringsFirst) {
    EXPECT_EQ(idxLanguageToAdd, 0);
    EXPECT_EQ(idxReplace, 8);
    EXPECT_EQ(GlobalStrings->mid(0, 9),
              (QStringList{"Language to add", "Name :", "About", "Edit about file", "OK", "Cancel",
                           "Add", "Delete", "Replace"}));
    EXPECT_EQ(idxStart, 9);
}

// Traced rules: keys match without regard to case, and the first match wins, so "FRM.A.CAPTION"
// gives "first". An empty first value for Frm.b still wins over the later line. The value is split
// at the first "=" only, giving "x=y". The key is not trimmed, so "Frm.d.Caption " with a space is
// not "Frm.d.Caption". A line without "=" yields no key.
TEST_F(TranslationTest, CaptionListLookupRules) {
    GlobalLanguage->SetCaptionList(
        {QStringLiteral("Frm.a.Caption=first"), QStringLiteral("frm.A.caption=second"),
         QStringLiteral("no equals sign"), QString(), QStringLiteral("Frm.b.Caption="),
         QStringLiteral("Frm.b.Caption=ignored, the first one counts"),
         QStringLiteral("Frm.c.Caption=x=y"), QStringLiteral("Frm.d.Caption = spaced")});
    EXPECT_EQ(GlobalLanguage->Value(QStringLiteral("FRM.A.CAPTION")), QStringLiteral("first"));
    EXPECT_EQ(GlobalLanguage->Value(QStringLiteral("Frm.b.Caption")), QString());
    EXPECT_EQ(GlobalLanguage->Value(QStringLiteral("Frm.c.Caption")), QStringLiteral("x=y"));
    EXPECT_EQ(GlobalLanguage->Value(QStringLiteral("Frm.d.Caption")), QString()); // whole name
    EXPECT_EQ(GlobalLanguage->Value(QStringLiteral("no equals sign")), QString());
}

// The form TFrmTest is addressed as "FrmTest". Caption sets a button's or label's text and a
// menu's or group box's title, and Hint sets the tool tip. For the line edit, Caption is ignored.
// An empty value, an unknown form or key, and an out-of-range "strings.99" change nothing.
// "strings.2=" leaves "About" in place. OnTranslated fires once per apply, with the form as
// sender.
TEST_F(TranslationTest, ApplyTranslationReachesStringsCaptionsAndHintsByName) {
    openForm();
    int translatedCalls = 0;
    form->OnTranslated = [&](QObject* sender) {
        EXPECT_EQ(sender, form.get());
        ++translatedCalls;
    };
    GlobalLanguage->SetCaptionList({
        QStringLiteral("FrmTest.btGo.Caption=Aller"),
        QStringLiteral("frmtest.BTGO.hint=Lancer le calcul"),
        QStringLiteral("FrmTest.btGo.Caption=second, ignored"),
        QStringLiteral("FrmTest._lbValue.Caption=zéro"), // "_" names are applied
        QStringLiteral("FrmTest._lbValue.Hint=XMin (fr)"),
        QStringLiteral("FrmTest.cmAbout.Caption="), // empty: unchanged
        QStringLiteral("FrmTest.cmLanguageList.Caption=Langues"),
        QStringLiteral("FrmTest.gbOptions.Caption=Réglages"),
        QStringLiteral("FrmTest.edName.Caption=must not replace typed text"),
        QStringLiteral("FrmOther.btGo.Caption=other form"),
        QStringLiteral("Unknown.key=1"),
        QStringLiteral("strings.1=Nom :"),
        QStringLiteral("strings.9=Démarrer"),
        QStringLiteral("strings.99=nothing there"),
        QStringLiteral("strings.2="),
    });
    GlobalLanguage->ApplyTranslation();
    EXPECT_EQ(form->btGo->text(), QStringLiteral("Aller"));
    EXPECT_EQ(form->btGo->toolTip(), QStringLiteral("Lancer le calcul"));
    EXPECT_EQ(form->lbValue->text(), QStringLiteral("zéro"));
    EXPECT_EQ(form->lbValue->toolTip(), QStringLiteral("XMin (fr)"));
    EXPECT_EQ(form->cmAbout->text(), QStringLiteral("About"));
    EXPECT_EQ(form->cmLanguageList->title(), QStringLiteral("Langues"));
    EXPECT_EQ(form->gbOptions->title(), QStringLiteral("Réglages"));
    EXPECT_EQ(form->edName->text(), QStringLiteral("typed by the user"));
    EXPECT_EQ(vkString(idxName), QStringLiteral("Nom :"));
    EXPECT_EQ(vkString(idxStart), QStringLiteral("Démarrer"));
    EXPECT_EQ(vkString(idxAbout), QStringLiteral("About"));
    // Nine framework strings plus "Start". "strings.99" added no entry.
    EXPECT_EQ(GlobalStrings->size(), 10);
    EXPECT_EQ(translatedCalls, 1);
}

// A caption list is outside text: what it holds is shown as written, in
// labels and in tool tips, never as HTML.
TEST_F(TranslationTest, ACaptionListIsShownAsWritten) {
    // The text format is expected to be forced to plain, so "<b>" is shown literally rather than
    // rendered.
    openForm();
    GlobalLanguage->SetCaptionList({
        QStringLiteral("FrmTest._lbValue.Caption=<b>zero</b>"),
        QStringLiteral("FrmTest.btGo.Hint=<b>go</b> <i>now</i>"),
    });
    GlobalLanguage->ApplyTranslation();
    EXPECT_EQ(form->lbValue->text(), QStringLiteral("<b>zero</b>"));
    EXPECT_EQ(form->lbValue->textFormat(), Qt::PlainText);

    // The form is shown so the help event is delivered to a visible widget and a real tool tip
    // appears.
    form->show();
    const QPoint at(2, 2);
    QHelpEvent help(QEvent::ToolTip, at, form->btGo->mapToGlobal(at));
    QApplication::sendEvent(form->btGo, &help);
    const QString shown = QToolTip::text();
    QToolTip::hideText();
    // The shown tip is rich text, yet parsing it as HTML gives back the raw hint. So the markup
    // was escaped, not interpreted.
    ASSERT_TRUE(Qt::mightBeRichText(shown)) << shown.toStdString();
    QTextDocument document;
    document.setHtml(shown);
    EXPECT_EQ(document.toPlainText(), form->btGo->toolTip());
    // The hint itself stays as the caption list gave it.
    EXPECT_EQ(vkTranslatable::Hint(form->btGo), QStringLiteral("<b>go</b> <i>now</i>"));
}

// What a scroll area shows belongs to the form: it is translated and
// exported like the rest.
TEST_F(TranslationTest, ComponentsInsideAScrollAreaAreReached) {
    // QScrollArea moves its widget into an internal viewport whose Qt name starts with "qt_".
    // Components must still find the button but skip such internal objects.
    openForm();
    auto* scroll = new QScrollArea(form->centralWidget());
    scroll->setObjectName(QStringLiteral("pnScroll"));
    auto* inside = new QPushButton(QStringLiteral("Inside"));
    inside->setObjectName(QStringLiteral("btInside"));
    scroll->setWidget(inside);
    const QList<QObject*> components = vkTranslatable::Components(form.get());
    EXPECT_TRUE(components.contains(inside));
    for (const QObject* c : components) {
        EXPECT_FALSE(c->objectName().startsWith(QStringLiteral("qt_")))
            << c->objectName().toStdString();
    }
    GlobalLanguage->SetCaptionList({QStringLiteral("FrmTest.btInside.Caption=Dedans")});
    GlobalLanguage->ApplyTranslation();
    EXPECT_EQ(inside->text(), QStringLiteral("Dedans"));
}

// English always comes first, then folder names in sorted order. A plain CaptionList.txt at the
// root is the base file, not a language.
TEST_F(TranslationTest, LanguageListIsEnglishThenTheFoldersByName) {
    writeList(QStringLiteral("German/CaptionList.txt"), "");
    writeList(QStringLiteral("French/CaptionList.txt"), "");
    writeList(QStringLiteral("CaptionList.txt"), ""); // a file, not a language
    GlobalLanguage->LoadLanguageList();
    EXPECT_EQ(GlobalLanguage->Languages, (QStringList{"English", "French", "German"}));
    EXPECT_EQ(GlobalLanguage->LanguageIndex, 0);

    // Pointing at a missing folder leaves only English, and the stale entry in the given list is
    // cleared.
    GlobalLanguage->SetFolders(lang(QStringLiteral("missing")), {});
    QStringList list{QStringLiteral("stale")};
    GlobalLanguage->ListLanguages(list);
    EXPECT_EQ(list, QStringList{QStringLiteral("English")});
}

// A non-English system name sets the index to 1 before the list is even loaded. After sorting, the
// list is English, Deutsch, French, so the selection is Deutsch, not French. With no language
// folders, it falls back to 0.
TEST_F(TranslationTest, AFrenchSystemStartsOnTheFirstListedLanguage) {
    writeList(QStringLiteral("Deutsch/CaptionList.txt"), "");
    writeList(QStringLiteral("French/CaptionList.txt"), "");
    TvkLanguage french(QStringLiteral("french"));
    french.SetFolders(languages.path(), {});
    EXPECT_EQ(french.LanguageIndex, 1);
    french.LoadLanguageList();
    EXPECT_EQ(french.LanguageName(), QStringLiteral("Deutsch"));

    TvkLanguage frenchNoFolders(QStringLiteral("French"));
    frenchNoFolders.SetFolders(lang(QStringLiteral("missing")), {});
    frenchNoFolders.LoadLanguageList();
    EXPECT_EQ(frenchNoFolders.LanguageIndex, 0);
}

// The list is English, French, so index 1 loads French. Choosing the same index again does nothing
// until ForceReload sets ReloadForced. The next SetLanguageIndex then rereads the file and clears
// the flag.
TEST_F(TranslationTest, SetLanguageIndexLoadsAppliesAndSkipsTheCurrentOne) {
    writeList(QStringLiteral("French/CaptionList.txt"), "strings.9=Démarrer\r\n");
    GlobalLanguage->LoadLanguageList();
    GlobalLanguage->SetLanguageIndex(1);
    EXPECT_EQ(vkString(idxStart), QStringLiteral("Démarrer"));

    writeList(QStringLiteral("French/CaptionList.txt"), "strings.9=Lancer\r\n");
    GlobalLanguage->SetLanguageIndex(1); // unchanged index: nothing reloaded
    EXPECT_EQ(vkString(idxStart), QStringLiteral("Démarrer"));
    GlobalLanguage->ForceReload();
    GlobalLanguage->SetLanguageIndex(1);
    EXPECT_EQ(vkString(idxStart), QStringLiteral("Lancer"));
    EXPECT_FALSE(GlobalLanguage->ReloadForced);

    // Out of range: falls back to English without loading anything.
    GlobalLanguage->SetLanguageIndex(7);
    // Index 7 exceeds the two entries, so it becomes 0. Nothing is loaded, and "Lancer" stays.
    EXPECT_EQ(GlobalLanguage->LanguageIndex, 0);
    EXPECT_EQ(vkString(idxStart), QStringLiteral("Lancer"));
}

// With no base CaptionList.txt, choosing English restores the built-in caption, hint and string.
// The text that code put into the "_" label after translating is left alone.
TEST_F(TranslationTest, BackToEnglishWithoutABaseFileShowsTheBuiltInTexts) {
    openForm();
    writeList(QStringLiteral("French/CaptionList.txt"),
              "FrmTest.btGo.Caption=Aller\r\nFrmTest.btGo.Hint=Lancer\r\n"
              "FrmTest._lbValue.Caption=zéro\r\nstrings.9=Démarrer\r\n");
    GlobalLanguage->LoadLanguageList();
    GlobalLanguage->SetLanguageIndex(1);
    ASSERT_EQ(form->btGo->text(), QStringLiteral("Aller"));
    // Code shows a value in the "_" label after the translation: that text
    // is the program's, not the translation's, and must survive.
    form->lbValue->setText(QStringLiteral("-2.25"));

    GlobalLanguage->SetLanguageIndex(0);
    EXPECT_EQ(form->btGo->text(), QStringLiteral("Go"));
    EXPECT_EQ(form->btGo->toolTip(), QStringLiteral("Start computing"));
    EXPECT_EQ(form->lbValue->text(), QStringLiteral("-2.25"));
    EXPECT_EQ(vkString(idxStart), QStringLiteral("Start"));
    EXPECT_TRUE(GlobalLanguage->CaptionList().isEmpty());
}

// The sorted list is English, French, Legacy. French is UTF-8 with a byte-order mark. Legacy holds
// the single byte E7, which is not valid UTF-8, yet it must still yield the same "ç".
TEST_F(TranslationTest, CaptionListsAreUtf8AndLegacyFilesStillRead) {
    openForm();
    writeList(QStringLiteral("French/CaptionList.txt"), "\xEF\xBB\xBF"
                                                        "FrmTest.btGo.Caption=Fran\xC3\xA7"
                                                        "ais\n");
    writeList(QStringLiteral("Legacy/CaptionList.txt"), "FrmTest.btGo.Caption=Fran\xE7"
                                                        "ais\r\n");
    GlobalLanguage->LoadLanguageList();
    GlobalLanguage->SetLanguageIndex(1);
    EXPECT_EQ(form->btGo->text(), QStringLiteral("Français"));
    GlobalLanguage->SetLanguageIndex(2);
    EXPECT_EQ(form->btGo->text(), QStringLiteral("Français"));
}

TEST_F(TranslationTest, AnOversizedCaptionListIsIgnoredLikeAMissingOne) {
    openForm();
    const QString file = lang(QStringLiteral("Huge/CaptionList.txt"));
    writeList(QStringLiteral("Huge/CaptionList.txt"), "FrmTest.btGo.Caption=Huge\r\n");
    QFile f(file);
    // Growing the file one byte past kMaxTextFileSize makes vkReadTextFile return nothing with ok
    // false. SetLanguageIndex then treats the file as missing, and the button keeps "Go".
    ASSERT_TRUE(f.resize(kMaxTextFileSize + 1)); // sparse: no real disk use
    GlobalLanguage->LoadLanguageList();
    GlobalLanguage->SetLanguageIndex(1);
    EXPECT_EQ(form->btGo->text(), QStringLiteral("Go"));
    bool ok = true;
    EXPECT_TRUE(vkReadTextFile(file, &ok).isEmpty());
    EXPECT_FALSE(ok);
}

// Only named components are exported: edName and the unnamed button have no line. A newline in a
// caption becomes a space. The "_" label contributes only its Hint. All registered strings follow
// in index order, with CRLF line ends.
TEST_F(TranslationTest, ExportWritesNamedCaptionsHintsAndEveryString) {
    openForm();
    form->btGo->setText(QStringLiteral("Go\non two lines"));
    const QString file = lang(QStringLiteral("export.txt"));
    GlobalLanguage->ExportLanguage(file);
    const QByteArray expected = "FrmTest.btGo.Caption=Go on two lines\r\n"
                                "FrmTest.btGo.Hint=Start computing\r\n"
                                "FrmTest._lbValue.Hint=XMin\r\n"
                                "FrmTest.gbOptions.Caption=Options\r\n"
                                "FrmTest.cmAbout.Caption=About\r\n"
                                "FrmTest.cmLanguageList.Caption=Languages\r\n"
                                "strings.0=Language to add\r\n"
                                "strings.1=Name :\r\n"
                                "strings.2=About\r\n"
                                "strings.3=Edit about file\r\n"
                                "strings.4=OK\r\n"
                                "strings.5=Cancel\r\n"
                                "strings.6=Add\r\n"
                                "strings.7=Delete\r\n"
                                "strings.8=Replace\r\n"
                                "strings.9=Start\r\n";
    EXPECT_EQ(readBytes(file).toStdString(), expected.toStdString());
}

// The path runs through an existing file, so it cannot be created. EToolsError is expected, and
// the blocking file must still hold "old".
TEST_F(TranslationTest, ExportIntoAnUnwritablePlaceRaisesAndKeepsTheOldFile) {
    const QString blocker = lang(QStringLiteral("blocker"));
    ASSERT_TRUE(writeBytes(blocker, "old"));
    EXPECT_THROW(GlobalLanguage->ExportLanguage(blocker + QStringLiteral("/CaptionList.txt")),
                 EToolsError);
    EXPECT_EQ(readBytes(blocker), QByteArray("old"));
}

// Combines the translation fixture with a string parameter, so each name below runs in a fresh
// setup.
class UnsafeLanguageNameTest : public TranslationTest,
                               public ::testing::WithParamInterface<const char*> {};

// For each refused name, only the base file exists in the languages folder, the config folder
// stays empty, and nothing is opened.
TEST_P(UnsafeLanguageNameTest, IsRefusedAndCreatesNothing) {
    UrlRecorder desktop;
    writeList(QStringLiteral("CaptionList.txt"), "strings.0=Language to add\r\n");
    const QString name = QString::fromUtf8(GetParam());
    EXPECT_THROW(GlobalLanguage->AddLanguage(name), EToolsError) << GetParam();
    EXPECT_EQ(QDir(languages.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("CaptionList.txt")});
    EXPECT_TRUE(QDir(config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(desktop.opened.isEmpty());
}

// The names cover parent-folder paths, both separators, a root and a drive prefix, wildcard and
// control characters, blank or leading-space names, a trailing dot, reserved device names, the
// built-in English in another case, and angle brackets.
INSTANTIATE_TEST_SUITE_P(Table, UnsafeLanguageNameTest,
                         ::testing::Values("../../outside", "..", "a/b", "a\\b", "/etc", "C:evil",
                                           "what?", "a*", "tab\there", " ", " French", "French.",
                                           "CON", "nul.txt", "english", "<x>"));

// The new folder gets a byte-for-byte copy of the base list, which is then opened. The list is
// reread in sorted order. The selection is kept by name, so German moves from index 1 to 2.
TEST_F(TranslationTest, AddLanguageCopiesTheBaseListAndKeepsTheCurrentLanguage) {
    UrlRecorder desktop;
    writeList(QStringLiteral("CaptionList.txt"), "strings.0=Language to add\r\n");
    writeList(QStringLiteral("German/CaptionList.txt"), "strings.9=Los\r\n");
    GlobalLanguage->LoadLanguageList();
    GlobalLanguage->SetLanguageIndex(1);
    ASSERT_EQ(GlobalLanguage->LanguageName(), QStringLiteral("German"));

    GlobalLanguage->AddLanguage(QStringLiteral("Dutch"));
    const QString created = lang(QStringLiteral("Dutch/CaptionList.txt"));
    EXPECT_EQ(readBytes(created), QByteArray("strings.0=Language to add\r\n"));
    EXPECT_EQ(desktop.opened, QStringList{created});
    EXPECT_EQ(GlobalLanguage->Languages, (QStringList{"English", "Dutch", "German"}));
    // Dutch sorts before German: the selection follows German.
    EXPECT_EQ(GlobalLanguage->LanguageName(), QStringLiteral("German"));

    // An empty name neither throws nor opens anything, so the count stays at the first open.
    GlobalLanguage->AddLanguage(QString()); // empty: nothing at all
    EXPECT_EQ(desktop.opened.size(), 1);
}

// An existing translation is not overwritten by the base list, but it is still opened for editing.
TEST_F(TranslationTest, AddingAnExistingLanguageKeepsItsTranslation) {
    UrlRecorder desktop;
    writeList(QStringLiteral("CaptionList.txt"), "strings.9=Start\r\n");
    writeList(QStringLiteral("French/CaptionList.txt"), "strings.9=Démarrer\r\n");
    GlobalLanguage->AddLanguage(QStringLiteral("French"));
    EXPECT_EQ(readBytes(lang(QStringLiteral("French/CaptionList.txt"))),
              QByteArray("strings.9=Démarrer\r\n"));
    EXPECT_EQ(desktop.opened.size(), 1);
}

// Without a base file, the new list is generated from the current texts, including
// "strings.9=Start".
TEST_F(TranslationTest, AddLanguageWithoutABaseFileStartsFromTheShownTexts) {
    UrlRecorder desktop;
    GlobalLanguage->AddLanguage(QStringLiteral("Italiano"));
    const QStringList lines = vkReadTextLines(lang(QStringLiteral("Italiano/CaptionList.txt")));
    EXPECT_TRUE(lines.contains(QStringLiteral("strings.9=Start")));
    EXPECT_EQ(desktop.opened.size(), 1);
}

// With English selected and no base file, a template is written from the live form and opened.
// Once the file exists, a second edit only opens it.
TEST_F(TranslationTest, EditingEnglishWithoutABaseFileCreatesATemplate) {
    UrlRecorder desktop;
    openForm();
    GlobalLanguage->EditLanguage();
    const QString base = lang(QStringLiteral("CaptionList.txt"));
    EXPECT_EQ(desktop.opened, QStringList{base});
    EXPECT_TRUE(vkReadTextLines(base).contains(QStringLiteral("FrmTest.btGo.Caption=Go")));
    // Now it exists: opened as it is, not rewritten.
    writeList(QStringLiteral("CaptionList.txt"), "mine\r\n");
    GlobalLanguage->EditLanguage();
    EXPECT_EQ(readBytes(base), QByteArray("mine\r\n"));
    EXPECT_EQ(desktop.opened.size(), 2);
}

// The folder has no CaptionList.txt of its own. Editing fills it from the base file and opens it
// exactly once.
TEST_F(TranslationTest, EditingALanguageWithoutItsFileCreatesItOnceAndOpensItOnce) {
    UrlRecorder desktop;
    writeList(QStringLiteral("CaptionList.txt"), "strings.9=Start\r\n");
    ASSERT_TRUE(QDir().mkpath(lang(QStringLiteral("Polski"))));
    GlobalLanguage->LoadLanguageList();
    GlobalLanguage->SetLanguageIndex(1);
    GlobalLanguage->EditLanguage();
    EXPECT_EQ(desktop.opened, QStringList{lang(QStringLiteral("Polski/CaptionList.txt"))});
    EXPECT_EQ(readBytes(lang(QStringLiteral("Polski/CaptionList.txt"))),
              QByteArray("strings.9=Start\r\n"));
}

// A folder made by hand may have a name that could not be typed as a new
// language; editing it still works.
TEST_F(TranslationTest, EditingAHandMadeLanguageFolderNeedsNoNameCheck) {
    // The name rules apply only to AddLanguage, so a folder named "Odd?Name" is still edited.
    UrlRecorder desktop;
    ASSERT_TRUE(QDir().mkpath(lang(QStringLiteral("Odd?Name"))));
    GlobalLanguage->LoadLanguageList();
    GlobalLanguage->SetLanguageIndex(1);
    GlobalLanguage->EditLanguage();
    EXPECT_EQ(desktop.opened, QStringList{lang(QStringLiteral("Odd?Name/CaptionList.txt"))});
}

// A language folder without About.txt falls back to the base one. AboutFileForEdit creates the
// language's own file, after which AboutFile returns it.
TEST_F(TranslationTest, AboutFilesFallBackToTheBaseOneAndAreCreatedForEditing) {
    writeList(QStringLiteral("About.txt"), "About the program");
    ASSERT_TRUE(QDir().mkpath(lang(QStringLiteral("French"))));
    GlobalLanguage->LoadLanguageList();
    GlobalLanguage->SetLanguageIndex(1);
    EXPECT_EQ(GlobalLanguage->AboutFile(), lang(QStringLiteral("About.txt")));
    const QString own = GlobalLanguage->AboutFileForEdit();
    EXPECT_EQ(own, lang(QStringLiteral("French/About.txt")));
    EXPECT_TRUE(QFileInfo(own).isFile());
    EXPECT_EQ(GlobalLanguage->AboutFile(), own);
}

// Installed: shipped languages are read-only elsewhere; the user's own
// languages and edits go to a per-user folder searched first.
TEST_F(TranslationTest, InstalledLayoutReadsShippedAndWritesToTheUserFolder) {
    // The user folder does not exist yet, and languages are listed from the shipped folder.
    // Editing French copies the shipped file into the user folder before opening it. Adding Dansk
    // writes only under the user folder, starting from the shipped base list, and the selection
    // stays French after resorting.
    UrlRecorder desktop;
    QTemporaryDir shipped;
    ASSERT_TRUE(
        writeBytes(shipped.filePath(QStringLiteral("CaptionList.txt")), "strings.9=Start\r\n"));
    ASSERT_TRUE(writeBytes(shipped.filePath(QStringLiteral("French/CaptionList.txt")),
                           "strings.9=Démarrer\r\n"));
    const QString user = lang(QStringLiteral("user/Languages"));
    GlobalLanguage->SetFolders(user, {shipped.path()});
    GlobalLanguage->LoadLanguageList();
    EXPECT_EQ(GlobalLanguage->Languages, (QStringList{"English", "French"}));
    GlobalLanguage->SetLanguageIndex(1);
    EXPECT_EQ(vkString(idxStart), QStringLiteral("Démarrer"));

    GlobalLanguage->EditLanguage();
    const QString copy = user + QStringLiteral("/French/CaptionList.txt");
    EXPECT_EQ(desktop.opened, QStringList{copy});
    EXPECT_EQ(readBytes(copy), QByteArray("strings.9=Démarrer\r\n"));

    GlobalLanguage->AddLanguage(QStringLiteral("Dansk"));
    EXPECT_EQ(readBytes(user + QStringLiteral("/Dansk/CaptionList.txt")),
              QByteArray("strings.9=Start\r\n"));
    EXPECT_FALSE(QFileInfo::exists(shipped.filePath(QStringLiteral("Dansk"))));
    EXPECT_EQ(GlobalLanguage->Languages, (QStringList{"English", "Dansk", "French"}));
    EXPECT_EQ(GlobalLanguage->LanguageName(), QStringLiteral("French"));
}

} // namespace
