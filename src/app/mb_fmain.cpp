// The main window's construction: the view, the toolbar with its read-outs
// and options, the popup menu, the menu bar and the status bar, the
// handlers connected to them, and their texts in the chosen language.
#include "mb_fmain.h"

#include "dspaintbox.h"
#include "mandelbrot_str.h"
#include "mb_fcodecoptions.h"
#include "mb_fmain_internal.h"
#include "mb_fmain_widgets.h"
#include "mb_qttranslation.h"
#include "vk_error.h"
#include "vk_label.h"
#include "vk_language.h"
#include "vk_stringlist.h"
#include "vk_xpmenu.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Shared by the open and save recording dialogs; ";;" separates Qt's filter entries.
const QString kRecordingFilter = QStringLiteral("Mandelbrot file (*.mbf);;*.* (*)");

// Sets a pixel size rather than a point size, so the read-outs keep the same height in pixels on
// any screen.
QFont SmallFont(int pixelSize) {
    QFont font(QStringLiteral("Small Fonts"));
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

// Saved images default to .bmp when the name has no extension; recordings default to .mbf.
TFrmMandelBrot::TFrmMandelBrot(QWidget* parent)
    : TFrmBaseMain(parent),
      SaveImageDialog(TFileDialog::fdSave, QStringLiteral("bmp"),
                      QStringLiteral("*.jpg (*.jpg);;*.bmp (*.bmp);;*.png (*.png);;*.* (*)")),
      OpenDialog(TFileDialog::fdOpen, QStringLiteral("mbf"), kRecordingFilter),
      SaveDialog(TFileDialog::fdSave, QStringLiteral("mbf"), kRecordingFilter) {
    setObjectName(QStringLiteral("FrmMandelBrot"));
    setWindowTitle(QStringLiteral("Mandelbrot"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("mandelbrot"),
                                   QIcon(QStringLiteral(":/framework/icon.png"))));
    // The style is parented to the window so it is deleted with it; setStyle does not take
    // ownership.
    auto* splitterStyle = new TSplitterStyle;
    splitterStyle->setParent(this);
    setStyle(splitterStyle);
    // The view takes the right button (zoom out); the menu belongs to the
    // toolbar.
    setContextMenuPolicy(Qt::NoContextMenu);

    // The view as the form configures it.
    DSMandel.setObjectName(QStringLiteral("DSMandel"));
    // At most 255 iterations at first; the refresh timer redraws the partial picture every 500 ms
    // while it is computed.
    DSMandel.SetMaxIter(255);
    DSMandel.SetThreadPriority(tpNormal);
    DSMandel.SetRefreshInterval(500);
    DSMandel.RefreshMode = rmTimer;
    DSMandel.IncrementMode = imBitmap;
    // Back and Forward show the pictures of the last views at once.
    DSMandel.SetHeldPictures(16);
    DSMandel.AviBitrate = 20;
    DSMandel.ZoomProgressiveRatio = 1.01;
    // The form names a palette that does not exist; the soft 64-colour
    // chromatic one is the closest member.
    DSMandel.SetPalette(psChromatic64_Soft);

    // The paint box draws the DSMandel member and is the central widget; the destructor deletes it
    // before the member goes.
    DSMandelBox = new TDSPaintBox(DSMandel, this);
    DSMandelBox->setObjectName(QStringLiteral("DSMandel"));
    // However large the window, the picture stays within what the view
    // takes.
    DSMandelBox->setMaximumSize(kMaxViewSide, kMaxViewSide);
    setCentralWidget(DSMandelBox);

    // The order matters. The popup's items are inserted before the base window's cmAbout. The menu
    // bar reuses actions the popup creates (cmStart, cmSaveToFile, cmFullScreen, cmScreen).
    // ConnectHandlers needs every widget and action to exist.
    BuildToolbar();
    BuildPopupMenu();
    BuildMenuBar();
    ConnectHandlers();
    // The encoder's options dialog, for the movie dialog's "Configure".
    DSMandel.AviWriter.OnConfigureCompressor = TFrmCodecOptions::Execute;

    // 569 x 487 for the view, the splitter and the toolbar beside it, and
    // the menu bar and the status bar above and below.
    resize(569 + kSplitterWidth + kToolbarWidth, 487 + BarsHeight());
    // The bars' heights as laid out at this width (the menu bar's depends
    // on it).
    ApplyLayout();
    // After the layout, the window's height minus the paint box's height is what the bars really
    // take; adding that to 487 gives the view exactly 487 rows. For example, bars taking 60 pixels
    // make the window 547 high. max(0, …) covers a box taller than the window.
    resize(width(), 487 + std::max(0, height() - DSMandelBox->height()));
    move(256, 147);
}

TFrmMandelBrot::~TFrmMandelBrot() {
    // The flag is raised before anything is torn down. The minibrot search is stopped and the
    // view's signals to this window are cut before the paint box is deleted, so no view signal
    // reaches a window that is half destroyed.
    FDestroying = true;
    StopMinibrotSearch();
    DSMandel.disconnect(this);
    // The paint box shows the view; it goes before the view does.
    delete DSMandelBox;
    DSMandelBox = nullptr;
}

void TFrmMandelBrot::BuildToolbar() {
    _pnDock = new QDockWidget(this);
    _pnDock->setObjectName(QStringLiteral("_pnDock"));
    _pnDock->setWindowTitle(QStringLiteral("Tools"));
    _pnDock->setAllowedAreas(Qt::RightDockWidgetArea);
    _pnDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // A custom policy makes a right click on the dock emit customContextMenuRequested, which
    // ConnectHandlers sends to the popup menu.
    _pnDock->setContextMenuPolicy(Qt::CustomContextMenu);
    _pnDock->installEventFilter(this);

    // The dock holds the toolbar through a scroll area: the toolbar keeps its
    // design height, and a window lower than that still gives the view
    // every height (the screen-size presets).
    _pnToolbarScroll = new QScrollArea(_pnDock);
    _pnToolbarScroll->setObjectName(QStringLiteral("_pnToolbarScroll"));
    _pnToolbarScroll->setFrameShape(QFrame::NoFrame);
    _pnToolbarScroll->setWidgetResizable(true);
    _pnToolbarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The toolbar's height sets no lower limit on the window's: what the
    // view needs is the only one.
    _pnToolbarScroll->setMinimumSize(86, 20);
    _pnToolbarScroll->setContextMenuPolicy(Qt::CustomContextMenu);

    _pnToolbar = new TToolbarPanel(_pnToolbarScroll);
    _pnToolbar->setObjectName(QStringLiteral("_pnToolbar"));
    _pnToolbar->setMinimumWidth(86);
    _pnToolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* column = new QVBoxLayout(_pnToolbar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The column's contents do not impose a minimum size on the panel, so together with the scroll
    // area the toolbar never forces the window taller.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    _lbMandel = new TvkLabel(_pnToolbar);
    _lbMandel->setObjectName(QStringLiteral("_lbMandel"));
    _lbMandel->SetAutoSize(false);
    _lbMandel->SetCaption(QStringLiteral("Mandelbrot"));
    _lbMandel->SetAlignment(taCenter);
    _lbMandel->SetLayout(tlCenter);
    _lbMandel->SetBorderStyle(lbsRaise);
    _lbMandel->SetBorderWidth(1);
    _lbMandel->SetOptions(loShadow);
    _lbMandel->SetShadowX(1);
    _lbMandel->SetShadowY(1);
    _lbMandel->setFixedHeight(14);
    _lbMandel->installEventFilter(this);
    column->addWidget(_lbMandel);

    // One row per read-out: where to store the created label, its object name, its fixed height,
    // its font pixel size, its alignment, its border, and an optional hint. Rows appear in the
    // column from top to bottom in table order.
    struct TReadout {
        TvkLabel** Label;
        const char* Name;
        int Height;
        int FontHeight;
        TAlignment Alignment;
        TvkBorderStyle Border;
        const char* Hint;
    };
    // _lbStatistic has no border and no hint, and is 10 pixels high instead of 12.
    const TReadout readouts[] = {
        {&_lbSize, "_lbSize", 12, 8, taCenter, lbsSunken, "Size"},
        {&_lbXmin, "_lbXmin", 12, 8, taLeftJustify, lbsSunken, "XMin"},
        {&_lbYMin, "_lbYMin", 12, 8, taLeftJustify, lbsSunken, "YMin"},
        {&_lbXMax, "_lbXMax", 12, 8, taLeftJustify, lbsSunken, "XMax"},
        {&_lbYMax, "_lbYMax", 12, 8, taLeftJustify, lbsSunken, "YMax"},
        {&_lbStatistic, "_lbStatistic", 10, 8, taCenter, lbsNone, nullptr},
        {&_lbDuration, "_lbDuration", 12, 9, taCenter, lbsSunken, "Duration"},
        {&_lbNbPoint, "_lbNbPoint", 12, 9, taCenter, lbsSunken, "Total point count"},
        {&_lbDiverge, "_lbDiverge", 12, 9, taCenter, lbsSunken, "Outside of Mandel set"},
        {&_lbGuess, "_lbGuess", 12, 9, taCenter, lbsSunken, "Guess mode"},
        {&_lbDivergeIter, "_lbDivergeIter", 12, 9, taCenter, lbsSunken, "Inside Mandel set"},
        {&_lbDivergeBuf, "_lbDivergeBuf", 12, 9, taCenter, lbsSunken, "Inside Mandel set by loop"},
        {&_lbIterMin, "_lbIterMin", 12, 9, taCenter, lbsSunken, "Min iteration"},
        {&_lbIterMax, "_lbIterMax", 12, 9, taCenter, lbsSunken, "Max iteration"},
        {&_lbIterAverage, "_lbIterAverage", 12, 9, taCenter, lbsSunken, "Average iteration"},
        {&_lbSpeed, "_lbSpeed", 12, 9, taCenter, lbsSunken, "Speed : iter/ms"},
        {&_lbComputeMode, "_lbComputeMode", 12, 9, taCenter, lbsSunken, "Compute mode"},
        {&_lbFrameCount, "_lbFrameCount", 12, 9, taCenter, lbsSunken, "Frame count to border"},
        {&_lbZoomFactor, "_lbZoomFactor", 12, 9, taCenter, lbsSunken, "Zoom factor"},
    };
    for (const TReadout& r : readouts) {
        auto* label = new TvkLabel(_pnToolbar);
        label->setObjectName(QString::fromLatin1(r.Name));
        label->SetAutoSize(false);
        label->SetAlignment(r.Alignment);
        label->SetLayout(tlCenter);
        label->SetBorderStyle(r.Border);
        label->SetBorderWidth(1);
        label->setFont(SmallFont(r.FontHeight));
        label->setFixedHeight(r.Height);
        if (r.Hint) {
            label->setToolTip(QString::fromLatin1(r.Hint));
        }
        column->addWidget(label);
        *r.Label = label;
    }
    // The stretch sits between the read-outs and the bottom panel, so the panel stays at the foot
    // of the column and any spare height goes between them.
    column->addStretch(1);

    // Smooth colouring: on or off, and where its values fall along the
    // palette. In the status bar: the toolbar's column has no room to spare
    // beside the view's first 480 rows.
    auto* smoothRow = new QWidget(this);
    smoothRow->setObjectName(QStringLiteral("_pnSmooth"));
    auto* smoothLayout = new QGridLayout(smoothRow);
    smoothLayout->setContentsMargins(0, 0, 0, 0);
    smoothLayout->setSpacing(2);
    cbSmooth = new QCheckBox(QStringLiteral("Smooth colours"), smoothRow);
    cbSmooth->setObjectName(QStringLiteral("cbSmooth"));
    cbSmooth->setFont(SmallFont(9));
    smoothLayout->addWidget(cbSmooth, 0, 0);
    // With keyboard tracking off, valueChanged fires on Enter, on losing focus or on a step, not
    // on each key typed. Each change re-colours the picture through cbSmoothClick.
    auto number = [smoothRow](const char* name, const char* hint, double lowest, double highest,
                              double step) {
        auto* box = new QDoubleSpinBox(smoothRow);
        box->setObjectName(QString::fromLatin1(name));
        box->setToolTip(QString::fromLatin1(hint));
        box->setFont(SmallFont(9));
        box->setDecimals(2);
        box->setRange(lowest, highest);
        box->setSingleStep(step);
        box->setKeyboardTracking(false);
        return box;
    };
    edPaletteOffset = number("edPaletteOffset", "Palette offset", 0, 1000, 1);
    edPaletteDensity = number("edPaletteDensity", "Palette density", 0.01, 100, 0.1);
    // The range's minimum of 0.01 would otherwise be the starting value, so the neutral density 1
    // is set after the range.
    edPaletteDensity->setValue(1);
    smoothLayout->addWidget(edPaletteOffset, 0, 1);
    smoothLayout->addWidget(edPaletteDensity, 0, 2);
    // Kept so that BuildMenuBar can put this row in the status bar.
    SmoothRow = smoothRow;

    auto* bottom = new TAnchoredPanel(kToolbarWidth, _pnToolbar);
    _pnToolbarBottom = bottom;
    _pnToolbarBottom->setObjectName(QStringLiteral("_pnToolbarBottom"));
    // The controls below are placed at fixed tops. The five combo boxes, 19 high, sit at 20, 39,
    // 58, 77 and 96 and end at 115. The buttons, 18 high, start at 116, 134 and 152. The progress
    // bars sit at 178 and 190. Quit runs from 201 to 218, inside the 219 pixels.
    _pnToolbarBottom->setFixedHeight(219);
    column->addWidget(_pnToolbarBottom);

    edMaxIter = new QLineEdit(bottom);
    edMaxIter->setObjectName(QStringLiteral("edMaxIter"));
    edMaxIter->setToolTip(QStringLiteral("MaxIter"));
    edMaxIter->setFont(SmallFont(9));
    bottom->Place(edMaxIter, 0, 2, 56, 18, true, true);
    cbMaxIterAuto = new QCheckBox(QStringLiteral("Auto"), bottom);
    cbMaxIterAuto->setObjectName(QStringLiteral("cbMaxIterAuto"));
    cbMaxIterAuto->setFont(SmallFont(9));
    bottom->Place(cbMaxIterAuto, 58, 2, 48, 17, false, true);

    // An optional prebuilt box lets the palette list be a TPaletteCombo while getting the same
    // name, hint, font and place as the other combo boxes.
    auto combo = [bottom](const char* name, const char* hint, int top, QComboBox* box = nullptr) {
        box = box ? box : new QComboBox(bottom);
        box->setObjectName(QString::fromLatin1(name));
        box->setToolTip(QString::fromLatin1(hint));
        box->setFont(SmallFont(9));
        box->setEditable(false);
        bottom->Place(box, 0, top, kToolbarWidth, 19, true, true);
        return box;
    };
    cbCompute = combo("cbCompute", "Compute mode", 20);
    cbZoomDirection = combo("cbZoomDirection", "Zoom direction", 39);
    cbZoomFactor = combo("cbZoomFactor", "Zoom factor", 58);
    cbZoom = combo("cbZoom", "Zoom mode", 77);
    cbPalette = combo("cbPalette", "Color palette", 96, new TPaletteCombo(bottom));

    auto button = [bottom](const char* name, const char* caption, int top, int height) {
        auto* b = new QPushButton(QString::fromLatin1(caption), bottom);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(SmallFont(10));
        bottom->Place(b, 0, top, kToolbarWidth, height, true, true);
        return b;
    };
    sbZoom = button("sbZoom", "Zoom", 116, 18);
    _sbStartStop = button("_sbStartStop", "Start", 134, 18);
    btAVI = button("btAVI", "Generate AVI", 152, 18);

    auto progress = [bottom](const char* name, int top) {
        auto* bar = new QProgressBar(bottom);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setFocusPolicy(Qt::NoFocus);
        bottom->Place(bar, 1, top, 108, 11, true, true);
        return bar;
    };
    ProgressBar = progress("ProgressBar", 178);
    ProgressiveBar = progress("ProgressiveBar", 190);
    ProgressiveBar->setRange(0, 1);
    sbQuit = button("sbQuit", "Quit", 201, 17);

    for (QWidget* control :
         {static_cast<QWidget*>(cbMaxIterAuto), static_cast<QWidget*>(cbCompute),
          static_cast<QWidget*>(cbZoomDirection), static_cast<QWidget*>(cbZoomFactor),
          static_cast<QWidget*>(cbZoom), static_cast<QWidget*>(cbPalette),
          static_cast<QWidget*>(sbZoom), static_cast<QWidget*>(_sbStartStop),
          static_cast<QWidget*>(btAVI), static_cast<QWidget*>(sbQuit)}) {
        // These controls' events pass through this window's eventFilter before reaching them.
        control->installEventFilter(this);
    }
    // The tab order differs from the visual order: palette, max iterations, zoom mode, zoom
    // factor, compute mode, direction, start, zoom, quit, Auto, and then AVI.
    setTabOrder(cbPalette, edMaxIter);
    setTabOrder(edMaxIter, cbZoom);
    setTabOrder(cbZoom, cbZoomFactor);
    setTabOrder(cbZoomFactor, cbCompute);
    setTabOrder(cbCompute, cbZoomDirection);
    setTabOrder(cbZoomDirection, _sbStartStop);
    setTabOrder(_sbStartStop, sbZoom);
    setTabOrder(sbZoom, sbQuit);
    setTabOrder(sbQuit, cbMaxIterAuto);
    setTabOrder(cbMaxIterAuto, btAVI);

    // The toolbar is set into the scroll area only after it is filled. The area's widgetResizable
    // setting then stretches it to the area's width.
    _pnToolbarScroll->setWidget(_pnToolbar);
    _pnDock->setWidget(_pnToolbarScroll);
    addDockWidget(Qt::RightDockWidgetArea, _pnDock);
    // The dock starts at kToolbarWidth wide, whatever width its contents suggest.
    resizeDocks({_pnDock}, {kToolbarWidth}, Qt::Horizontal);
}

void TFrmMandelBrot::BuildPopupMenu() {
    // The window's items go before the ones of the base window.
    auto item = [this](const char* name, const QString& caption, QMenu* menu = nullptr) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        if (menu) {
            menu->addAction(action);
        } else {
            PopupMenu->insertAction(cmAbout, action);
        }
        return action;
    };
    auto separator = [&item](const char* name, QMenu* menu = nullptr) {
        QAction* action = item(name, QString(), menu);
        action->setSeparator(true);
        return action;
    };
    cmStart = item("cmStart", QStringLiteral("Start"));
    cmStart->setCheckable(true);
    cmPlayRecording = item("cmPlayRecording", QStringLiteral("Play recording"));
    // Play recording, Save as, N11, Recording, Clear recording and Recording to avi all start
    // hidden.
    cmPlayRecording->setVisible(false);
    N10 = separator("_N10");
    // The Screen submenu also goes before cmAbout, so it lands after N10.
    cmScreen = new QMenu(QStringLiteral("Screen"), PopupMenu);
    cmScreen->setObjectName(QStringLiteral("cmScreen"));
    PopupMenu->insertMenu(cmAbout, cmScreen);
    _cm512x400 = item("_cm512x400", QStringLiteral("512x400"), cmScreen);
    _cm608x480 = item("_cm608x480", QStringLiteral("608x480"), cmScreen);
    _cm640x480 = item("_cm640x480", QStringLiteral("640x480"), cmScreen);
    _cm720x576 = item("_cm720x576", QStringLiteral("720x576"), cmScreen);
    _cm800x600 = item("_cm800x600", QStringLiteral("800x600"), cmScreen);
    N21 = separator("_N21", cmScreen);
    cmFullScreen = item("cmFullScreen", QStringLiteral("Full screen"), cmScreen);
    // Checkable, so the popup can mark the current size and the full-screen state.
    for (QAction* a : {_cm512x400, _cm608x480, _cm640x480, _cm720x576, _cm800x600, cmFullScreen}) {
        a->setCheckable(true);
    }
    cmFloatingToolbar = item("cmFloatingToolbar", QStringLiteral("Floating toolbar"));
    cmFloatingToolbar->setCheckable(true);
    N9 = separator("_N9");
    cmOpenRecording = item("cmOpenRecording", QStringLiteral("Open recording"));
    cmSaveRecording = item("cmSaveRecording", QStringLiteral("Save recording"));
    cmSaveAs = item("cmSaveAs", QStringLiteral("Save as"));
    cmSaveAs->setVisible(false);
    N11 = separator("_N11");
    N11->setVisible(false);
    cmRecording = item("cmRecording", QStringLiteral("Recording"));
    cmRecording->setCheckable(true);
    cmRecording->setVisible(false);
    cmEditRecording = item("cmEditRecording", QStringLiteral("Edit recording"));
    cmClearRecording = item("cmClearRecording", QStringLiteral("Clear recording"));
    cmClearRecording->setVisible(false);
    cmSaveToFile = item("cmSaveToFile", QStringLiteral("Save image"));
    cmSaveLargePicture = item("cmSaveLargePicture", QStringLiteral("Save large picture…"));
    N5 = separator("_N5");
    cmRecordingToAvi = item("cmRecordingToAvi", QStringLiteral("Recording to avi"));
    cmRecordingToAvi->setVisible(false);
    cmZoomOutToAVI = item("cmZoomOutToAVI", QStringLiteral("Zoom out to avi"));
    N1 = separator("_N1");

    // Set after every item exists, so the skin covers the whole popup.
    vkXPMenu->BarCaption = QStringLiteral("M a n d e l b r o t");
    vkXPMenu->SetActive(true);
}

void TFrmMandelBrot::BuildMenuBar() {
    // Built after the popup's skin: the menu bar's menus keep the desktop's
    // look. They share the popup's actions, so a command, its check mark and
    // its shortcut are the same wherever it is chosen.
    auto menu = [this](const char* name, const QString& title) {
        auto* m = new QMenu(title, this);
        m->setObjectName(QString::fromLatin1(name));
        menuBar()->addMenu(m);
        return m;
    };
    // Actions made here exist only in the menu bar and carry their own shortcuts; an empty list
    // leaves an action without one.
    auto item = [this](const char* name, const QString& caption,
                       const QList<QKeySequence>& keys = {}) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        return action;
    };
    // "=" and the keypad + also zoom in, so the command works without Shift where + shares a key
    // with "=".
    cmZoomIn = item("cmZoomIn", QStringLiteral("Zoom in"),
                    {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal),
                     QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)});
    cmZoomOut =
        item("cmZoomOut", QStringLiteral("Zoom out"),
             {QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)});
    cmPanLeft = item("cmPanLeft", QStringLiteral("Move left"), {QKeySequence(Qt::Key_Left)});
    cmPanRight = item("cmPanRight", QStringLiteral("Move right"), {QKeySequence(Qt::Key_Right)});
    cmPanUp = item("cmPanUp", QStringLiteral("Move up"), {QKeySequence(Qt::Key_Up)});
    cmPanDown = item("cmPanDown", QStringLiteral("Move down"), {QKeySequence(Qt::Key_Down)});
    cmHome = item("cmHome", QStringLiteral("Whole set"), {QKeySequence(Qt::Key_Home)});
    cmNearestMinibrot = item("cmNearestMinibrot", QStringLiteral("Zoom to nearest minibrot"),
                             {QKeySequence(Qt::Key_M)});
    // Alt with an arrow key, or the keyboard's dedicated Back and Forward keys.
    cmBack = item("cmBack", QStringLiteral("Back"),
                  {QKeySequence(Qt::AltModifier | Qt::Key_Left), QKeySequence(Qt::Key_Back)});
    cmForward =
        item("cmForward", QStringLiteral("Forward"),
             {QKeySequence(Qt::AltModifier | Qt::Key_Right), QKeySequence(Qt::Key_Forward)});
    cmStop = item("cmStop", QStringLiteral("Stop"), {QKeySequence(Qt::Key_Escape)});
    // Shortcuts on the popup's actions also work from the window, because the menu bar holds the
    // same actions.
    cmStart->setShortcut(QKeySequence(Qt::Key_Space));
    cmSaveToFile->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_S));
    cmFullScreen->setShortcut(QKeySequence(Qt::Key_F11));

    mnFile = menu("mnFile", QStringLiteral("File"));
    mnFile->addActions({cmOpenRecording, cmSaveRecording, cmSaveAs, cmEditRecording,
                        cmClearRecording, cmSaveToFile, cmSaveLargePicture});
    mnFile->addSeparator();
    // cmClose, cmLanguageList, cmAbout and cmOnlineHelp come from the base window.
    mnFile->addAction(cmClose);
    mnView = menu("mnView", QStringLiteral("View"));
    mnView->addActions({cmStart, cmStop});
    mnView->addSeparator();
    mnView->addActions({cmZoomIn, cmZoomOut, cmPanLeft, cmPanRight, cmPanUp, cmPanDown, cmHome,
                        cmNearestMinibrot});
    mnView->addSeparator();
    mnView->addActions({cmBack, cmForward});
    mnView->addSeparator();
    mnView->addMenu(cmScreen);
    mnView->addAction(cmFloatingToolbar);
    mnMovie = menu("mnMovie", QStringLiteral("Movie"));
    mnMovie->addActions({cmZoomOutToAVI, cmRecording, cmPlayRecording, cmRecordingToAvi});
    menuBar()->addMenu(cmLanguageList);
    mnHelp = menu("mnHelp", QStringLiteral("Help"));
    mnHelp->addActions({cmAbout, cmOnlineHelp});

    _lbPointer = new QLabel(this);
    _lbPointer->setObjectName(QStringLiteral("_lbPointer"));
    _lbPointer->setTextFormat(Qt::PlainText);
    _lbPointer->setToolTip(QStringLiteral("Position of the pointer"));
    _lbMagnification = new QLabel(this);
    _lbMagnification->setObjectName(QStringLiteral("_lbMagnification"));
    _lbMagnification->setTextFormat(Qt::PlainText);
    _lbMagnification->setToolTip(QStringLiteral("Magnification"));
    statusBar()->setObjectName(QStringLiteral("_StatusBar"));
    statusBar()->setSizeGripEnabled(false);
    // The pointer read-out takes the spare width on the left. The smoothing row and the
    // magnification stay at the right as permanent widgets.
    statusBar()->addWidget(_lbPointer, 1);
    statusBar()->addPermanentWidget(SmoothRow);
    statusBar()->addPermanentWidget(_lbMagnification);
    // Read-outs that come and go never change the bar's height, which would
    // resize the view and start its picture again.
    _lbPointer->setText(QStringLiteral(" "));
    _lbMagnification->setText(QStringLiteral(" "));
    // The height is measured now, while both labels hold one space, and then fixed.
    statusBar()->setFixedHeight(statusBar()->sizeHint().height());
}

