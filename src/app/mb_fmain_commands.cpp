// The main window's recording, image and movie commands: they collect file
// names and parameters from the user and call the view.
#include "dsnumbers.h"
#include "mandelbrot_str.h"
#include "mb_fcodec.h"
#include "mb_flargepicture.h"
#include "mb_fmain.h"
#include "mb_recordingfolder.h"
#include "tiledstill.h"
#include "vk_dlgeditmemo.h"
#include "vk_stringlist.h"
#include "vk_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressDialog>

#include <algorithm>
#include <memory>

QString TFrmMandelBrot::RecordingDialogFolder() const {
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
    DSMandel.StoreView();
    try {
        SaveScriptLines(DSMandel.EvalStrings, SaveDialog.FileName);
    } catch (...) {
        // Nothing was saved, so nothing is given up.
        DSMandel.EvalStrings = previous;
        throw;
    }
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
    s.View = FittedView(DSMandel.View(), s.Width, s.Height);
    s.MaxIter = DSMandel.MaxIter();
    s.Compute = DSMandel.ComputeMode;
    s.Palette = DSMandel.Palette();
    s.Smooth = DSMandel.SmoothColouring();
    TTiledStill still(s);
    // Its Cancel button is Qt's own, in Qt's translation.
    QProgressDialog progress(this);
    progress.setLabelText(vkString(idxLargePictureSaving));
    progress.setRange(0, 1000);
    progress.setObjectName(QStringLiteral("_dlgLargePictureProgress"));
    progress.setWindowTitle(vkString(idxLargePicture));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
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
    ForceFolder(QFileInfo(fileName).absolutePath());
    DSMandel.AviFileName = fileName;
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
    const int result = ExecCodecDialog ? ExecCodecDialog(*dialog) : dialog->exec();
    if (result != QDialog::Accepted) {
        return;
    }
    // The dialog lets OK through only with usable values.
    int frameTime = 0;
    double zoomRate = 0;
    if (!TFrmDlgCodec::ReadFrameTime(dialog->edBitRate->text(), frameTime) ||
        !TFrmDlgCodec::ReadZoomRate(dialog->edZoomRate->text(), zoomRate)) {
        return;
    }
    DSMandel.AviFileName = dialog->edFileName->text();
    DSMandel.AviBitrate = frameTime;
    DSMandel.ZoomProgressiveRatio = zoomRate;
    dialog.reset();
    DSMandel.ZoomOutToAvi();
}
