#pragma once

#include "vk_form.h"

class QAction;
class QMenu;
class TvkXPMenu;

// The base main window: a popup menu with the about box, the language menu
// (add, edit and choose a language) and Close; the window's placement and
// the chosen language are kept between runs. When the desktop session ends
// the window closes itself, so its settings are saved. Build it (and every
// window derived from it) with CreateForm.
class TFrmBaseMain : public TvkForm {
    Q_OBJECT
public:
    explicit TFrmBaseMain(QWidget* parent = nullptr);

    // Handlers a derived window replaces and calls.
    virtual void FormCreate(QObject* sender);
    virtual void FormClose(QObject* sender, TCloseAction& action);
    virtual void PopupMenuPopup(QObject* sender);
    virtual void LanguageItemClick(QObject* sender);

    void cmAboutClick(QObject* sender);
    void cmOnlineHelpClick(QObject* sender);
    void cmNewLanguageClick(QObject* sender);
    void cmEditLanguageClick(QObject* sender);
    void cmCloseClick(QObject* sender);

    // The desktop session or the program ends: the window closes as the
    // user would close it, so that its settings are saved.
    void EndSession();

    void BuildLanguageMenu();
    void ClearLanguageMenu();
    // The language items of the submenu, in list order.
    QList<QAction*> LanguageItems() const;

    QMenu* PopupMenu;
    QAction* cmAbout;
    QAction* cmOnlineHelp;
    QMenu* cmLanguageList;
    QAction* cmNewLanguage;
    QAction* cmEditLanguage;
    // The separators "_N0" and "_NClose".
    QAction* N0;
    QAction* NClose;
    QAction* cmClose;
    TvkXPMenu* vkXPMenu;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The first time: the window with its frame is kept on the screen.
    void showEvent(QShowEvent* event) override;

private:
    // The number of fixed items before the languages in cmLanguageList.
    static constexpr int kFixedLanguageItems = 3;
    bool FShown = false;
};
