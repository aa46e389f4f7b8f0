/*
 * Google Test cases for the framework's forms and helpers. They cover the main form's language
 * menu, how the chosen language and window placement are stored and restored, the new-language
 * command, message boxes, the string editor, the about box, enum combos and the menu skin.
 * FormsTest builds a TvkFramework over temporary config and language folders, so settings and
 * caption lists exist only as each test writes them, and it collects reported errors instead of
 * showing them. Modal dialogs are driven by whenModal, which queues an action before the call that
 * opens the dialog.
 */
#include "test_forms.h"
#include "vk_contexte.h"
#include "vk_dlgeditmemo.h"
#include "vk_error.h"
#include "vk_fbaseapropos.h"
#include "vk_fbasedialog.h"
#include "vk_fbasemain.h"
#include "vk_framework.h"
#include "vk_label.h"
#include "vk_language.h"
#include "vk_panelpicture.h"
#include "vk_str.h"
#include "vk_stringlist.h"
#include "vk_textfile.h"
#include "vk_tools.h"
#include "vk_widgettools.h"
#include "vk_xpmenu.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Creates the parent folders first, so a file inside a new language folder can be written in one
// call. Returns true only if the whole buffer was written.
bool writeBytes(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Acts on the next modal dialog once the event loop shows it.
void whenModal(std::function<void(QWidget*)> action) {
    // The zero timer fires inside the modal dialog's own event loop, after the opening call has
    // started it. If no modal widget is active yet, the action queues itself again, polling
    // through successive zero timers until one appears.
    QTimer::singleShot(0, qApp, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) {
            action(modal);
        } else {
            whenModal(action); // not shown yet: try again
        }
    });
}

// Each test gets fresh folders, a new framework in English, and a handler that appends every error
// to errors. TearDown restores the previous handler before the framework is destroyed.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(languages.isValid());
        framework = std::make_unique<TvkFramework>(config.path(), QStringLiteral("English"));
        // The about box test expects this name as its product caption.
        GlobalContexte->AppName = QStringLiteral("Mandelbrot");
        // Languages are read only from the temporary folder, so the only languages are the ones a
        // test writes there.
        GlobalLanguage->SetFolders(languages.filePath(QStringLiteral("Languages")), {});
        previousHandler = vkSetErrorHandler([this](const QString& m) { errors.append(m); });
    }
    void TearDown() override {
        vkSetErrorHandler(previousHandler);
        framework.reset();
    }
    // A French caption list with three entries: the close command, entry 2 of the string table,
    // and the memo's OK button. Every other caption stays English.
    void shipFrench() {
        ASSERT_TRUE(
            writeBytes(languages.filePath(QStringLiteral("Languages/French/CaptionList.txt")),
                       "FrmBaseMain.cmClose.Caption=Fermer\r\nstrings.2=À propos\r\n"
                       "FrmEditMemo.BtOK.Caption=Valider\r\n"));
    }
    QStringList languageItemTexts(TFrmBaseMain* form) {
        QStringList texts;
        for (QAction* a : form->LanguageItems()) {
            texts.append(a->text());
        }
        return texts;
    }

    QTemporaryDir config;
    QTemporaryDir languages;
    std::unique_ptr<TvkFramework> framework;
    TvkErrorHandler previousHandler;
    QStringList errors;
};

// With no language folders, the submenu holds New, Edit, a separator and English. Check marks are
// read after PopupMenuPopup, as when the menu is opened.
TEST_F(FormsTest, WithoutLanguagesTheMenuHoldsTheCommandsAndEnglishChecked) {
    std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
    const QList<QAction*> items = form->cmLanguageList->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], form->cmNewLanguage);
    EXPECT_EQ(items[1], form->cmEditLanguage);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("English"));
    form->PopupMenuPopup(form->PopupMenu);
    EXPECT_TRUE(items[3]->isChecked());
    EXPECT_FALSE(form->cmOnlineHelp->isVisible());
    EXPECT_FALSE(form->vkXPMenu->Active());
}

