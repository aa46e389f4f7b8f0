#pragma once

#include "dsmandel.h"
#include "mb_filedialog.h"
#include "mb_history.h"
#include "vk_fbasemain.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QLabel;
class QDoubleSpinBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class TDSPaintBox;
class TFrmDlgCodec;
class TvkContexte;
class TvkLabel;

// A search for the nearest minibrot, running.
struct TMinibrotRun;

// The explorer's main window: the view fills the client area; on the right,
// behind the splitter, the toolbar with the read-outs at its top and the
// option controls at its bottom. The toolbar docks (the main window's right
// dock area stands for the dock panel) or floats in its own tool window; in a
// window lower than the toolbar it scrolls, so that the view can take any
// height.
//
// Every change of the view's size, whatever causes it (the window, the
// splitter, the toolbar docking, floating or opening a docking gap), gives
// the view that size and computes the picture again.
//
// Its parts, one source file each: construction (mb_fmain.cpp), layout and
// docking (mb_fmain_layout.cpp), what it keeps between runs
// (mb_fmain_settings.cpp), the read-outs (mb_fmain_readouts.cpp) and the
// commands (mb_fmain_commands.cpp).
class TFrmMandelBrot : public TFrmBaseMain {
    Q_OBJECT
public:
    explicit TFrmMandelBrot(QWidget* parent = nullptr);
    ~TFrmMandelBrot() override;

    // --- the base window's handlers ---
    void FormCreate(QObject* sender) override;
    void FormClose(QObject* sender, TCloseAction& action) override;
    void PopupMenuPopup(QObject* sender) override;
    // The first activation restores what the last run kept and starts the
    // first picture; a later one changes nothing.
    void FormActivate(QObject* sender);

    // --- what the program and the tests ask of the window ---
    // Opens a recording as "Open recording" does, but only once the first
    // activation has restored the settings, which would otherwise replace
    // its name and view; at once when that has happened. For a recording
    // named on the command line.
    void OpenRecordingAfterActivation(const QString& fileName);
    void SetRecordingFileName(const QString& fileName);
    // The screen-size presets: the view takes exactly that size, or an
    // error message says why it cannot (the screen is too small).
    void SetViewSize(int width, int height);
    // The largest view that the window's screen has room for, with the
    // window's frame and the toolbar as it is now.
    QSize LargestViewSize() const;
    bool IsViewSize(int width, int height) const;
    void SetFloatingToolbar(bool floating);
    bool ToolbarFloating() const;
    // Borderless and maximized.
    bool IsFullScreen() const;
    // The user reached the view now shown: it joins the history.
    void NoteView();
    // The user chose an item of a toolbar list.
    void cbComputeChange(QObject* sender);
    void cbZoomDirectionChange(QObject* sender);
    void cbZoomFactorChange(QObject* sender);
    void cbZoomChange(QObject* sender);
    void cbPaletteChange(QObject* sender);
    // The "Screen" menu opens: its check marks.
    void PopupMenuSizePopup(QObject* sender);

    // --- texts of the read-outs ---
    // The plane point of pixel (x, y) as text, with as many digits as tell
    // neighbouring pixels apart.
    static QString PointText(const TDSView& view, int width, int height, int x, int y);
    // How many times the view is enlarged against the whole set at start,
    // in a width x height picture, as text.
    static QString MagnificationText(const TDSView& view, int width, int height);
    // The frame-count read-out and its hint for n frames, a movie that
    // shows each frame frameTime milliseconds (AviBitrate), and an
    // estimated computing time of seconds.
    static QString FrameCountText(int32_t frames, int frameTime, int64_t seconds);
    static QString FrameCountHint(int32_t frames, int frameTime, int64_t seconds);
    // How long frames pictures of frameTime milliseconds play: seconds with
    // two decimals in the user's format below a minute ("1.42 s"), minutes
    // and seconds from a minute on ("6:40"); empty without a frame time.
    static QString MovieLengthText(int64_t frames, int frameTime);
    // "count (percent%)" with two decimals in the user's format.
    static QString ShareText(int32_t count, double percent);
    // Seconds, a colon and the milliseconds on four digits.
    static QString ImageDurationText(int64_t milliseconds);

    // The first activation has restored the settings.
    bool Activated = false;
    // The recording the dialogs start from: the one opened or saved last,
    // kept between runs.
    QString RecordingFileName;
    TFileDialog SaveImageDialog;
    // Shows the movie dialog modally (exec unless replaced, for tests) and
    // returns its result.
    std::function<int(TFrmDlgCodec& dialog)> ExecCodecDialog;

    // The view; its on-screen part is the paint box in the client area.
    TDSMandel DSMandel;

    // --- the named components, which the language files name ---
    TDSPaintBox* DSMandelBox;

