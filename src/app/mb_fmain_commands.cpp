// The main window's commands: the menus, the toolbar's options, moving
// through the plane (zoom, pan, history, the nearest minibrot) and the
// recording, image and movie commands, which collect file names and
// parameters from the user and call the view.
#include "dsnumbers.h"
#include "dsscript.h"
#include "mandelbrot_str.h"
#include "mb_fcodec.h"
#include "mb_flargepicture.h"
#include "mb_fmain.h"
#include "mb_fmain_internal.h"
#include "mb_recordingfolder.h"
#include "tiledstill.h"
#include "vk_contexte.h"
#include "vk_dlgeditmemo.h"
#include "vk_error.h"
#include "vk_label.h"
#include "vk_stringlist.h"
#include "vk_tools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

// How long a message of the status bar stays, in milliseconds.
constexpr int kStatusMessageTime = 5000;

} // namespace

// --- menus ---

void TFrmMandelBrot::PopupMenuPopup(QObject* sender) {
    // The base class prepares the menu first; these three checks are then set from the current
    // state each time the menu opens, so they stay right however that state was changed.
    TFrmBaseMain::PopupMenuPopup(sender);
    cmRecording->setChecked(DSMandel.Recording);
    cmStart->setChecked(DSMandel.Mode() == mbRendering);
    cmFloatingToolbar->setChecked(ToolbarFloating());
}

// Only the left button opens the menu, placed 2 pixels in from the label's top-left corner and
// mapped to screen coordinates.
void TFrmMandelBrot::_lbMandelMouseDown(QObject*, Qt::MouseButton button) {
    if (button == Qt::LeftButton) {
        PopupMenu->popup(_lbMandel->mapToGlobal(QPoint(2, 2)));
    }
}

void TFrmMandelBrot::PopupMenuSizePopup(QObject*) {
    // A preset is checked only when the view's picture has exactly that size, so any other size
    // leaves all five unchecked.
    const std::pair<QAction*, QSize> presets[] = {{_cm512x400, {512, 400}},
                                                  {_cm608x480, {608, 480}},
                                                  {_cm640x480, {640, 480}},
                                                  {_cm720x576, {720, 576}},
                                                  {_cm800x600, {800, 600}}};
    for (const auto& [action, size] : presets) {
        action->setChecked(IsViewSize(size.width(), size.height()));
    }
    cmFullScreen->setChecked(IsFullScreen());
}

void TFrmMandelBrot::_cm512x400Click(QObject*) {
    SetViewSize(512, 400);
}
void TFrmMandelBrot::_cm608x480Click(QObject*) {
    SetViewSize(608, 480);
}
void TFrmMandelBrot::_cm640x480Click(QObject*) {
    SetViewSize(640, 480);
}
void TFrmMandelBrot::_cm720x576Click(QObject*) {
    SetViewSize(720, 576);
}
void TFrmMandelBrot::_cm800x600Click(QObject*) {
    SetViewSize(800, 600);
}

// Full screen is known only by the frameless flag (see IsFullScreen). Leaving it docks nothing
// back, so a toolbar floated on entry stays floating.
void TFrmMandelBrot::cmFullScreenClick(QObject*) {
    if (!IsFullScreen()) {
        if (GlobalContexte) {
            // The placement is saved while the window still has its frame and normal size, so
            // leaving full screen can put it back.
            GlobalContexte->SavePlacement(this);
        }
        setWindowFlag(Qt::FramelessWindowHint, true);
        showMaximized();
        SetFloatingToolbar(true);
    } else {
        setWindowFlag(Qt::FramelessWindowHint, false);
        showNormal();
        if (GlobalContexte) {
            GlobalContexte->RestorePlacement(this);
        }
        // The window came back as a new native window, above its tool
        // window: the floating toolbar goes on top again.
        if (ToolbarFloating()) {
            _pnDock->show();
            _pnDock->raise();
        }
    }
}

void TFrmMandelBrot::cmFloatingToolbarClick(QObject*) {
    ToggleFloatingToolbar();
}

// --- toolbar ---