// The first form picks French and closes, which stores the language and the geometry. The string
// table is then set back to English, so French in the second form can only come from the stored
// setting.
TEST_F(FormsTest, TheChosenLanguageAndPlacementComeBackNextRun) {
    shipFrench();
    {
        std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
        EXPECT_EQ(languageItemTexts(form.get()), (QStringList{"English", "French"}));
        form->LanguageItemClick(form->LanguageItems()[1]);
        EXPECT_EQ(form->cmClose->text(), QStringLiteral("Fermer"));
        EXPECT_EQ(vkString(idxAbout), QStringLiteral("À propos"));
        form->setGeometry(60, 70, 500, 300);
        form->show();
        form->cmCloseClick(form->cmClose);
        EXPECT_FALSE(form->isVisible());
    }
    // The language is stored by name, not by position.
    EXPECT_EQ(GlobalContexte->ReadInitialString(QStringLiteral("Language")),
              QStringLiteral("French"));
    GlobalLanguage->SetLanguageIndex(0);
    ASSERT_EQ(vkString(idxAbout), QStringLiteral("About"));

    std::unique_ptr<TFrmBaseMain> again(CreateForm<TFrmBaseMain>());
    EXPECT_EQ(GlobalLanguage->LanguageIndex, 1);
    EXPECT_EQ(again->cmClose->text(), QStringLiteral("Fermer"));
    EXPECT_EQ(again->size(), QSize(500, 300));
    again->PopupMenuPopup(again->PopupMenu);
    EXPECT_FALSE(again->LanguageItems()[0]->isChecked());
    EXPECT_TRUE(again->LanguageItems()[1]->isChecked());
}

TEST_F(FormsTest, AStoredLanguageBeyondTheListFallsBackToEnglish) {
    // 9 is a position beyond the only language, English, so index 0 is used and the captions stay
    // English.
    GlobalContexte->WriteInitialInteger(QStringLiteral("Language"), 9);
    std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
    EXPECT_EQ(GlobalLanguage->LanguageIndex, 0);
    EXPECT_EQ(form->cmClose->text(), QStringLiteral("Close"));
}

// A language folder added between two runs (here one that sorts before the
// chosen one) once moved a French user to the new language.
TEST_F(FormsTest, TheChosenLanguageSurvivesAnAddedLanguageFolder) {
    shipFrench();
    {
        std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
        form->LanguageItemClick(form->LanguageItems()[1]);
        form->cmCloseClick(form->cmClose);
    }
    GlobalLanguage->SetLanguageIndex(0);
    ASSERT_TRUE(writeBytes(languages.filePath(QStringLiteral("Languages/Deutsch/CaptionList.txt")),
                           "FrmBaseMain.cmClose.Caption=Schließen\r\n"));
    // Rereading the folders puts Deutsch between English and French. French moves from position 1
    // to 2, and the stored name must still select it.
    GlobalLanguage->ListLanguages(GlobalLanguage->Languages);

    std::unique_ptr<TFrmBaseMain> again(CreateForm<TFrmBaseMain>());
    EXPECT_EQ(languageItemTexts(again.get()), (QStringList{"English", "Deutsch", "French"}));
    EXPECT_EQ(GlobalLanguage->LanguageIndex, 2);
    EXPECT_EQ(again->cmClose->text(), QStringLiteral("Fermer"));
}

// Settings of earlier versions hold the language's position: it is taken as
// it was meant at the first start and written back as the name.
TEST_F(FormsTest, AStoredPositionIsReadOnceAndKeptAsTheName) {
    shipFrench();
    // An integer 1 imitates an older setting. After one run it must read back as the string
    // "French".
    GlobalContexte->WriteInitialInteger(QStringLiteral("Language"), 1);
    {
        std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
        EXPECT_EQ(form->cmClose->text(), QStringLiteral("Fermer"));
        form->cmCloseClick(form->cmClose);
    }
    EXPECT_EQ(GlobalContexte->ReadInitialString(QStringLiteral("Language")),
              QStringLiteral("French"));
}

// A stored language whose folder is gone gives the start-up default, as an
// unknown position does.
TEST_F(FormsTest, AStoredLanguageThatIsGoneFallsBackToTheDefault) {
    shipFrench();
    GlobalContexte->WriteInitialString(QStringLiteral("Language"), QStringLiteral("Klingon"));
    std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
    EXPECT_EQ(GlobalLanguage->LanguageIndex, 0);
    EXPECT_EQ(form->cmClose->text(), QStringLiteral("Close"));
}

TEST_F(FormsTest, QuittingTheApplicationClosesTheWindowAndSaves) {
    std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
    form->setGeometry(30, 40, 410, 260);
    form->show();
    // Emits aboutToQuit directly, as if the application were quitting, without leaving the test.
    // The form must hide and store its width under Settings\FrmBaseMain.
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(GlobalContexte->ReadInteger(QStringLiteral("Settings\\FrmBaseMain"),
                                          QStringLiteral("Width"), 0),
              410);
}