    QDockWidget* _pnDock;
    // Holds the toolbar in the dock; scrolls it when the window is lower.
    QScrollArea* _pnToolbarScroll;
    QWidget* _pnToolbar;
    QWidget* _pnToolbarBottom;

    TvkLabel* _lbMandel;
    TvkLabel* _lbSize;
    TvkLabel* _lbXmin;
    TvkLabel* _lbYMin;
    TvkLabel* _lbXMax;
    TvkLabel* _lbYMax;
    TvkLabel* _lbStatistic;
    TvkLabel* _lbDuration;
    TvkLabel* _lbNbPoint;
    TvkLabel* _lbDiverge;
    TvkLabel* _lbGuess;
    TvkLabel* _lbDivergeIter;
    TvkLabel* _lbDivergeBuf;
    TvkLabel* _lbIterMin;
    TvkLabel* _lbIterMax;
    TvkLabel* _lbIterAverage;
    TvkLabel* _lbSpeed;
    TvkLabel* _lbComputeMode;
    TvkLabel* _lbFrameCount;
    TvkLabel* _lbZoomFactor;

    QLineEdit* edMaxIter;
    QCheckBox* cbMaxIterAuto;
    QWidget* SmoothRow = nullptr;
    QCheckBox* cbSmooth;
    QDoubleSpinBox* edPaletteOffset;
    QDoubleSpinBox* edPaletteDensity;
    QComboBox* cbCompute;
    QComboBox* cbZoomDirection;
    QComboBox* cbZoomFactor;
    QComboBox* cbZoom;
    QComboBox* cbPalette;
    QPushButton* sbZoom;
    QPushButton* _sbStartStop;
    QPushButton* btAVI;
    QProgressBar* ProgressBar;
    QProgressBar* ProgressiveBar;
    QPushButton* sbQuit;

    // The separators keep the object names "_N10", "_N21"... of the caption
    // lists.
    QAction* cmStart;
    QAction* cmPlayRecording;
    QAction* N10;
    QMenu* cmScreen;
    QAction* _cm512x400;
    QAction* _cm608x480;
    QAction* _cm640x480;
    QAction* _cm720x576;
    QAction* _cm800x600;
    QAction* N21;
    QAction* cmFullScreen;
    QAction* cmFloatingToolbar;
    QAction* N9;
    QAction* cmOpenRecording;
    QAction* cmSaveRecording;
    QAction* cmSaveAs;
    QAction* N11;
    QAction* cmRecording;
    QAction* cmEditRecording;
    QAction* cmClearRecording;
    QAction* cmSaveToFile;
    QAction* cmSaveLargePicture;
    QAction* N5;
    QAction* cmRecordingToAvi;
    QAction* cmZoomOutToAVI;
    QAction* N1;

    // The menu bar: the popup menu's commands, and the navigation ones.
    QMenu* mnFile;
    QMenu* mnView;
    QMenu* mnMovie;
    QMenu* mnHelp;
    QAction* cmZoomIn;
    QAction* cmZoomOut;
    QAction* cmPanLeft;
    QAction* cmPanRight;
    QAction* cmPanUp;
    QAction* cmPanDown;
    QAction* cmHome;
    QAction* cmNearestMinibrot;
    QAction* cmBack;
    QAction* cmForward;
    QAction* cmStop;
    // Read-outs of the status bar.
    QLabel* _lbPointer;
    QLabel* _lbMagnification;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- construction (mb_fmain.cpp) ---
    void BuildToolbar();
    void BuildPopupMenu();
    void BuildMenuBar();
    void ConnectHandlers();
    void UpdateCaptions();
    // Fills the toolbar's lists with the translated names (the position of
    // an item stays its ordinal); on a later call only the texts change.
    void FillLists();
    // Qt's own texts (file dialogs, Cancel) in the chosen language when a
    // translation of them is installed.
    void InstallChosenQtTranslation();

    // --- layout and docking (mb_fmain_layout.cpp) ---
    void FormResize(QObject* sender);
    // Resizes the window so that the view gets width x height.
    void ResizeForView(int width, int height);
    // The height the menu bar and the status bar take from the window.
    int BarsHeight() const;
    // Lays the window out now, so the view takes its new size before the
    // caller restarts it.
    void ApplyLayout();
    // A "Screen" line of a recording gave the view a size of its own: the
    // window follows, as the screen-size presets do, as far as the screen
    // allows.
    void DSMandelResize();
    // The paint box gave the view a new size: the picture is computed again.
    void DSMandelBoxResize();
    void ToggleFloatingToolbar();
    void DockToolbar(QWidget* host);
    void FloatingToolbarClose(QObject* sender);
    // The user floated or docked the toolbar (dragging it, or its title
    // bar's button): floating tells where it ended.
    void _pnToolbarEndDock(QObject* sender, bool floating);
    // The floating tool window's caption, close handling and size limits.
    void PrepareToolWindow();
    // Fits the floating tool window, frame included, to the screens.
    void KeepToolWindowOnScreen();
    // The width of the toolbar panel as the user sees it.
    int ToolbarPanelWidth() const;
    // The toolbar as it was at the last close: its docked width, within
    // what leaves the view its place, and floating where its tool window
    // was.
    void RestoreToolbarWidth(int width);
    void RestoreFloatingToolbar(bool floating);

