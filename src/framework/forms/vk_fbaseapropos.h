#pragma once

#include <QDialog>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class TvkLabel;
class TvkLabelLink;
class TvkPanelPicture;

// The about box: logo, program icon, product name, version, a link to the
// user guide and the about text of the current language (editable through
// its popup menu). Build it with CreateForm.
//
// The program has no mail address to show, so the mail line stays hidden;
// the "Home page" link points at the user guide shipped with the program,
// and is hidden too when no guide can be found.
class TfrmBaseAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBaseAboutBox(QWidget* parent = nullptr);
    ~TfrmBaseAboutBox() override;

    virtual void FormCreate(QObject* sender);
    void cmEditClick(QObject* sender);
    void PlenwickClick(QObject* sender);
    // Four numbers "major.minor.patch.build" from the build's version; empty
    // when the build has none.
    static QString GetVersionText();
    // The user guide beside the program or in the package's documentation
    // folder; empty when there is none.
    static QString UserGuideFile();

    QWidget* _pnAbout;
    QLabel* ImagePlenwick;
    QLabel* ProgramIcon;
    TvkLabel* ProductName; // "_ProductName"
    TvkLabel* _lbVersion;
    TvkLabel* _lbNoVersion;
    TvkLabel* lbMailTo;
    TvkLabelLink* MailToLink; // "_LbMailTo"
    TvkLabel* lbHomePage;
    TvkLabelLink* _lbLink;
    QPlainTextEdit* moAPropos;
    TvkPanelPicture* pnXP;
    QPushButton* BtOK;
    QMenu* PopupMenu;
    QAction* cmEdit;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