TEST_F(FormsTest, ANewLanguageIsListedButNotSelected) {
    // The recorder stands in for the desktop, so adding a language makes one open request instead
    // of launching an editor.
    UrlRecorder desktop;
    // strings.0 in the base caption list retitles the input dialog. The prompt "Name :" is the
    // built-in text.
    ASSERT_TRUE(writeBytes(languages.filePath(QStringLiteral("Languages/CaptionList.txt")),
                           "strings.0=Language to add\r\n"));
    std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
    whenModal([](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->windowTitle(), QStringLiteral("Language to add"));
        EXPECT_EQ(input->labelText(), QStringLiteral("Name :"));
        input->setTextValue(QStringLiteral("Nederlands"));
        input->accept();
    });
    form->cmNewLanguage->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(languageItemTexts(form.get()), (QStringList{"English", "Nederlands"}));
    form->PopupMenuPopup(form->PopupMenu);
    EXPECT_TRUE(form->LanguageItems()[0]->isChecked());
    EXPECT_FALSE(form->LanguageItems()[1]->isChecked());
    EXPECT_EQ(desktop.opened.size(), 1);
}

TEST_F(FormsTest, AnUnsafeLanguageNameIsReportedAndChangesNothing) {
    std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
    // A name with path steps must be refused: one error that quotes the name, and the menu still
    // lists only English.
    whenModal([](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(input, nullptr);
        input->setTextValue(QStringLiteral("../../etc"));
        input->accept();
    });
    form->cmNewLanguage->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("../../etc")));
    EXPECT_EQ(languageItemTexts(form.get()), QStringList{QStringLiteral("English")});
}

// Texts from outside (caption lists, file names in messages) are shown as
// written, never as HTML.
TEST_F(FormsTest, TheNewLanguagePromptShowsACaptionListAsWritten) {
    ASSERT_TRUE(writeBytes(languages.filePath(QStringLiteral("Languages/CaptionList.txt")),
                           "strings.1=<b>Name</b> :\r\n"));
    std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
    Qt::TextFormat format = Qt::AutoText;
    QString prompt;
    // Captures locals by reference. This is sound because trigger() returns only after the modal
    // dialog has closed.
    whenModal([&](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(input, nullptr);
        prompt = input->labelText();
        const QList<QLabel*> labels = input->findChildren<QLabel*>();
        // The prompt is expected to be the dialog's only QLabel. Plain format shows "<b>"
        // literally instead of as bold.
        ASSERT_EQ(labels.size(), 1);
        format = labels[0]->textFormat();
        input->reject();
    });
    form->cmNewLanguage->trigger();
    EXPECT_EQ(prompt, QStringLiteral("<b>Name</b> :"));
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(FormsTest, MessageBoxesShowTheirTextAsWritten) {
    const QString hostile = QStringLiteral("\"<b>x</b>.mbf\" cannot be read");
    QList<Qt::TextFormat> formats;
    // Each call queues one inspection. It clicks Cancel when the box has one and Ok otherwise, so
    // the same lambda closes both the confirm box and the error box.
    auto inspect = [&] {
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), hostile);
            formats.append(box->textFormat());
            box->button(box->standardButtons() & QMessageBox::Cancel ? QMessageBox::Cancel
                                                                     : QMessageBox::Ok)
                ->click();
        });
    };
    inspect();
    ConfirmBox(hostile);
    // The framework's own error box, without a program's handler.
    vkSetErrorHandler(previousHandler);
    inspect();
    vkShowError(hostile);
    EXPECT_EQ(formats, QList<Qt::TextFormat>({Qt::PlainText, Qt::PlainText}));
}

