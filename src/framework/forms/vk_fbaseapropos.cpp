/*
 * Builds the about dialog by hand with fixed positions, then fills it in FormCreate from the
 * application icon, the current language's about file, the context's program name, the build
 * version and the user guide found on disk. resizeEvent keeps the text area and the button bar in
 * step with the window's size. A double-click on the logo and the about text's popup menu open
 * files through the shell. Both handlers run inside vkGuard, so their failures end in the error
 * handler.
 */
#include "vk_fbaseapropos.h"

#include "vk_contexte.h"
#include "vk_error.h"
#include "vk_form.h"
#include "vk_label.h"
#include "vk_language.h"
#include "vk_panelpicture.h"
#include "vk_textfile.h"
#include "vk_tools.h"

#include "mandel_version.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

TfrmBaseAboutBox::TfrmBaseAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmBaseAboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setMinimumWidth(380);
    resize(423, 339);

    _pnAbout = new QWidget(this);
    _pnAbout->setObjectName(QStringLiteral("_pnAbout"));

    ImagePlenwick = new QLabel(_pnAbout);
    ImagePlenwick->setObjectName(QStringLiteral("ImagePlenwick"));
    ImagePlenwick->setGeometry(3, 2, 73, 66);
    ImagePlenwick->setAlignment(Qt::AlignCenter);
    ImagePlenwick->setPixmap(QPixmap(QStringLiteral(":/framework/logo.png")));
    // The dialog filters the logo's events to catch a double-click, since a QLabel has no click
    // signal of its own.
    ImagePlenwick->installEventFilter(this);

    ProgramIcon = new QLabel(_pnAbout);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setAlignment(Qt::AlignCenter);

    ProductName = new TvkLabel(_pnAbout);
    ProductName->setObjectName(QStringLiteral("_ProductName"));
    QFont productFont(QStringLiteral("Tahoma"));
    productFont.setPixelSize(13);
    productFont.setBold(true);
    ProductName->setFont(productFont);
    ProductName->SetOptions(loShadow);
    ProductName->SetShadowX(3);
    ProductName->SetShadowY(3);
    ProductName->move(88, 10);
    ProductName->SetCaption(QStringLiteral("ApplicationName"));

    _lbVersion = new TvkLabel(_pnAbout);
    _lbVersion->setObjectName(QStringLiteral("_lbVersion"));
    _lbVersion->SetAutoSize(false);
    _lbVersion->SetAlignment(taRightJustify);
    _lbVersion->SetCaption(QStringLiteral("Version"));
    // The captions are fixed 78-pixel boxes, right-justified so they end at x = 158, and each
    // value starts at x = 162, four pixels to their right.
    _lbVersion->setGeometry(80, 42, 78, 17);
    _lbNoVersion = new TvkLabel(_pnAbout);
    _lbNoVersion->setObjectName(QStringLiteral("_lbNoVersion"));
    _lbNoVersion->move(162, 42);

    lbMailTo = new TvkLabel(_pnAbout);
    lbMailTo->setObjectName(QStringLiteral("lbMailTo"));
    lbMailTo->SetAutoSize(false);
    lbMailTo->SetAlignment(taRightJustify);
    lbMailTo->SetCaption(QStringLiteral("Mail"));
    lbMailTo->setGeometry(80, 62, 78, 17);
    MailToLink = new TvkLabelLink(_pnAbout);
    MailToLink->setObjectName(QStringLiteral("_LbMailTo"));
    MailToLink->LinkKind = lkMailTo;
    MailToLink->move(162, 62);

    lbHomePage = new TvkLabel(_pnAbout);
    lbHomePage->setObjectName(QStringLiteral("lbHomePage"));
    lbHomePage->SetAutoSize(false);
    lbHomePage->SetAlignment(taRightJustify);
    lbHomePage->SetCaption(QStringLiteral("Home page"));
    lbHomePage->setGeometry(80, 82, 78, 17);
    _lbLink = new TvkLabelLink(_pnAbout);
    _lbLink->setObjectName(QStringLiteral("_lbLink"));
    _lbLink->LinkKind = lkFile;
    _lbLink->move(162, 82);
    // The caption names the guide; the link opens its full path.
    _lbLink->OnExecute = [](QObject*, QString& prefix, QString& link) {
        const QString guide = UserGuideFile();
        if (!guide.isEmpty()) {
            prefix.clear();
            link = QUrl::fromLocalFile(guide).toString();
        }
    };
    for (TvkLabelLink* link : {MailToLink, _lbLink}) {
        QFont linkFont(QStringLiteral("MS Sans Serif"));
        linkFont.setPixelSize(11);
        linkFont.setUnderline(true);
        link->setFont(linkFont);
        link->FontOver = linkFont;
    }

    moAPropos = new QPlainTextEdit(_pnAbout);
    moAPropos->setObjectName(QStringLiteral("moAPropos"));
    moAPropos->setReadOnly(true);
    moAPropos->setFrameShape(QFrame::NoFrame);
    moAPropos->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The custom policy replaces the editor's own context menu with PopupMenu, which is shown at
    // the clicked point below.
    moAPropos->setContextMenuPolicy(Qt::CustomContextMenu);

    pnXP = new TvkPanelPicture(this);
    pnXP->setObjectName(QStringLiteral("pnXP"));
    pnXP->BevelOuter = bvNone;
    pnXP->LoadPicture(QStringLiteral(":/framework/buttonbar.jpg"));
    BtOK = new QPushButton(QStringLiteral("OK"), pnXP);
    BtOK->setObjectName(QStringLiteral("BtOK"));
    BtOK->setDefault(true);
    connect(BtOK, &QPushButton::clicked, this, &QDialog::accept);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    cmEdit = PopupMenu->addAction(QStringLiteral("Edit about file"));
    cmEdit->setObjectName(QStringLiteral("cmEdit"));
    // The edit command runs under vkGuard, so an exception it raises reaches the error handler
    // instead of Qt's event loop.
    connect(cmEdit, &QAction::triggered, this,
            [this] { vkGuard([this] { cmEditClick(cmEdit); }); });
    connect(moAPropos, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu->popup(moAPropos->mapToGlobal(pos)); });

    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // size() is the client size set by resize() above, so the window frame is not counted in
        // the centring.
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    vkRegisterForm(this);
}

