/*
 * Builds the base main window's popup menu and ties it to the global language and settings
 * objects. The constructor creates the actions and connects each menu command through vkGuard; the
 * language submenu is filled only once FormCreate has run with both globals present, after it
 * loads the language list, restores the placement and picks the saved language. The submenu keeps
 * three fixed items first, so a language's list index is its menu position minus that count, a
 * rule that BuildLanguageMenu, LanguageItems, LanguageItemClick and PopupMenuPopup all share.
 * Every close, whether by the user, by Close or at the end of the session, runs FormClose, which
 * writes the language name and the placement back.
 */
#include "vk_fbasemain.h"

#include "vk_contexte.h"
#include "vk_dlgeditmemo.h"
#include "vk_error.h"
#include "vk_fbaseapropos.h"
#include "vk_language.h"
#include "vk_str.h"
#include "vk_stringlist.h"
#include "vk_tools.h"
#include "vk_xpmenu.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <memory>

TFrmBaseMain::TFrmBaseMain(QWidget* parent) : TvkForm(parent) {
    setObjectName(QStringLiteral("FrmBaseMain"));
    setWindowTitle(QStringLiteral("FrmBaseMain"));
    resize(423, 270);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // Each action is owned by the form rather than the menu, so removing an action from a menu
    // does not delete it; ClearLanguageMenu deletes its items explicitly.
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        menu->addAction(action);
        return action;
    };
    cmAbout = addItem(PopupMenu, "cmAbout", QStringLiteral("About"));
    cmOnlineHelp = addItem(PopupMenu, "cmOnlineHelp", QStringLiteral("Online Help"));
    cmLanguageList = new QMenu(QStringLiteral("Languages"), PopupMenu);
    cmLanguageList->setObjectName(QStringLiteral("cmLanguageList"));
    PopupMenu->addMenu(cmLanguageList);
    cmNewLanguage = addItem(cmLanguageList, "cmNewLanguage", QStringLiteral("Add a new language"));
    cmEditLanguage = addItem(cmLanguageList, "cmEditLanguage", QStringLiteral("Edit the language"));
    N0 = addItem(cmLanguageList, "_N0", QString());
    N0->setSeparator(true);
    NClose = addItem(PopupMenu, "_NClose", QString());
    NClose->setSeparator(true);
    cmClose = addItem(PopupMenu, "cmClose", QStringLiteral("Close"));

    vkXPMenu = new TvkXPMenu(this);
    vkXPMenu->setObjectName(QStringLiteral("vkXPMenu"));
    vkXPMenu->BarPicture = QImage(QStringLiteral(":/framework/menubar.png"));

    // Each command handler runs inside vkGuard and receives its own action as sender.
    auto guarded = [this](void (TFrmBaseMain::*handler)(QObject*), QAction* sender) {
        connect(sender, &QAction::triggered, this,
                [this, handler, sender] { vkGuard([&] { (this->*handler)(sender); }); });
    };
    guarded(&TFrmBaseMain::cmAboutClick, cmAbout);
    guarded(&TFrmBaseMain::cmOnlineHelpClick, cmOnlineHelp);
    guarded(&TFrmBaseMain::cmNewLanguageClick, cmNewLanguage);
    guarded(&TFrmBaseMain::cmEditLanguageClick, cmEditLanguage);
    guarded(&TFrmBaseMain::cmCloseClick, cmClose);
    // The menu's items are brought up to date each time just before it opens.
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(PopupMenu); });

    setContextMenuPolicy(Qt::CustomContextMenu);
    // The requested position is relative to the form, so it is mapped to screen coordinates for
    // popup.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu->popup(mapToGlobal(pos)); });

    // The end of the desktop session closes the window like the user would,
    // so that its settings are saved; the session is never held up.
#if QT_CONFIG(sessionmanager)
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { EndSession(); });
#endif
    // Both the session end and the quit signal may arrive; once the window has closed it is no
    // longer visible, so the second call does nothing.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { EndSession(); });
}

void TFrmBaseMain::EndSession() {
    if (isVisible()) {
        close();
    }
}

void TFrmBaseMain::FormCreate(QObject*) {
    // Without both globals there is no list to match against, and the submenu stays with only its
    // fixed items.
    if (!GlobalLanguage || !GlobalContexte) {
        return;
    }
    // The list is loaded before the saved name is looked up, because the lookup searches
    // Languages.
    GlobalLanguage->LoadLanguageList();
    GlobalContexte->RestorePlacement(this);
    GlobalLanguage->ForceReload();
    // The language is kept by its name: a position in the list would pick
    // another language as soon as a language folder is added before it.
    // Settings of earlier versions hold the position; it is taken once and
    // the name written back at close.
    const QString name = GlobalContexte->ReadInitialString(QStringLiteral("Language"));
    // The current index is the fallback when the saved name is not in the list, e.g. a language
    // folder that was removed.
    int index = GlobalLanguage->LanguageIndex;
    if (!name.isEmpty()) {
        // The match ignores case: with Languages {"English", "German"} a saved "german" gives
        // index 1.
        const qsizetype at = GlobalLanguage->Languages.indexOf(name, Qt::CaseInsensitive);
        if (at >= 0) {
            index = static_cast<int>(at);
        }
    } else {
        // An empty name means the key holds no name, so the same key is read as the integer
        // position of earlier settings.
        index = GlobalContexte->ReadInitialInteger(QStringLiteral("Language"), index);
    }
    GlobalLanguage->SetLanguageIndex(index);
    BuildLanguageMenu();
}