TEST_F(FormsTest, EditStringsKeepsTheListOnCancelAndTakesTheMemoOnOK) {
    QStringList lines{QStringLiteral("SIZE 640 480"), QStringLiteral("MAXITER 255")};
    // First round: the memo is edited and then cancelled, so EditStrings returns false and the
    // list keeps its two lines. The empty title gives "Edit".
    whenModal([](QWidget* modal) {
        auto* memo = qobject_cast<TFrmEditMemo*>(modal);
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->windowTitle(), QStringLiteral("Edit"));
        memo->Memo->setPlainText(QStringLiteral("changed"));
        memo->BtCancel->click();
    });
    EXPECT_FALSE(EditStrings(lines, QString()));
    EXPECT_EQ(lines.size(), 2);

    // Second round: the memo shows the lines joined by newlines, and OK replaces the list with the
    // three edited lines.
    whenModal([](QWidget* modal) {
        auto* memo = qobject_cast<TFrmEditMemo*>(modal);
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->windowTitle(), QStringLiteral("Edit Mandelbrot recording"));
        EXPECT_EQ(memo->Memo->toPlainText(), QStringLiteral("SIZE 640 480\nMAXITER 255"));
        memo->Memo->setPlainText(QStringLiteral("SIZE 320 240\nMAXITER 1000\nZOOM 2"));
        memo->BtOK->click();
    });
    EXPECT_TRUE(EditStrings(lines, QStringLiteral("Edit Mandelbrot recording")));
    EXPECT_EQ(lines, (QStringList{"SIZE 320 240", "MAXITER 1000", "ZOOM 2"}));
}

TEST_F(FormsTest, ADialogIsTranslatedWhenCreatedAndReopensWhereItWasLeft) {
    shipFrench();
    // The French folder was written after SetUp, so the list is reloaded before index 1 is chosen.
    // Captions missing from the French file, such as Cancel, stay English.
    GlobalLanguage->LoadLanguageList();
    GlobalLanguage->SetLanguageIndex(1);
    {
        std::unique_ptr<TFrmEditMemo> memo(CreateForm<TFrmEditMemo>());
        EXPECT_EQ(memo->BtOK->text(), QStringLiteral("Valider"));
        EXPECT_EQ(memo->BtCancel->text(), QStringLiteral("Cancel"));
        memo->move(120, 90);
        memo->resize(600, 500); // the editor is sizeable: its size comes back
        memo->reject();
    }
    std::unique_ptr<TFrmEditMemo> again(CreateForm<TFrmEditMemo>());
    EXPECT_EQ(again->pos(), QPoint(120, 90));
    EXPECT_EQ(again->size(), QSize(600, 500));
    // Never below its designed size.
    again->resize(100, 100);
    EXPECT_EQ(again->size(), QSize(322, 207));
}

TEST_F(FormsTest, TheAboutBoxShowsNameVersionAndTheAboutTextOfTheLanguage) {
    // A base About.txt and a French one. The box made while English is current shows the base
    // text, with its CRLF read as one newline. The box made after switching to French shows the
    // French text.
    ASSERT_TRUE(writeBytes(languages.filePath(QStringLiteral("Languages/About.txt")),
                           "Base about text\r\n"));
    ASSERT_TRUE(writeBytes(languages.filePath(QStringLiteral("Languages/French/About.txt")),
                           "Texte \xC3\xA0 propos\r\n"));
    GlobalLanguage->LoadLanguageList();
    std::unique_ptr<TfrmBaseAboutBox> about(CreateForm<TfrmBaseAboutBox>());
    EXPECT_EQ(about->moAPropos->toPlainText(), QStringLiteral("Base about text\n"));
    EXPECT_EQ(about->ProductName->Caption(), QStringLiteral("Mandelbrot"));
    // The version caption must be exactly four dot-separated numbers.
    EXPECT_TRUE(about->_lbNoVersion->Caption().contains(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))))
        << about->_lbNoVersion->Caption().toStdString();
    // No mail address was set up, so the link and its label must stay hidden inside the box.
    EXPECT_FALSE(about->MailToLink->isVisibleTo(about.get()));
    EXPECT_FALSE(about->lbMailTo->isVisibleTo(about.get()));
    EXPECT_EQ(about->size(), QSize(423, 339));

    GlobalLanguage->SetLanguageIndex(1);
    std::unique_ptr<TfrmBaseAboutBox> french(CreateForm<TfrmBaseAboutBox>());
    EXPECT_EQ(french->moAPropos->toPlainText(), QStringLiteral("Texte à propos\n"));
}

TEST_F(FormsTest, AboutCommandTakesItsCaptionsFromTheStringTable) {
    std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
    (*GlobalStrings)[idxAbout] = QStringLiteral("À propos");
    (*GlobalStrings)[idxEditAboutFile] = QStringLiteral("Modifier");
    QString title, edit;
    whenModal([&](QWidget* modal) {
        auto* about = qobject_cast<TfrmBaseAboutBox*>(modal);
        ASSERT_NE(about, nullptr);
        title = about->windowTitle();
        edit = about->cmEdit->text();
        about->accept();
    });
    form->cmAbout->trigger();
    EXPECT_EQ(title, QStringLiteral("À propos"));
    EXPECT_EQ(edit, QStringLiteral("Modifier"));
}

