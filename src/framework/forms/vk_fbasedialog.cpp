/*
 * Supplies the base for fixed-size dialogs that have OK and Cancel on a picture bar. The
 * constructor builds the controls, and FormCreate restores the saved placement and translates the
 * form. done runs FormClose first, so placement is saved and the close can be vetoed. showEvent
 * centres the dialog over its anchor window while keeping it on screen.
 */
#include "vk_fbasedialog.h"

#include "vk_contexte.h"
#include "vk_language.h"
#include "vk_panelpicture.h"

#include <QApplication>
#include <QFrame>
#include <QMainWindow>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

TFrmBaseDialog::TFrmBaseDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("FrmBaseDialog"));
    setWindowTitle(QStringLiteral("FrmBaseDialog"));

    Bevel = new QFrame(this);
    Bevel->setObjectName(QStringLiteral("Bevel"));
    Bevel->setFrameShape(QFrame::HLine);
    Bevel->setFrameShadow(QFrame::Sunken);

    pnXP = new TvkPanelPicture(this);
    pnXP->setObjectName(QStringLiteral("pnXP"));
    pnXP->BevelOuter = bvNone;
    pnXP->SetAlignmentVert(tvaTopJustify);
    pnXP->LoadPicture(QStringLiteral(":/framework/buttonbar.jpg"));

    BtOK = new QPushButton(QStringLiteral("OK"), pnXP);
    BtOK->setObjectName(QStringLiteral("BtOK"));
    BtOK->setDefault(true);
    connect(BtOK, &QPushButton::clicked, this, &QDialog::accept);
    BtCancel = new QPushButton(QStringLiteral("Cancel"), pnXP);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(322, 207);
    vkRegisterForm(this);
}

TFrmBaseDialog::~TFrmBaseDialog() {
    vkUnregisterForm(this);
}

void TFrmBaseDialog::FormCreate(QObject*) {
    if (GlobalContexte) {
        GlobalContexte->RestorePlacement(this);
    }
    if (GlobalLanguage) {
        GlobalLanguage->TranslateForm(this);
    }
}

void TFrmBaseDialog::FormClose(QObject*, TCloseAction&) {
    if (GlobalContexte) {
        GlobalContexte->SavePlacement(this);
    }
}

void TFrmBaseDialog::done(int result) {
    TCloseAction action = caHide;
    FormClose(this, action);
    // FormClose may set action to caNone, which keeps the dialog open. Any other value lets it
    // close.
    if (action != caNone) {
        QDialog::done(result);
    }
}

// The designed anchors: the bar along the bottom, the bevel above it, OK
// held to the left and Cancel to the right.
void TFrmBaseDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    pnXP->setGeometry(0, h - 40, w, 40);
    // The sunken line sits in the 5 pixels just above the 40-pixel bar.
    Bevel->setGeometry(0, h - 45, w + 1, 5);
    BtOK->setGeometry(39, 9, 75, 25);
    // Cancel's right edge stays 44 pixels from the dialog's right edge. At the designed width of
    // 322, Cancel starts at x = 203.
    BtCancel->setGeometry(w - 119, 9, 75, 25);
}

// Prefers the parent's window, then the active window unless it is the dialog or contains it, then
// the first visible main window. Returns null when none fits.
QWidget* vkDialogAnchor(const QWidget* dialog) {
    if (dialog->parentWidget()) {
        return dialog->parentWidget()->window();
    }
    QWidget* active = QApplication::activeWindow();
    if (active && active != dialog && !active->isAncestorOf(dialog)) {
        return active;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != dialog && w->isVisible() && qobject_cast<QMainWindow*>(w)) {
            return w;
        }
    }
    return nullptr;
}

void TFrmBaseDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const QWidget* anchor = vkDialogAnchor(this);
    if (!anchor || !anchor->isVisible()) {
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(anchor->frameGeometry().center());
    // Never off the screen the window is on.
    if (const QScreen* where = anchor->screen()) {
        const QRect room = where->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), room.left(),
                                  std::max(room.left(), room.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), room.top(),
                                 std::max(room.top(), room.bottom() - frame.height() + 1)));
    }
    move(frame.topLeft());
}