void TFrmMandelBrot::edMaxIterChange(QObject*) {
    // The guard keeps the flag up until the method returns, even if SetMaxIter throws. Any change
    // that arrives while the flag is up is ignored.
    if (UpdatingMaxIter) {
        return;
    }
    TFlagGuard updating(UpdatingMaxIter);
    bool ok = false;
    // Text that is not a base-10 integer, for example empty or "1e3", falls back to the current
    // MaxIter, which is then set again unchanged.
    int value = edMaxIter->text().toInt(&ok, 10);
    if (!ok) {
        value = DSMandel.MaxIter();
    }
    DSMandel.SetMaxIter(value);
}

void TFrmMandelBrot::cbMaxIterAutoClick(QObject*) {
    DSMandel.MaxIterAuto = cbMaxIterAuto->isChecked();
}

void TFrmMandelBrot::cbComputeChange(QObject*) {
    // The list index is cast straight to the enum, so the list's items must keep the enum's order.
    DSMandel.ComputeMode = static_cast<TdsComputeMode>(cbCompute->currentIndex());
}

void TFrmMandelBrot::cbZoomDirectionChange(QObject*) {
    DSMandel.SetZoomDirection(static_cast<TdsZoomDirection>(cbZoomDirection->currentIndex()));
}

void TFrmMandelBrot::cbZoomFactorChange(QObject*) {
    // SetZoomFactor is passed the list index, not the factor's value.
    DSMandel.SetZoomFactor(cbZoomFactor->currentIndex());
}

void TFrmMandelBrot::cbZoomChange(QObject*) {
    DSMandel.ZoomMode = static_cast<TdsZoomMode>(cbZoom->currentIndex());
}

void TFrmMandelBrot::cbPaletteChange(QObject*) {
    // Any palette change throws away the computed picture and renders it again from the start.
    DSMandel.SetPalette(cbPalette->currentIndex());
    DSMandel.Reset();
    DSMandel.Start();
}

void TFrmMandelBrot::cbSmoothClick(QObject*) {
    // The offset and density are read on each click, whatever the check box's state. Before
    // activation the setting is only stored.
    DSMandel.SetSmoothColouring(
        {cbSmooth->isChecked(), edPaletteOffset->value(), edPaletteDensity->value()});
    if (Activated) {
        DSMandel.Start();
    }
}

void TFrmMandelBrot::sbZoomClick(QObject*) {
    DSMandel.ZoomAtCenter();
    NoteView();
}

void TFrmMandelBrot::_sbStartStopClick(QObject*) {
    // Any mode other than idle counts as running, so the button cancels it.
    if (DSMandel.Mode() == mbIdle) {
        DSMandel.Start();
    } else {
        DSMandel.Cancel();
    }
}

// --- moving through the plane ---

void TFrmMandelBrot::NoteView() {
    // Each new view is visited in the history, and the Back and Forward commands are enabled from
    // the history's state.
    History.Visit(DSMandel.Viewport());
    cmBack->setEnabled(History.CanGoBack());
    cmForward->setEnabled(History.CanGoForward());
}

void TFrmMandelBrot::cmZoomInClick(QObject*) {
    // The direction is set first and the combo box then shows it, so the toolbar matches the
    // command.
    DSMandel.SetZoomDirection(zdIn);
    cbZoomDirection->setCurrentIndex(DSMandel.ZoomDirection);
    DSMandel.ZoomAtCenter();
    NoteView();
}

void TFrmMandelBrot::cmZoomOutClick(QObject*) {
    DSMandel.SetZoomDirection(zdOut);
    cbZoomDirection->setCurrentIndex(DSMandel.ZoomDirection);
    if (DSMandel.ZoomMode == zmNormal) {
        // About the middle pixel on the picture's grid: every new pixel
        // that lands on an old one keeps its count (a quarter of the new
        // picture at a factor of 2).
        const int factor = std::max(1, static_cast<int>(DSMandel.ZoomFactorValue));
        DSMandel.ZoomAbout(DSMandel.ImageWidth / 2, DSMandel.ImageHeight / 2, 1, factor);
        DSMandel.Recompute();
    } else {
        DSMandel.ZoomAtCenter();
    }
    NoteView();
}