// Offscreen pictures of the base dialog and of a skinned popup menu, saved
// as PNG files when MANDEL_SCREENSHOT_DIR names a folder.
TEST_F(FormsTest, Screenshots) {
    // The pictures are checked whether or not the variable is set; only saving them depends on it.
    const QString folder = qEnvironmentVariable("MANDEL_SCREENSHOT_DIR");

    std::unique_ptr<TFrmBaseDialog> dialog(CreateForm<TFrmBaseDialog>());
    dialog->show();
    const QImage dialogShot = dialog->grab().toImage();
    ASSERT_EQ(dialogShot.size(), QSize(322, 207));
    // The button bar shows its picture, not only the panel colour.
    const QColor barPixel = dialogShot.pixelColor(5, 180);
    EXPECT_NE(barPixel, dialog->palette().color(QPalette::Window));

    std::unique_ptr<TFrmBaseMain> form(CreateForm<TFrmBaseMain>());
    form->vkXPMenu->BarCaption = QStringLiteral("M a n d e l b r o t");
    form->vkXPMenu->SetActive(true);
    form->show();
    form->PopupMenu->popup(form->mapToGlobal(QPoint(20, 20)));
    // Clears the submenu's highlight and highlights cmAbout, so the grabbed menu picture always
    // shows the same single highlighted row.
    form->cmLanguageList->setActiveAction(nullptr);
    form->PopupMenu->setActiveAction(form->cmAbout);
    QApplication::processEvents();
    const QImage menuShot = form->PopupMenu->grab().toImage();
    if (!folder.isEmpty()) {
        menuShot.save(QDir(folder).filePath(QStringLiteral("skinned_menu.png")));
    }
    EXPECT_GE(form->PopupMenu->contentsMargins().left(), 24);
    EXPECT_FALSE(menuShot.isNull());
    // The side bar is darker than the menu's background.
    EXPECT_LT(qGray(menuShot.pixel(3, menuShot.height() - 3)),
              qGray(menuShot.pixel(menuShot.width() - 4, menuShot.height() - 3)));
    if (!folder.isEmpty()) {
        EXPECT_TRUE(dialogShot.save(QDir(folder).filePath(QStringLiteral("base_dialog.png"))));
        EXPECT_TRUE(menuShot.save(QDir(folder).filePath(QStringLiteral("skinned_menu.png"))));
    }
    form->PopupMenu->hide();

    std::unique_ptr<TfrmBaseAboutBox> about(CreateForm<TfrmBaseAboutBox>());
    about->show();
    const QImage aboutShot = about->grab().toImage();
    EXPECT_EQ(aboutShot.size(), QSize(423, 339));
    if (!folder.isEmpty()) {
        EXPECT_TRUE(aboutShot.save(QDir(folder).filePath(QStringLiteral("about_box.png"))));
    }
}

} // namespace

namespace {

TEST(WidgetTools, FillEnumNamesFillsAComboBoxQuietly) {
    // The combo starts with a stale item and a counter on currentIndexChanged. Filling must leave
    // exactly the four enum names, with each value as item data, emit no index change, and
    // re-enable updates. The last call passes a null combo and must simply return.
    QComboBox combo;
    combo.addItem(QStringLiteral("stale"));
    int changes = 0;
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [&] { ++changes; });
    FillEnumNames<FrameworkTestEnums::TdsComputeMode>(&combo);
    ASSERT_EQ(combo.count(), 4);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("cmAuto"));
    EXPECT_EQ(combo.itemText(3), QStringLiteral("cmExtended"));
    EXPECT_EQ(combo.itemData(2).toInt(), 2);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(combo.updatesEnabled());
    FillEnumNames(QMetaEnum::fromType<FrameworkTestEnums::TdsComputeMode>(),
                  static_cast<QComboBox*>(nullptr));
}

class ConfirmBoxTest
    : public ::testing::TestWithParam<std::pair<QMessageBox::StandardButton, bool>> {};