TfrmBaseAboutBox::~TfrmBaseAboutBox() {
    vkUnregisterForm(this);
}

// The bottom 40 pixels hold the button bar, and the about text fills from y = 108 down to 4 pixels
// above it. At the designed 423 x 339, the text area is 415 x 187 and OK sits at x = 174.
void TfrmBaseAboutBox::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    _pnAbout->setGeometry(0, 0, w, h - 40);
    ProgramIcon->setGeometry(w - 46, 4, 40, 40);
    moAPropos->setGeometry(4, 108, w - 8, h - 40 - 112);
    pnXP->setGeometry(0, h - 40, w, 40);
    BtOK->setGeometry((w - 75) / 2, 8, 75, 25);
}

bool TfrmBaseAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ImagePlenwick && event->type() == QEvent::MouseButtonDblClick) {
        vkGuard([this] { PlenwickClick(ImagePlenwick); });
        // Returning true consumes the double-click, so the label never receives it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmBaseAboutBox::FormCreate(QObject*) {
    QIcon icon = QApplication::windowIcon();
    // The framework's own icon is used when the application sets none.
    if (icon.isNull()) {
        icon = QIcon(QStringLiteral(":/framework/icon.png"));
    }
    ProgramIcon->setPixmap(icon.pixmap(40, 40));
    if (GlobalLanguage) {
        bool ok = false;
        const QString text = vkReadTextFile(GlobalLanguage->AboutFile(), &ok);
        // When the about file cannot be read, the text area keeps whatever it held.
        if (ok) {
            moAPropos->setPlainText(text);
        }
    }
    ProductName->SetCaption(GlobalContexte ? GlobalContexte->ApplicationName()
                                           : QApplication::applicationName());
    _lbNoVersion->SetCaption(GetVersionText());

    // The mail line is always hidden. The guide label and link show only when a guide file exists,
    // and the link is captioned with the file's bare name.
    lbMailTo->setVisible(false);
    MailToLink->setVisible(false);
    const QString guide = UserGuideFile();
    _lbLink->SetCaption(guide.isEmpty() ? QString() : QFileInfo(guide).fileName());
    lbHomePage->setVisible(!guide.isEmpty());
    _lbLink->setVisible(!guide.isEmpty());
}

QString TfrmBaseAboutBox::GetVersionText() {
    QStringList parts = QStringLiteral(MANDEL_VERSION).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return QString();
    }
    QStringList numbers;
    for (int i = 0; i < 4; ++i) {
        numbers.append(QString::number(parts.value(i).toUInt()));
    }
    return numbers.join(QLatin1Char('.'));
}

QString TfrmBaseAboutBox::UserGuideFile() {
    const QStringList candidates{
        ApplicationFolder() + QStringLiteral("README.md"),
        QDir::cleanPath(ApplicationFolder() + QStringLiteral("../share/doc/mandelbrot/README.md"))};
    // The file beside the program wins over the one in the documentation folder. cleanPath
    // resolves the ".." step.
    for (const QString& file : candidates) {
        if (QFileInfo(file).isFile()) {
            return file;
        }
    }
    return QString();
}

void TfrmBaseAboutBox::cmEditClick(QObject*) {
    if (GlobalLanguage) {
        ShellOpenFile(GlobalLanguage->AboutFileForEdit());
    }
}

void TfrmBaseAboutBox::PlenwickClick(QObject*) {
    const QString guide = UserGuideFile();
    if (!guide.isEmpty()) {
        ShellOpenFile(guide);
    }
}
