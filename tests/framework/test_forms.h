/*
 * Test fixtures for the framework tests. TFrmTest is a form of named child widgets and menus whose
 * names and texts the translation tests look up, apply and export. TFrmFixed is a dialog that
 * cannot be resized. UrlRecorder takes over the "file" URL scheme of QDesktopServices, so opening
 * a local file only appends its path to a list.
 */
#pragma once

#include "vk_form.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

namespace FrameworkTestEnums {
// Q_NAMESPACE together with Q_ENUM_NS registers TdsComputeMode with the meta-object system, so its
// value names can be read at runtime.
Q_NAMESPACE
enum TdsComputeMode { cmAuto, cmInteger, cmDouble, cmExtended };
Q_ENUM_NS(TdsComputeMode)
} // namespace FrameworkTestEnums

// A small form of named components, the way a form description builds them.
class TFrmTest : public TvkForm {
    Q_OBJECT
public:
    // Every component has the form, or its central widget, as its Qt parent, so all of them are
    // deleted with the form. The object names are the component part of the translation keys.
    explicit TFrmTest(QWidget* parent = nullptr) : TvkForm(parent) {
        auto* central = new QWidget(this);
        central->setObjectName(QStringLiteral("pnClient"));
        setCentralWidget(central);
        btGo = new QPushButton(QStringLiteral("Go"), central);
        btGo->setObjectName(QStringLiteral("btGo"));
        btGo->setToolTip(QStringLiteral("Start computing"));
        lbValue = new QLabel(QStringLiteral("0.5"), central);
        // The leading "_" matters. The translation tests expect this label's Caption to be applied
        // but only its Hint to be exported.
        lbValue->setObjectName(QStringLiteral("_lbValue"));
        lbValue->setToolTip(QStringLiteral("XMin"));
        edName = new QLineEdit(QStringLiteral("typed by the user"), central);
        edName->setObjectName(QStringLiteral("edName"));
        gbOptions = new QGroupBox(QStringLiteral("Options"), central);
        gbOptions->setObjectName(QStringLiteral("gbOptions"));
        // The menu is parented to the form itself and not to the central widget, yet it is still
        // reached by name.
        PopupMenu = new QMenu(this);
        PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
        cmAbout = PopupMenu->addAction(QStringLiteral("About"));
        cmAbout->setObjectName(QStringLiteral("cmAbout"));
        cmLanguageList = new QMenu(QStringLiteral("Languages"), PopupMenu);
        cmLanguageList->setObjectName(QStringLiteral("cmLanguageList"));
        PopupMenu->addMenu(cmLanguageList);
        // This button has an empty object name, and the export test expects no line for it.
        auto* unnamed = new QPushButton(QStringLiteral("Unnamed"), central);
        unnamed->setToolTip(QStringLiteral("no name, never exported"));
    }
    QPushButton* btGo;
    QLabel* lbValue;
    QLineEdit* edName;
    QGroupBox* gbOptions;
    QMenu* PopupMenu;
    QAction* cmAbout;
    QMenu* cmLanguageList;
};

// A dialog with a fixed size: only its position is restored.
class TFrmFixed : public QDialog {
    Q_OBJECT
public:
    // Equal minimum and maximum sizes, so the dialog cannot be resized.
    TFrmFixed() { setFixedSize(322, 207); }
};

// Stands in for the desktop: records what would have been opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // The slot is given by name, so QDesktopServices::openUrl on any file URL calls open() here.
    // The destructor removes the handler so it does not outlive the object.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList opened;
public slots:
    // Stores the local path, not the URL, so tests compare against plain file paths.
    void open(const QUrl& url) { opened.append(url.toLocalFile()); }
};