void TFrmMandelBrot::ConnectHandlers() {
    // Every handler runs through the application's error box when it
    // raises; the event loop never sees an exception.
    auto onTriggered = [this](QAction* action, void (TFrmMandelBrot::*handler)(QObject*)) {
        connect(action, &QAction::triggered, this,
                [this, action, handler] { vkGuard([&] { (this->*handler)(action); }); });
    };
    auto onClicked = [this](QPushButton* b, void (TFrmMandelBrot::*handler)(QObject*)) {
        connect(b, &QPushButton::clicked, this,
                [this, b, handler] { vkGuard([&] { (this->*handler)(b); }); });
    };
    auto onCombo = [this](QComboBox* box, void (TFrmMandelBrot::*handler)(QObject*)) {
        // Only the user's choice: a selection made by code runs nothing.
        connect(box, &QComboBox::activated, this,
                [this, box, handler] { vkGuard([&] { (this->*handler)(box); }); });
    };

    // textChanged and toggled also fire when code sets the text or the check, unlike the combo
    // boxes' activated.
    connect(edMaxIter, &QLineEdit::textChanged, this,
            [this] { vkGuard([&] { edMaxIterChange(edMaxIter); }); });
    connect(cbMaxIterAuto, &QCheckBox::toggled, this,
            [this] { vkGuard([&] { cbMaxIterAutoClick(cbMaxIterAuto); }); });
    onCombo(cbCompute, &TFrmMandelBrot::cbComputeChange);
    onCombo(cbZoomDirection, &TFrmMandelBrot::cbZoomDirectionChange);
    onCombo(cbZoomFactor, &TFrmMandelBrot::cbZoomFactorChange);
    onCombo(cbZoom, &TFrmMandelBrot::cbZoomChange);
    onCombo(cbPalette, &TFrmMandelBrot::cbPaletteChange);
    onClicked(sbZoom, &TFrmMandelBrot::sbZoomClick);
    onClicked(_sbStartStop, &TFrmMandelBrot::_sbStartStopClick);
    // Several controls share a handler. Quit uses cmCloseClick. The AVI button uses the
    // zoom-out-to-AVI command. cmStart uses the start/stop button's handler. Save recording and
    // Save as both use cmSaveAsClick.
    onClicked(sbQuit, &TFrmMandelBrot::cmCloseClick);
    onClicked(btAVI, &TFrmMandelBrot::cmZoomOutToAVIClick);

    onTriggered(cmStart, &TFrmMandelBrot::_sbStartStopClick);
    onTriggered(_cm512x400, &TFrmMandelBrot::_cm512x400Click);
    onTriggered(_cm608x480, &TFrmMandelBrot::_cm608x480Click);
    onTriggered(_cm640x480, &TFrmMandelBrot::_cm640x480Click);
    onTriggered(_cm720x576, &TFrmMandelBrot::_cm720x576Click);
    onTriggered(_cm800x600, &TFrmMandelBrot::_cm800x600Click);
    onTriggered(cmFullScreen, &TFrmMandelBrot::cmFullScreenClick);
    onTriggered(cmFloatingToolbar, &TFrmMandelBrot::cmFloatingToolbarClick);
    onTriggered(cmPlayRecording, &TFrmMandelBrot::cmPlayRecordingClick);
    onTriggered(cmOpenRecording, &TFrmMandelBrot::cmOpenRecordingClick);
    onTriggered(cmSaveRecording, &TFrmMandelBrot::cmSaveAsClick);
    onTriggered(cmSaveAs, &TFrmMandelBrot::cmSaveAsClick);
    onTriggered(cmRecording, &TFrmMandelBrot::sbRecordClick);
    onTriggered(cmEditRecording, &TFrmMandelBrot::cmEditRecordingClick);
    onTriggered(cmClearRecording, &TFrmMandelBrot::cmClearRecordingClick);
    onTriggered(cmSaveToFile, &TFrmMandelBrot::cmSaveToFileClick);
    onTriggered(cmSaveLargePicture, &TFrmMandelBrot::cmSaveLargePictureClick);
    connect(cbSmooth, &QCheckBox::toggled, this,
            [this] { vkGuard([&] { cbSmoothClick(cbSmooth); }); });
    // Offset and density both reach cbSmoothClick, with the changed box as the sender.
    for (QDoubleSpinBox* box : {edPaletteOffset, edPaletteDensity}) {
        connect(box, &QDoubleSpinBox::valueChanged, this,
                [this, box] { vkGuard([&] { cbSmoothClick(box); }); });
    }
    onTriggered(cmRecordingToAvi, &TFrmMandelBrot::cmRecordingToAviClick);
    onTriggered(cmZoomOutToAVI, &TFrmMandelBrot::cmZoomOutToAVIClick);
    // Just before the Screen submenu opens, its sizes' check marks are refreshed.
    connect(cmScreen, &QMenu::aboutToShow, this,
            [this] { vkGuard([&] { PopupMenuSizePopup(cmScreen); }); });
    onTriggered(cmZoomIn, &TFrmMandelBrot::cmZoomInClick);
    onTriggered(cmZoomOut, &TFrmMandelBrot::cmZoomOutClick);
    onTriggered(cmHome, &TFrmMandelBrot::cmHomeClick);
    onTriggered(cmNearestMinibrot, &TFrmMandelBrot::cmNearestMinibrotClick);
    onTriggered(cmBack, &TFrmMandelBrot::cmBackClick);
    onTriggered(cmForward, &TFrmMandelBrot::cmForwardClick);
    onTriggered(cmStop, &TFrmMandelBrot::cmStopClick);
    // Unit steps in screen directions, where x grows to the right and y grows downwards; Pan
    // receives -1, 0 or 1 on each axis.
    const std::pair<QAction*, QPoint> pans[] = {
        {cmPanLeft, {-1, 0}}, {cmPanRight, {1, 0}}, {cmPanUp, {0, -1}}, {cmPanDown, {0, 1}}};
    for (const auto& [action, way] : pans) {
        connect(action, &QAction::triggered, this,
                [this, way] { vkGuard([&] { Pan(way.x(), way.y()); }); });
    }
    // The menu bar's menus show the same check marks as the popup.
    for (QMenu* m : {mnFile, mnView, mnMovie, mnHelp, cmLanguageList}) {
        connect(m, &QMenu::aboutToShow, this, [this] { vkGuard([&] { PopupMenuPopup(this); }); });
    }
    // The navigation, pointer and view signals from the paint box below, other than HistoryStep
    // and ViewResized, call their handlers without vkGuard.
    connect(DSMandelBox, &TDSPaintBox::Navigated, this, [this] { NoteView(); });
    connect(DSMandelBox, &TDSPaintBox::HistoryStep, this,
            [this](int step) { vkGuard([&] { StepHistory(step); }); });
    connect(DSMandelBox, &TDSPaintBox::PointerMoved, this,
            [this](const QPoint& at) { ShowPointer(at); });
    // The label is reset to a space rather than emptied, which keeps the status bar's height as
    // measured.
    connect(DSMandelBox, &TDSPaintBox::PointerLeft, this,
            [this] { _lbPointer->setText(QStringLiteral(" ")); });

    // A right click on the toolbar, its scroll area or the dock opens the same popup at the click,
    // mapped from that widget's coordinates.
    auto popupAt = [this](QWidget* w) {
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& pos) { PopupMenu->popup(w->mapToGlobal(pos)); });
    };
    popupAt(_pnToolbar);
    popupAt(_pnToolbarScroll);
    popupAt(_pnDock);
    connect(_pnDock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        // While FChangingDock is set, a floating or docking change does not run _pnToolbarEndDock.
        if (!FChangingDock) {
            vkGuard([&] { _pnToolbarEndDock(_pnToolbar, floating); });
        }
    });

    connect(&DSMandel, &TDSMandel::OnStart, this, [this] { DSMandelStart(&DSMandel); });
    connect(&DSMandel, &TDSMandel::OnStop, this, [this] { DSMandelStop(&DSMandel); });
    connect(&DSMandel, &TDSMandel::OnFinish, this, [this] { DSMandelFinish(&DSMandel); });
    connect(&DSMandel, &TDSMandel::OnChangeZoom, this, [this] { DSMandelChangeZoom(&DSMandel); });
    connect(&DSMandel, &TDSMandel::OnResize, this, [this] { DSMandelResize(); });
    connect(DSMandelBox, &TDSPaintBox::ViewResized, this,
            [this] { vkGuard([&] { DSMandelBoxResize(); }); });
    // Raised on the worker thread, and handled there.
    connect(
        &DSMandel, &TDSMandel::OnPercentChange, this,
        [this](int percent) { DSMandelPercentChange(percent); }, Qt::DirectConnection);
}