// dx and dy are steps of -1, 0 or 1. At 640x480, dx = 1 pans by 80 pixels; at 650 the integer
// division gives 81.
void TFrmMandelBrot::Pan(int dx, int dy) {
    const int w = DSMandel.ImageWidth;
    const int h = DSMandel.ImageHeight;
    // The view moves the way the key points (the picture the other way) by
    // an eighth of the picture in whole pixels: every pixel that stays in
    // sight is kept.
    DSMandel.PanBy(dx * (w / 8), dy * (h / 8));
    DSMandel.Recompute();
    NoteView();
}

void TFrmMandelBrot::cmHomeClick(QObject*) {
    // The home view is sized for the current picture. Capturing it before Recompute treats it like
    // any other view change.
    DSMandel.SetView(HomeView(DSMandel.ImageWidth, DSMandel.ImageHeight));
    DSMandel.CaptureView();
    DSMandel.Recompute();
    NoteView();
}

void TFrmMandelBrot::cmNearestMinibrotClick(QObject*) {
    // Only one search runs at a time, so while one is active the command does nothing.
    if (FMinibrotRun) {
        return;
    }
    auto run = std::make_unique<TMinibrotRun>();
    run->From = DSMandel.View();
    const FloatExp w = run->From.Width().ToFloatExp();
    const FloatExp h = run->From.Height().ToFloatExp();
    // The search radius is derived from the length of the view's diagonal, sqrt(w² + h²).
    const FloatExp radius = Sqrt(w * w + h * h).Scaled(-1);
    // The raw pointer stays valid while FMinibrotRun owns the run. Both end paths wait for the
    // thread before freeing it.
    TMinibrotRun* r = run.get();
    // The thread has copies of all it reads but the flag.
    r->Thread = QThread::create([r, cx = r->From.CenterX(), cy = r->From.CenterY(), radius,
                                 periods = MinibrotMaxPeriod(DSMandel.MaxIter())] {
        // Result and Found are written only by the thread. The window reads them only after
        // waiting for the thread to end.
        r->Result = FindNearestMinibrot(cx, cy, radius, periods, &r->Abort, r->Found);
    });
    // With the window as context, the finished signal, which comes from the search thread, runs
    // the slot on the window's own thread.
    connect(r->Thread, &QThread::finished, this,
            [this] { vkGuard([&] { MinibrotSearchEnded(); }); });
    // Ownership moves before the thread starts, so Stop and MinibrotSearchEnded find the run even
    // if it ends at once.
    FMinibrotRun = std::move(run);
    cmNearestMinibrot->setEnabled(false);
    // The busy cursor is pushed once per search. Each end path pops it exactly once.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    statusBar()->showMessage(vkString(idxMinibrotSearch));
    r->Thread->start();
}

void TFrmMandelBrot::StopMinibrotSearch() {
    if (!FMinibrotRun) {
        return;
    }
    // Disconnecting first, together with the early return in MinibrotSearchEnded once FMinibrotRun
    // is empty, keeps a late finished signal from acting on a run that has already been freed.
    FMinibrotRun->Thread->disconnect(this);
    FMinibrotRun->Abort.Set(true);
    // The thread is deleted only after it has seen the abort flag and left FindNearestMinibrot.
    FMinibrotRun->Thread->wait();
    delete FMinibrotRun->Thread;
    FMinibrotRun.reset();
    QApplication::restoreOverrideCursor();
    // The cursor is restored even while the window is being destroyed, but its widgets are not
    // touched then.
    if (!FDestroying) {
        cmNearestMinibrot->setEnabled(true);
        statusBar()->showMessage(vkString(idxMinibrotStopped), kStatusMessageTime);
    }
}