    // --- what the window keeps between runs (mb_fmain_settings.cpp) ---
    // What the window keeps in the store, in the order of the load.
    struct TStoredOption;
    static const std::vector<TStoredOption>& StoredOptions();
    void LoadOptions(TvkContexte& store);
    void SaveOptions(TvkContexte& store) const;

    // --- read-outs (mb_fmain_readouts.cpp) ---
    void DSMandelChangeZoom(QObject* sender);
    void DSMandelStart(QObject* sender);
    void DSMandelStop(QObject* sender);
    // Runs on the worker thread: only hands the value to the progress bar.
    void DSMandelPercentChange(int percent);
    void DSMandelFinish(QObject* sender);
    void ShowViewInfo();
    // The point of the plane under the pointer, with the digits the view
    // needs; empty text when the pointer is not over the picture.
    void ShowPointer(const QPoint& at);
    void ShowMagnification();

    // --- commands (mb_fmain_commands.cpp) ---
    void _lbMandelMouseDown(QObject* sender, Qt::MouseButton button);
    void _cm512x400Click(QObject* sender);
    void _cm608x480Click(QObject* sender);
    void _cm640x480Click(QObject* sender);
    void _cm720x576Click(QObject* sender);
    void _cm800x600Click(QObject* sender);
    void cmFullScreenClick(QObject* sender);
    void cmFloatingToolbarClick(QObject* sender);
    void edMaxIterChange(QObject* sender);
    void cbMaxIterAutoClick(QObject* sender);
    // The smooth colouring controls changed: the picture is computed anew.
    void cbSmoothClick(QObject* sender);
    void sbZoomClick(QObject* sender);
    void _sbStartStopClick(QObject* sender);
    // Zoom in or out one step at the centre, as the Zoom button does.
    void cmZoomInClick(QObject* sender);
    void cmZoomOutClick(QObject* sender);
    // Moves the view by an eighth of its size; dx, dy in -1, 0, 1.
    void Pan(int dx, int dy);
    // The whole set, as at start.
    void cmHomeClick(QObject* sender);
    // Looks for the nearest minibrot in the background and then shows it,
    // raising MaxIter where it is too low to show it; Esc stops the search.
    void cmNearestMinibrotClick(QObject* sender);
    // The search for the nearest minibrot has ended: its view, if it found
    // one and the view is still the one it started from.
    void MinibrotSearchEnded();
    // Stops a running search and waits for its thread.
    void StopMinibrotSearch();
    // The user's stop (Esc).
    void cmStopClick(QObject* sender);
    void cmBackClick(QObject* sender);
    void cmForwardClick(QObject* sender);
    // Shows the view `step` entries away in the history (-1 back).
    void StepHistory(int step);
    void cmOpenRecordingClick(QObject* sender);
    void cmSaveAsClick(QObject* sender);
    void cmEditRecordingClick(QObject* sender);
    void cmPlayRecordingClick(QObject* sender);
    void cmClearRecordingClick(QObject* sender);
    void sbRecordClick(QObject* sender);
    void cmSaveToFileClick(QObject* sender);
    void cmSaveLargePictureClick(QObject* sender);
    void cmRecordingToAviClick(QObject* sender);
    void cmZoomOutToAVIClick(QObject* sender);
    // The movie name proposed for the current recording file: its name with
    // ".avi", or "Mandelbrot.avi" in the recording folder without one.
    QString ProposedAviFileName() const;
    // The folder the recording dialogs open in.
    QString RecordingDialogFolder() const;
    // Loads and runs a recording; a file that cannot be read changes
    // nothing.
    void OpenRecordingFile(const QString& fileName);

    TFileDialog OpenDialog;
    TFileDialog SaveDialog;
    TViewHistory History;
    std::unique_ptr<TMinibrotRun> FMinibrotRun;
    // The last choices of "Save large picture…" in this session.
    int LargePictureWidth = 3840;
    int LargePictureHeight = 2160;
    int LargePictureSupersample = 1;
    QString LargePictureFile;
    // Set while MaxIter and its edit are being brought together, so that
    // neither change runs the other's handler again.
    bool UpdatingMaxIter = false;
    bool FDestroying = false;
    // Set while code, not the user, floats or docks the toolbar.
    bool FChangingDock = false;
    bool FFirstShow = true;
    QString FRecordingToOpen;
};