void TFrmBaseMain::FormClose(QObject*, TCloseAction&) {
    if (!GlobalLanguage || !GlobalContexte) {
        return;
    }
    // An index outside the list writes "English" instead of an empty name.
    GlobalContexte->WriteInitialString(
        QStringLiteral("Language"),
        GlobalLanguage->Languages.value(GlobalLanguage->LanguageIndex, QStringLiteral("English")));
    GlobalContexte->SavePlacement(this);
}

void TFrmBaseMain::closeEvent(QCloseEvent* event) {
    // The default is caHide; only a FormClose that sets caNone keeps the window open.
    TCloseAction action = caHide;
    vkGuard([&] { FormClose(this, action); });
    if (action == caNone) {
        event->ignore();
        return;
    }
    TvkForm::closeEvent(event);
}

void TFrmBaseMain::showEvent(QShowEvent* event) {
    TvkForm::showEvent(event);
    // FShown makes this happen only on the first show, not on each show after a hide.
    if (!FShown) {
        FShown = true;
        // The restored placement did not know the frame yet.
        QMetaObject::invokeMethod(
            this, [this] { vkKeepOnScreen(this); }, Qt::QueuedConnection);
    }
}

void TFrmBaseMain::BuildLanguageMenu() {
    if (!GlobalLanguage) {
        return;
    }
    // One checkable action is appended per language after the fixed items; nothing is removed
    // first, so a rebuild must call ClearLanguageMenu before it.
    for (const QString& language : GlobalLanguage->Languages) {
        auto* item = new QAction(language, this);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this,
                [this, item] { vkGuard([&] { LanguageItemClick(item); }); });
        cmLanguageList->addAction(item);
    }
}

void TFrmBaseMain::ClearLanguageMenu() {
    const QList<QAction*> items = cmLanguageList->actions();
    // Walks from the end down to the fixed items, so "Add", "Edit" and the separator stay in
    // place.
    for (qsizetype i = items.size() - 1; i >= kFixedLanguageItems; --i) {
        cmLanguageList->removeAction(items[i]);
        delete items[i];
    }
}

QList<QAction*> TFrmBaseMain::LanguageItems() const {
    // Dropping the fixed items makes position i in the result match Languages[i].
    return cmLanguageList->actions().mid(kFixedLanguageItems);
}

void TFrmBaseMain::LanguageItemClick(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    if (!item || !GlobalLanguage) {
        return;
    }
    const qsizetype position = cmLanguageList->actions().indexOf(item);
    // A position of 4 selects language index 1; the fixed items, at positions 0 to 2, select
    // nothing.
    if (position >= kFixedLanguageItems) {
        GlobalLanguage->SetLanguageIndex(static_cast<int>(position) - kFixedLanguageItems);
    }
}

void TFrmBaseMain::PopupMenuPopup(QObject*) {
    if (!GlobalLanguage) {
        return;
    }
    // The help command is hidden whenever the current language has no help file.
    cmOnlineHelp->setVisible(!GlobalLanguage->OnlineHelp().isEmpty());
    const QList<QAction*> items = LanguageItems();
    for (QAction* item : items) {
        item->setChecked(false);
    }
    // value() returns null for an index outside the list, so no item gets a check mark then.
    if (QAction* current = items.value(GlobalLanguage->LanguageIndex)) {
        current->setChecked(true);
    }
}

void TFrmBaseMain::cmAboutClick(QObject*) {
    // The about box is deleted when this handler returns, including when exec throws.
    std::unique_ptr<TfrmBaseAboutBox> about(CreateForm<TfrmBaseAboutBox>());
    about->setWindowTitle(vkString(idxAbout));
    about->cmEdit->setText(vkString(idxEditAboutFile));
    about->exec();
}

void TFrmBaseMain::cmOnlineHelpClick(QObject*) {
    if (GlobalLanguage && !GlobalLanguage->OnlineHelp().isEmpty()) {
        ShellOpenFile(GlobalLanguage->OnlineHelp());
    }
}

void TFrmBaseMain::cmNewLanguageClick(QObject*) {
    // Title and prompt come from the caption list: the prompt is shown as
    // plain text.
    QInputDialog ask(this);
    ask.setWindowTitle(vkString(idxLanguageToAdd));
    ask.setLabelText(vkString(idxName));
    for (QLabel* label : ask.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
    ask.setTextValue(QString());
    // Cancelling the dialog leaves both the language list and the menu unchanged.
    if (ask.exec() != QDialog::Accepted || !GlobalLanguage) {
        return;
    }
    const QString name = ask.textValue();
    // The menu follows the list even when opening the new file fails.
    struct Rebuild {
        TFrmBaseMain* form;
        ~Rebuild() {
            form->ClearLanguageMenu();
            form->BuildLanguageMenu();
        }
    } rebuild{this};
    GlobalLanguage->AddLanguage(name);
}

void TFrmBaseMain::cmEditLanguageClick(QObject*) {
    if (GlobalLanguage) {
        GlobalLanguage->EditLanguage();
    }
}

void TFrmBaseMain::cmCloseClick(QObject*) {
    // Goes through closeEvent like any other close, so FormClose saves the settings.
    close();
}
