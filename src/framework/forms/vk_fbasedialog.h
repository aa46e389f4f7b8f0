#pragma once

#include "vk_form.h"

#include <QDialog>

class QFrame;
class QPushButton;
class TvkPanelPicture;

// The base dialog: an OK/Cancel button bar over a picture at the bottom, a
// fixed size, its position kept between runs and its texts translated when
// it is created (it was not open when the language was applied). A derived
// dialog puts its controls above the bevel. Build it with CreateForm.
class TFrmBaseDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFrmBaseDialog(QWidget* parent = nullptr);
    ~TFrmBaseDialog() override;

    virtual void FormCreate(QObject* sender);
    virtual void FormClose(QObject* sender, TCloseAction& action);

    QFrame* Bevel;
    TvkPanelPicture* pnXP;
    QPushButton* BtOK;
    QPushButton* BtCancel;

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Opens centred on the window it serves (its parent's window, else the
    // program's main window), wherever it was last time.
    void showEvent(QShowEvent* event) override;
};

// The window a dialog without a parent opens over: the active window, else
// the first visible main window; null when there is none.
QWidget* vkDialogAnchor(const QWidget* dialog);