void TFrmMandelBrot::MinibrotSearchEnded() {
    if (!FMinibrotRun) {
        return;
    }
    // Moving the run into a local empties FMinibrotRun at once and frees the run on every return
    // below.
    const std::unique_ptr<TMinibrotRun> run = std::move(FMinibrotRun);
    run->Thread->wait();
    delete run->Thread;
    QApplication::restoreOverrideCursor();
    cmNearestMinibrot->setEnabled(true);
    // A view the user has left meanwhile is not taken from under them.
    if (run->Result == TMinibrotSearch::Aborted || !(DSMandel.View() == run->From)) {
        statusBar()->showMessage(vkString(idxMinibrotStopped), kStatusMessageTime);
        return;
    }
    if (run->Result == TMinibrotSearch::NotFound) {
        statusBar()->showMessage(vkString(idxMinibrotNotFound), kStatusMessageTime);
        return;
    }
    const TMinibrot& found = run->Found;
    DSMandel.SetViewport(TViewport::Centred(found.X, found.Y,
                                            TBigFloat(1.0).Times(found.ViewWidth()),
                                            DSMandel.ImageWidth, DSMandel.ImageHeight));
    // The iteration limit is only raised, never lowered. A current 1000 with a minibrot needing
    // 5000 becomes 5000, while a minibrot needing 500 leaves it at 1000.
    if (DSMandel.MaxIter() < found.MaxIter()) {
        DSMandel.SetMaxIter(found.MaxIter());
    }
    DSMandel.CaptureView();
    DSMandel.Recompute();
    NoteView();
    statusBar()->showMessage(vkString(idxMinibrotFound).arg(found.Period), kStatusMessageTime);
}

void TFrmMandelBrot::cmStopClick(QObject*) {
    // With a search running, Stop ends only the search; a second press cancels the rendering.
    if (FMinibrotRun) {
        StopMinibrotSearch();
        return;
    }
    DSMandel.Cancel();
}

void TFrmMandelBrot::cmBackClick(QObject*) {
    StepHistory(-1);
}

void TFrmMandelBrot::cmForwardClick(QObject*) {
    StepHistory(1);
}

// A step of -1 goes back and 1 goes forward. When History.Step finds no entry, nothing changes.
void TFrmMandelBrot::StepHistory(int step) {
    TDSView view;
    std::optional<TViewport> viewport;
    if (!History.Step(step, view, &viewport)) {
        return;
    }
    // The very pixels of that visit when the picture has its size still (a
    // held picture of them shows at once); else the view, all in sight.
    if (viewport && viewport->Width() == DSMandel.ImageWidth &&
        viewport->Height() == DSMandel.ImageHeight) {
        DSMandel.SetViewport(*viewport);
    } else {
        DSMandel.SetViewport(TViewport::Showing(view, DSMandel.ImageWidth, DSMandel.ImageHeight));
    }
    // Unlike NoteView, nothing is visited here, so stepping adds no history entries.
    DSMandel.CaptureView();
    DSMandel.Recompute();
    cmBack->setEnabled(History.CanGoBack());
    cmForward->setEnabled(History.CanGoForward());
}

// --- recordings, images and movies ---

void TFrmMandelBrot::OpenRecordingAfterActivation(const QString& fileName) {
    if (Activated) {
        vkGuard([&] { OpenRecordingFile(fileName); });
    } else {
        // Before activation nothing runs; the name is only held.
        FRecordingToOpen = fileName;
    }
}

void TFrmMandelBrot::OpenRecordingFile(const QString& fileName) {
    // Loading comes first, so a load that throws leaves the name, the title and the recording
    // unchanged.
    const QStringList lines = LoadScriptLines(fileName);
    SetRecordingFileName(fileName);
    DSMandel.EvalStrings = lines;
    DSMandel.RunScript();
}

void TFrmMandelBrot::SetRecordingFileName(const QString& fileName) {
    RecordingFileName = fileName;
    if (fileName.isEmpty()) {
        setWindowTitle(QStringLiteral("Mandelbrot"));
    } else {
        // For example, "C:/rec/zoom.txt" gives the title "zoom.txt — Mandelbrot".
        setWindowTitle(QStringLiteral("%1 \u2014 Mandelbrot").arg(QFileInfo(fileName).fileName()));
    }
}