// --- window handlers ---

void TFrmMandelBrot::FormCreate(QObject* sender) {
    // Registered before anything else, so vkString has this window's texts for the base setup,
    // FillLists and idxTools below.
    RegisterMandelbrotStrings();
    TFrmBaseMain::FormCreate(sender);
    // On each language change, UpdateCaptions re-applies the texts that are built in code rather
    // than translated with the form.
    OnTranslated = [this](QObject*) { UpdateCaptions(); };
    FillLists();
    _pnDock->setWindowTitle(vkString(idxTools));
    InstallChosenQtTranslation();
}

void TFrmMandelBrot::UpdateCaptions() {
    // The max-iteration box borrows the translated hint of the _lbIterMax read-out.
    edMaxIter->setToolTip(_lbIterMax->toolTip());
    // The caption follows the view's state: Start while idle, Stop otherwise.
    _sbStartStop->setText(vkString(DSMandel.Mode() == mbIdle ? idxStart : idxStop));
    // The docked toolbar shows the title too (its title bar is where it is
    // dragged from), so it follows the language in both states.
    _pnDock->setWindowTitle(vkString(idxTools));
    // The lists keep their item count, so FillLists only renames the items; the selection, the
    // ordinals and the icons stay.
    FillLists();
    ShowMagnification();
    InstallChosenQtTranslation();
}