// Each parameter pairs the button to click with the expected result: Ok gives true, Cancel gives
// false.
TEST_P(ConfirmBoxTest, AsksWithOkAndCancel) {
    whenModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirmation"));
        EXPECT_EQ(box->text(), QStringLiteral("Avi file already exists. Overwrite ?"));
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
        box->button(GetParam().first)->click();
    });
    EXPECT_EQ(ConfirmBox(QStringLiteral("Avi file already exists. Overwrite ?")),
              GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ConfirmBoxTest,
                         ::testing::Values(std::pair{QMessageBox::Ok, true},
                                           std::pair{QMessageBox::Cancel, false}));

// The languages shipped with the program, as the build puts them beside it.
TEST(ShippedLanguages, StandBesideTheProgramAndTranslateEveryBaseEntry) {
    // Unlike FormsTest, this uses the real Languages folder beside the test program. Every key of
    // the base caption list must also exist in the French list.
    TvkLanguage language(QStringLiteral("English"));
    const QString folder = ApplicationFolder() + QStringLiteral("Languages");
    ASSERT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_EQ(QFileInfo(language.LanguagesFolder()).canonicalFilePath(),
              QFileInfo(folder).canonicalFilePath());
    QStringList list;
    language.ListLanguages(list);
    EXPECT_TRUE(list.contains(QStringLiteral("French")));

    auto keys = [](const QString& file) {
        // A key is the text before the first '='. A line without '=' counts whole as its key.
        QStringList names;
        for (const QString& line : vkReadTextLines(file)) {
            names.append(line.section(QLatin1Char('='), 0, 0));
        }
        return names;
    };
    const QStringList base = keys(folder + QStringLiteral("/CaptionList.txt"));
    const QStringList french = keys(folder + QStringLiteral("/French/CaptionList.txt"));
    ASSERT_FALSE(base.isEmpty());
    for (const QString& key : base) {
        EXPECT_TRUE(french.contains(key)) << key.toStdString();
    }
    // The base file holds the framework's texts as they are built in.
    const QStringList lines = vkReadTextLines(folder + QStringLiteral("/CaptionList.txt"));
    EXPECT_TRUE(lines.contains(QStringLiteral("strings.0=Language to add")));
    EXPECT_TRUE(lines.contains(QStringLiteral("strings.8=Replace")));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/About.txt")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/French/About.txt")).isFile());
}

TEST(LabelLink, AClickOpensTheLink) {
    UrlRecorder desktop;
    TvkLabelLink link;
    link.LinkKind = lkFile;
    link.SetCaption(QStringLiteral("/tmp/guide.txt"));
    int clicks = 0;
    QObject::connect(&link, &TvkLabelLink::clicked, [&] { ++clicks; });
    const QPointF inside(2, 2);
    // Press and release at the same inside point make one click. The release carries no held
    // buttons, as a real release does.
    QMouseEvent press(QEvent::MouseButtonPress, inside, link.mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, link.mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&link, &press);
    QCoreApplication::sendEvent(&link, &release);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(desktop.opened, QStringList{QStringLiteral("/tmp/guide.txt")});
}

} // namespace

namespace {

TEST(XPMenu, SkinsTheFormsMenusWhileActiveAndGivesTopLevelPopupsTheBar) {
    // SideBarWidth defaults to 24 and then follows BarWidth. While active, the skin replaces the
    // style of the form's menus. The top-level PopupMenu gets a left margin equal to the bar
    // width; the submenu gets none, with an 11-pixel font.
    TFrmTest form;
    TvkXPMenu skin(&form);
    EXPECT_EQ(skin.SideBarWidth(), 24);
    skin.BarWidth = 30;
    EXPECT_EQ(skin.SideBarWidth(), 30);
    QStyle* plain = form.PopupMenu->style();
    skin.SetActive(true);
    EXPECT_NE(form.PopupMenu->style(), plain);
    EXPECT_EQ(form.PopupMenu->contentsMargins().left(), 30);
    EXPECT_EQ(form.cmLanguageList->contentsMargins().left(), 0); // a submenu: no bar
    EXPECT_EQ(form.cmLanguageList->font().pixelSize(), 11);

    // A menu created after activation gets the skin only through Apply. Deactivating restores the
    // plain style and margin on every menu.
    auto* later = new QMenu(&form);
    skin.Apply();
    EXPECT_EQ(later->style(), form.PopupMenu->style());

    skin.SetActive(false);
    EXPECT_EQ(form.PopupMenu->style(), plain);
    EXPECT_EQ(form.PopupMenu->contentsMargins().left(), 0);
    EXPECT_EQ(later->style(), plain);
}

} // namespace