QString TFrmMandelBrot::RecordingDialogFolder() const {
    // The dialogs start in the current recording's folder, or in the forced recording folder when
    // there is no recording yet.
    if (!RecordingFileName.isEmpty()) {
        return QFileInfo(RecordingFileName).absolutePath();
    }
    return ForceRecordingFolder();
}

QString TFrmMandelBrot::ProposedAviFileName() const {
    if (RecordingFileName.isEmpty()) {
        return QDir::toNativeSeparators(
            QDir(RecordingFolder()).filePath(QStringLiteral("Mandelbrot.avi")));
    }
    const QFileInfo info(RecordingFileName);
    // "zoom.txt" gives "zoom.avi", and "zoom" gives "zoom.avi". "a.b.txt" keeps everything before
    // the last dot, giving "a.b.avi".
    const QString name = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return QDir::toNativeSeparators(
        InRecordingFolder(QDir(info.path()).filePath(name + QStringLiteral(".avi"))));
}

void TFrmMandelBrot::cmOpenRecordingClick(QObject*) {
    OpenDialog.FileName = RecordingFileName;
    OpenDialog.InitialDir = RecordingDialogFolder();
    if (!OpenDialog.Execute(this)) {
        return;
    }
    // The chosen name is taken even for a file that does not exist. Nothing is run then, and the
    // current lines stay under the new name.
    SetRecordingFileName(OpenDialog.FileName);
    if (QFileInfo::exists(OpenDialog.FileName)) {
        DSMandel.EvalStrings = LoadScriptLines(OpenDialog.FileName);
        DSMandel.RunScript();
    }
}

void TFrmMandelBrot::cmSaveAsClick(QObject*) {
    SaveDialog.FileName = RecordingFileName;
    SaveDialog.InitialDir = RecordingDialogFolder();
    if (!SaveDialog.Execute(this)) {
        // Captured or edited lines stay: only a save replaces them.
        return;
    }
    const QStringList previous = DSMandel.EvalStrings;
    // StoreView can change EvalStrings, so the lines from before it are kept for the catch.
    DSMandel.StoreView();
    try {
        SaveScriptLines(DSMandel.EvalStrings, SaveDialog.FileName);
    } catch (...) {
        // Nothing was saved, so nothing is given up.
        DSMandel.EvalStrings = previous;
        throw;
    }
    // The title takes the new name only after the save succeeded.
    SetRecordingFileName(SaveDialog.FileName);
}

void TFrmMandelBrot::cmEditRecordingClick(QObject*) {
    EditStrings(DSMandel.EvalStrings, vkString(idxEditRecording));
}

void TFrmMandelBrot::cmPlayRecordingClick(QObject*) {
    DSMandel.PlayScript();
}

void TFrmMandelBrot::cmClearRecordingClick(QObject*) {
    DSMandel.EvalStrings.clear();
}

void TFrmMandelBrot::sbRecordClick(QObject*) {
    DSMandel.SetRecording(!DSMandel.Recording);
}

void TFrmMandelBrot::cmSaveToFileClick(QObject*) {
    // The name is cleared each time, so every image is named afresh, starting in the recording
    // folder.
    SaveImageDialog.FileName.clear();
    SaveImageDialog.InitialDir = ForceRecordingFolder();
    if (!SaveImageDialog.Execute(this)) {
        return;
    }
    // An extension the view cannot write raises its message.
    DSMandel.SaveImage(SaveImageDialog.FileName);
}