void TFrmMandelBrot::InstallChosenQtTranslation() {
    // Without a language, Qt's own texts are left untouched.
    if (!GlobalLanguage) {
        return;
    }
    const QString language = GlobalLanguage->LanguageName();
    // A translation shipped with the language itself comes first.
    InstallQtTranslation(
        language, QStringList{GlobalLanguage->LanguagesFolder() + QLatin1Char('/') + language} +
                      QtTranslationFolders());
}

// --- readable lists ---

namespace {

// A small strip of the palette's colours, for its item in the list.
QIcon PaletteStrip(int palette) {
    TColorTable table{};
    // Builds the palette into a zeroed table and spreads its entries from index 1 over the 24
    // columns. With 64 colours, column 0 takes entry 1 and column 23 takes entry 1 + 23·64/24 =
    // 62. A count below 1 is treated as 1, so every column then shows entry 1. Alpha is forced
    // opaque, and the top and bottom rows are black to frame the strip.
    const int count = std::max(1, BuildPalette(palette, table, 1));
    QImage strip(24, 10, QImage::Format_ARGB32);
    for (int x = 0; x < strip.width(); ++x) {
        const QRgb colour = table[1 + x * count / strip.width()] | 0xff000000u;
        for (int y = 0; y < strip.height(); ++y) {
            strip.setPixel(x, y, y == 0 || y == strip.height() - 1 ? qRgb(0, 0, 0) : colour);
        }
    }
    return QIcon(QPixmap::fromImage(strip));
}

void FillList(QComboBox* box, int first, int count) {
    // A list is rebuilt only when its item count differs, which includes the first, empty fill.
    // Otherwise only the texts are rewritten, which keeps the current index, the ordinals and any
    // icons.
    if (box->count() != count) {
        box->clear();
        for (int i = 0; i < count; ++i) {
            // The item carries its ordinal, as the stored settings do.
            box->addItem(vkString(first + i), i);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        box->setItemText(i, vkString(first + i));
    }
}

} // namespace

void TFrmMandelBrot::FillLists() {
    // The counts come from the enums' Qt meta data, so each list holds one item per enum key. The
    // texts are read from consecutive string indexes starting at each list's first name.
    FillList(cbCompute, idxComputeModeNames, QMetaEnum::fromType<TdsComputeMode>().keyCount());
    FillList(cbZoomDirection, idxZoomDirectionNames,
             QMetaEnum::fromType<TdsZoomDirection>().keyCount());
    FillList(cbZoomFactor, idxZoomFactorNames, QMetaEnum::fromType<TdsZoomFactor>().keyCount());
    FillList(cbZoom, idxZoomModeNames, QMetaEnum::fromType<TdsZoomMode>().keyCount());
    const int palettes = QMetaEnum::fromType<TdsPalette>().keyCount();
    // Checked before FillList, which makes the counts equal. Icons are drawn only after a rebuild,
    // because renaming keeps them.
    const bool fresh = cbPalette->count() != palettes;
    FillList(cbPalette, idxPaletteNames, palettes);
    if (fresh) {
        cbPalette->setIconSize(QSize(24, 10));
        for (int i = 0; i < palettes; ++i) {
            cbPalette->setItemIcon(i, PaletteStrip(i));
        }
    }
    // The toolbar is narrow: the whole names show in the open list.
    for (QComboBox* box : {cbCompute, cbZoomDirection, cbZoomFactor, cbZoom, cbPalette}) {
        // The open list is as wide as its widest text plus 24 pixels. Each item's tooltip repeats
        // its text for when the closed box cuts it.
        box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0) + 24);
        for (int i = 0; i < box->count(); ++i) {
            box->setItemData(i, box->itemText(i), Qt::ToolTipRole);
        }
    }
}