void TFrmMandelBrot::cmSaveLargePictureClick(QObject*) {
    TFrmLargePicture dialog(this);
    dialog.InitialDir = ForceRecordingFolder();
    // The dialog starts from the previous accepted values. They are written back only when it is
    // accepted.
    dialog.SetPictureSize(LargePictureWidth, LargePictureHeight);
    dialog.SetSupersample(LargePictureSupersample);
    if (!LargePictureFile.isEmpty()) {
        dialog.SetFileName(LargePictureFile);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    LargePictureWidth = dialog.PictureWidth();
    LargePictureHeight = dialog.PictureHeight();
    LargePictureSupersample = dialog.Supersample();
    LargePictureFile = dialog.FileName();

    // The window's view, its arithmetic and colours, at the chosen size.
    TStillSettings s;
    s.Width = LargePictureWidth;
    s.Height = LargePictureHeight;
    s.Supersample = LargePictureSupersample;
    // The window's view is fitted to the shape of the chosen size.
    s.View = FittedView(DSMandel.View(), s.Width, s.Height);
    s.MaxIter = DSMandel.MaxIter();
    s.Compute = DSMandel.ComputeMode;
    s.Palette = DSMandel.Palette();
    s.Smooth = DSMandel.SmoothColouring();
    TTiledStill still(s);
    // Its Cancel button is Qt's own, in Qt's translation.
    QProgressDialog progress(this);
    progress.setLabelText(vkString(idxLargePictureSaving));
    // Progress runs in tenths of a percent: 3 of 8 tiles done gives 3 * 1000 / 8 = 375. Dividing
    // by max(total, 1) keeps a total of 0 from dividing by zero.
    progress.setRange(0, 1000);
    progress.setObjectName(QStringLiteral("_dlgLargePictureProgress"));
    progress.setWindowTitle(vkString(idxLargePicture));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Reaching 1000 neither hides nor resets the dialog, so wasCanceled keeps its answer until the
    // end.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // The lambdas hold the local dialog by reference. Both it and still live until this method
    // returns, after WritePng.
    still.CancelRequested = [&progress] { return progress.wasCanceled(); };
    connect(&still, &TTiledStill::Progress, &progress, [&progress](qint64 done, qint64 total) {
        progress.setValue(static_cast<int>(done * 1000 / std::max<qint64>(total, 1)));
    });
    progress.show();
    // The file is written through a temporary one: cancelled or failed, an
    // earlier picture of that name stays as it was.
    still.WritePng(LargePictureFile);
}

void TFrmMandelBrot::cmRecordingToAviClick(QObject*) {
    const QString fileName = ProposedAviFileName();
    // The movie's folder is created before the view writes into it.
    ForceFolder(QFileInfo(fileName).absolutePath());
    DSMandel.AviFileName = fileName;
    // This command always sets 20, replacing any value left by the codec dialog.
    DSMandel.AviBitrate = 20;
    DSMandel.RecordingToAvi();
}

void TFrmMandelBrot::cmZoomOutToAVIClick(QObject*) {
    std::unique_ptr<TFrmDlgCodec> dialog(CreateForm<TFrmDlgCodec>(this));
    dialog->Writer = &DSMandel.AviWriter;
    // The encoders are listed and checked for the movie's own frames.
    dialog->MovieSize = QSize(DSMandel.ImageWidth, DSMandel.ImageHeight);
    dialog->edFileName->setText(ProposedAviFileName());
    dialog->edBitRate->setText(QString::number(DSMandel.AviBitrate));
    dialog->edZoomRate->setText(FormatGeneral(DSMandel.ZoomProgressiveRatio, 15));
    // When ExecCodecDialog is set, it runs the dialog in place of exec.
    const int result = ExecCodecDialog ? ExecCodecDialog(*dialog) : dialog->exec();
    if (result != QDialog::Accepted) {
        return;
    }
    // The dialog lets OK through only with usable values.
    int frameTime = 0;
    double zoomRate = 0;
    // On a value that does not parse, the method returns before any of the view's settings change.
    if (!TFrmDlgCodec::ReadFrameTime(dialog->edBitRate->text(), frameTime) ||
        !TFrmDlgCodec::ReadZoomRate(dialog->edZoomRate->text(), zoomRate)) {
        return;
    }
    DSMandel.AviFileName = dialog->edFileName->text();
    DSMandel.AviBitrate = frameTime;
    DSMandel.ZoomProgressiveRatio = zoomRate;
    // The dialog is freed before the movie is made.
    dialog.reset();
    DSMandel.ZoomOutToAvi();
}
