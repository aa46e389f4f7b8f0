/*
 * The dialog that sets up the movie writer. It shows the compressors offered by Writer, the chosen
 * one's name and description, and a quality slider. It also holds the file name, the frame time in
 * milliseconds (entered in edBitRate) and the zoom rate. Each showing rebuilds the list for the
 * current MovieSize and frame time, and selects the writer's compressor without firing the list's
 * handler. A choice by the user goes straight to Writer->SelectCompressor. OK checks the frame
 * time, the zoom rate, the movie through CheckMovie, the file name and overwriting, in that order.
 * Only when all of them pass does it accept.
 */
#include "mb_fcodec.h"

#include "aviwriter_2.h"
#include "dstypes.h"
#include "mandelbrot_str.h"
#include "mb_recordingfolder.h"
#include "vk_error.h"
#include "vk_stringlist.h"
#include "vk_tools.h"
#include "vk_widgettools.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Frame times from 1 to 2000 ms, both ends included, are accepted.
constexpr int kMinFrameTime = 1;
constexpr int kMaxFrameTime = 2000;

// A label before a control: it ends a few pixels left of it (at rightEdge),
// so a longer text, in a translation or a larger font, grows to the left
// instead of hiding under the control.
QLabel* MakeLabel(const char* name, const char* text, QWidget* parent, int x, int y,
                  int rightEdge) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Kept so that FormActivate can put the label back against the same edge after the text has
    // been translated.
    label->setProperty("vkRightEdge", rightEdge);
    label->adjustSize();
    // "Quality" has x 13 and right edge 53. A label up to 40 wide stays at 13; one 50 wide moves
    // to 3 and ends at 53.
    label->move(std::min(x, rightEdge - label->width()), y);
    return label;
}

} // namespace

TFrmDlgCodec::TFrmDlgCodec(QWidget* parent)
    : TFrmBaseDialog(parent), SaveDialogAvi(TFileDialog::fdSave, QStringLiteral("avi"),
                                            QStringLiteral("Avi (*.avi);;*.* (*)")),
      Confirm(ConfirmBox) {
    setObjectName(QStringLiteral("FrmDlgCodec"));
    setWindowTitle(QStringLiteral("AVI Parameters"));
    // The size is fixed and every control below has a hard-coded position.
    setFixedSize(351, 370);

    gbCodec = new QGroupBox(QStringLiteral("Codec parameters"), this);
    gbCodec->setObjectName(QStringLiteral("gbCodec"));
    gbCodec->setGeometry(8, 8, 337, 193);

    lbCodec = new QListWidget(gbCodec);
    lbCodec->setObjectName(QStringLiteral("lbCodec"));
    lbCodec->setGeometry(8, 16, 145, 145);

    gbCodecInfos = new QGroupBox(QStringLiteral("Codec infos"), gbCodec);
    gbCodecInfos->setObjectName(QStringLiteral("gbCodecInfos"));
    gbCodecInfos->setGeometry(160, 12, 150, 119);
    _lbName = new QLabel(gbCodecInfos);
    _lbName->setObjectName(QStringLiteral("_lbName"));
    _lbName->setGeometry(8, 16, 137, 16);
    // The encoder's name and description come from FFmpeg: shown as written.
    _lbName->setTextFormat(Qt::PlainText);
    _lbDesc = new QLabel(gbCodecInfos);
    _lbDesc->setObjectName(QStringLiteral("_lbDesc"));
    _lbDesc->setTextFormat(Qt::PlainText);
    _lbDesc->setGeometry(8, 32, 137, 73);
    _lbDesc->setWordWrap(true);
    _lbDesc->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    btConfigure = new QPushButton(QStringLiteral("Configure"), gbCodec);
    btConfigure->setObjectName(QStringLiteral("btConfigure"));
    btConfigure->setGeometry(160, 136, 149, 25);

    lbQuality = MakeLabel("lbQuality", "Quality", gbCodec, 13, 168, 53);
    tbQuality = new QSlider(Qt::Horizontal, gbCodec);
    tbQuality->setObjectName(QStringLiteral("tbQuality"));
    tbQuality->setGeometry(56, 165, 153, 24);
    // Each step stands for 1000 of the writer's quality: 10 is 10000.
    tbQuality->setRange(0, 10);
    tbQuality->setValue(10);
    tbQuality->setTickPosition(QSlider::TicksBelow);
    tbQuality->setPageStep(1);

    gbAVI = new QGroupBox(QStringLiteral("AVI parameters"), this);
    gbAVI->setObjectName(QStringLiteral("gbAVI"));
    gbAVI->setGeometry(8, 208, 337, 105);
    lbFilename = MakeLabel("lbFilename", "Filename", gbAVI, 16, 24, 59);
    edFileName = new QLineEdit(gbAVI);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->setGeometry(62, 21, 248, 21);
    _sbfilename = new QToolButton(gbAVI);
    _sbfilename->setObjectName(QStringLiteral("_sbfilename"));
    _sbfilename->setText(QStringLiteral("..."));
    _sbfilename->setGeometry(309, 20, 23, 21);
    lbBitRate = MakeLabel("lbBitRate", "BitRate", gbAVI, 23, 48, 59);
    edBitRate = new QLineEdit(gbAVI);
    edBitRate->setObjectName(QStringLiteral("edBitRate"));
    edBitRate->setGeometry(62, 44, 26, 21);
    lbZoomRate = MakeLabel("lbZoomRate", "Zoom rate", gbAVI, 9, 71, 59);
    // The default zoom rate.
    edZoomRate = new QLineEdit(QStringLiteral("1.01"), gbAVI);
    edZoomRate->setObjectName(QStringLiteral("edZoomRate"));
    edZoomRate->setGeometry(62, 68, 43, 21);
    lbMovieSize = MakeLabel("lbMovieSize", "Frame size", gbAVI, 112, 48, 170);
    _lbMovieSize = new QLabel(gbAVI);
    _lbMovieSize->setObjectName(QStringLiteral("_lbMovieSize"));
    _lbMovieSize->setGeometry(174, 48, 158, 16);
    _lbMovieSize->setTextFormat(Qt::PlainText);

    setTabOrder(lbCodec, btConfigure);
    setTabOrder(btConfigure, tbQuality);
    setTabOrder(tbQuality, edFileName);
    setTabOrder(edFileName, _sbfilename);
    setTabOrder(_sbfilename, edBitRate);
    setTabOrder(edBitRate, edZoomRate);
    setTabOrder(edZoomRate, BtOK);
    setTabOrder(BtOK, BtCancel);

    // OK closes the dialog only through its checks.
    disconnect(BtOK, &QPushButton::clicked, this, &QDialog::accept);
    // Each handler runs under vkGuard, which reports an error it raises instead of letting it
    // reach the event loop.
    connect(BtOK, &QPushButton::clicked, this, [this] { vkGuard([&] { BtOKClick(BtOK); }); });
    // The user's choice only: a selection made by code applies nothing.
    connect(lbCodec, &QListWidget::currentRowChanged, this,
            [this] { vkGuard([&] { lbCodecClick(lbCodec); }); });
    connect(btConfigure, &QPushButton::clicked, this,
            [this] { vkGuard([&] { btConfigureClick(btConfigure); }); });
    connect(tbQuality, &QSlider::valueChanged, this,
            [this] { vkGuard([&] { tbQualityChange(tbQuality); }); });
    connect(_sbfilename, &QToolButton::clicked, this,
            [this] { vkGuard([&] { _sbfilenameClick(_sbfilename); }); });
    // editingFinished fires on Enter or when the field loses focus.
    connect(edBitRate, &QLineEdit::editingFinished, this,
            [this] { vkGuard([&] { edBitRateExit(edBitRate); }); });
}

void TFrmDlgCodec::showEvent(QShowEvent* event) {
    TFrmBaseDialog::showEvent(event);
    // Runs at every showing, so the texts and the list follow a language or movie change made
    // while the dialog was hidden.
    vkGuard([&] { FormActivate(this); });
}

void TFrmDlgCodec::FormActivate(QObject*) {
    // Taken from the string table so that a translation applies; the title set at construction is
    // only the built-in one.
    setWindowTitle(vkString(idxAviParameters));
    // Translated labels change length; each keeps its right edge.
    for (QLabel* label : {lbQuality, lbFilename, lbZoomRate, lbBitRate, lbMovieSize}) {
        label->adjustSize();
        // Clamped at 0, so a label too wide for its edge starts at the group box's left border.
        label->move(std::max(0, label->property("vkRightEdge").toInt() - label->width()),
                    label->y());
    }
    FillCodecList();
}

// The typed frame time when it is valid, else the writer's own, else 0 without a writer.
int TFrmDlgCodec::EnteredFrameTime() const {
    int frameTime = 0;
    if (ReadFrameTime(edBitRate->text(), frameTime)) {
        return frameTime;
    }
    return Writer ? Writer->FrameTime() : 0;
}

void TFrmDlgCodec::FillCodecList() {
    // Remembered so that edBitRateExit rebuilds the list only when the frame time really changed.
    FListedFrameTime = EnteredFrameTime();
    {
        // Clearing and refilling would otherwise fire currentRowChanged. lbCodecClick would then
        // reset the writer's compressor.
        const QSignalBlocker blocker(lbCodec);
        lbCodec->clear();
        if (Writer) {
            // With a valid movie size, the writer lists only compressors that fit this size and
            // frame time; otherwise it lists all of them.
            lbCodec->addItems(MovieSize.isValid()
                                  ? Writer->ListCompressors(MovieSize.width(), MovieSize.height(),
                                                            FListedFrameTime)
                                  : Writer->ListCompressors());
        }
    }
    // Without FFmpeg the list is "No Compression" alone; the user hears why,
    // in full (with the file the loader missed) where the info box is small.
    FNoCompressors = Writer ? TAviWriter_2::CompressorsUnavailable() : QString();
    lbCodec->setToolTip(FNoCompressors);
    _lbDesc->setToolTip(FNoCompressors);
    ClearCodecInfo();
    SelectCurrentCodec();
    ShowMovieSize();
}

void TFrmDlgCodec::edBitRateExit(QObject*) {
    int frameTime = 0;
    if (MovieSize.isValid() && ReadFrameTime(edBitRate->text(), frameTime) &&
        frameTime != FListedFrameTime) {
        FillCodecList();
    }
}

void TFrmDlgCodec::ShowMovieSize() {
    // Both the label and its value hide when the writer or the size is missing.
    const bool known = Writer && MovieSize.isValid();
    lbMovieSize->setVisible(known);
    _lbMovieSize->setVisible(known);
    if (!known) {
        _lbMovieSize->clear();
        return;
    }
    const QSize frame = Writer->MovieFrameSize(MovieSize.width(), MovieSize.height());
    const auto text = [](QSize size) {
        return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
    };
    // Equal sizes show one "W x H"; different ones show the movie size, an arrow, then the frame
    // size the writer will write.
    _lbMovieSize->setText(frame == MovieSize
                              ? text(frame)
                              : text(MovieSize) + QStringLiteral(" \u2192 ") + text(frame));
}

QString TFrmDlgCodec::ItemFourCC(const QString& entry) {
    // The first four characters of an entry are compared against the writer's FourCC.
    return entry.left(4);
}

void TFrmDlgCodec::SelectCurrentCodec() {
    const QSignalBlocker blocker(lbCodec);
    if (Writer && !Writer->CompressorFourCC().isEmpty()) {
        // Starts at 1: row 0 is the no-compression entry, which lbCodecClick treats as no
        // compressor. The case of the FourCC is ignored.
        for (int i = 1; i < lbCodec->count(); ++i) {
            if (ItemFourCC(lbCodec->item(i)->text())
                    .compare(Writer->CompressorFourCC(), Qt::CaseInsensitive) == 0) {
                // Under the blocker no click handler runs, so the info is filled in here instead.
                lbCodec->setCurrentRow(i);
                ShowCodecInfo();
                return;
            }
        }
    }
    // A compressor chosen but no longer listed stays chosen on the writer.
    lbCodec->setCurrentRow(lbCodec->count() > 0 ? 0 : -1);
}

void TFrmDlgCodec::ClearCodecInfo() {
    _lbName->clear();
    // The no-compressor note appears only when the writer reported compressors unavailable.
    if (FNoCompressors.isEmpty()) {
        _lbDesc->clear();
    } else {
        _lbDesc->setText(QStringLiteral("No compressor: the FFmpeg libraries are missing. "
                                        "Movies are written uncompressed."));
    }
    // The slider stays off until ShowCodecInfo finds a compressor with a quality setting.
    tbQuality->setEnabled(false);
    lbQuality->setEnabled(false);
}

void TFrmDlgCodec::ShowCodecInfo() {
    if (!Writer) {
        return;
    }
    _lbName->setText(Writer->CompressorName());
    _lbDesc->setText(Writer->CompressorDescription());
    const bool quality = Writer->CompressorHasQuality();
    tbQuality->setEnabled(quality);
    lbQuality->setEnabled(quality);
    // Showing the quality must not change it (a value between two marks
    // would be rounded down).
    const QSignalBlocker blocker(tbQuality);
    // A quality of 7500 shows as 7. Without the blocker, tbQualityChange would write 7000 back.
    tbQuality->setValue(Writer->CompressionQuality() / 1000);
}

void TFrmDlgCodec::lbCodecClick(QObject*) {
    if (!Writer) {
        return;
    }
    const int row = lbCodec->currentRow();
    // Row 0, or no row at all, gives the writer an empty FourCC, which means no compressor.
    if (row <= 0) {
        Writer->SelectCompressor(QString());
        ClearCodecInfo();
        ShowMovieSize();
        return;
    }
    ClearCodecInfo();
    // Shown whatever the choice gives: when it raises, the writer is left
    // without a compressor and the movie would be uncompressed.
    const auto showSize = qScopeGuard([this] { ShowMovieSize(); });
    const QString fourCC = ItemFourCC(lbCodec->item(row)->text());
    if (MovieSize.isValid()) {
        // Given the size and the frame time as typed (or the writer's own), so the writer can
        // match the compressor to this movie.
        Writer->SelectCompressor(fourCC, MovieSize.width(), MovieSize.height(), EnteredFrameTime());
    } else {
        Writer->SelectCompressor(fourCC);
    }
    ShowCodecInfo();
}

void TFrmDlgCodec::btConfigureClick(QObject*) {
    // Only a real compressor row can be configured; row 0 has nothing to configure.
    if (Writer && lbCodec->currentRow() > 0) {
        Writer->ConfigureCompressor(this);
    }
}

void TFrmDlgCodec::tbQualityChange(QObject*) {
    if (Writer && Writer->CompressorHasQuality()) {
        // Slider 0 to 10 becomes 0 to 10000.
        Writer->SetCompressionQuality(tbQuality->value() * 1000);
    }
}

void TFrmDlgCodec::_sbfilenameClick(QObject*) {
    const QString text = edFileName->text().trimmed();
    SaveDialogAvi.FileName = text;
    // An absolute name opens the file dialog in that name's folder. An empty or relative name
    // opens it in the recording folder, and a relative name is placed inside that folder.
    if (!text.isEmpty() && !QFileInfo(text).isRelative()) {
        SaveDialogAvi.InitialDir = QFileInfo(text).absolutePath();
    } else {
        SaveDialogAvi.InitialDir = ForceRecordingFolder();
        if (!text.isEmpty()) {
            SaveDialogAvi.FileName = InRecordingFolder(text);
        }
    }
    if (SaveDialogAvi.Execute(this)) {
        // Shown with the platform's separators.
        edFileName->setText(QDir::toNativeSeparators(SaveDialogAvi.FileName));
    }
}

bool TFrmDlgCodec::ReadFrameTime(const QString& text, int& value) {
    bool ok = false;
    // Base 10 on the trimmed text: " 40 " gives 40; "0", "2001" and "1e3" are refused.
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < kMinFrameTime || v > kMaxFrameTime) {
        return false;
    }
    value = v;
    return true;
}

bool TFrmDlgCodec::ReadZoomRate(const QString& text, double& value) {
    // NaN as the fallback makes unreadable text fail the isfinite test.
    const double v = TextToFloat(text.trimmed(), std::numeric_limits<double>::quiet_NaN());
    // The rate must be finite, above 1, and pass ProgressiveRatioAcceptable.
    if (!std::isfinite(v) || !(v > 1) || !ProgressiveRatioAcceptable(v)) {
        return false;
    }
    value = v;
    return true;
}

void TFrmDlgCodec::BtOKClick(QObject*) {
    int frameTime = 0;
    // Each failed check focuses its field, reports, and leaves the dialog open.
    if (!ReadFrameTime(edBitRate->text(), frameTime)) {
        edBitRate->setFocus();
        vkShowError(vkString(idxBadFrameTime));
        return;
    }
    double zoomRate = 0;
    if (!ReadZoomRate(edZoomRate->text(), zoomRate)) {
        edZoomRate->setFocus();
        // The text is read again to tell the two failures apart. A finite number above 1 failed
        // only ProgressiveRatioAcceptable and gets the more precise message.
        const double v =
            TextToFloat(edZoomRate->text().trimmed(), std::numeric_limits<double>::quiet_NaN());
        if (std::isfinite(v) && v > 1) {
            // A number above 1, but so close to it that a sequence would
            // run for days.
            vkShowError(QStringLiteral("The zoom rate %1 is too close to 1: one zoom step would "
                                       "take more than %2 pictures.")
                            .arg(edZoomRate->text().trimmed(),
                                 QLocale().toString(qint64(kMaxProgressiveFrames))));
        } else {
            vkShowError(vkString(idxBadZoomRate));
        }
        return;
    }
    // The movie this choice would make: refused here, with the reason,
    // rather than when its first frame is due.
    if (Writer && MovieSize.isValid()) {
        // An empty answer from CheckMovie means the movie can be written.
        const QString problem =
            Writer->CheckMovie(MovieSize.width(), MovieSize.height(), frameTime);
        if (!problem.isEmpty()) {
            lbCodec->setFocus();
            vkShowError(problem);
            return;
        }
    }
    const QString text = edFileName->text().trimmed();
    if (text.isEmpty()) {
        edFileName->setFocus();
        vkShowError(vkString(idxNoMovieName));
        return;
    }
    // A bare name would land wherever the program happens to run from.
    const QString fileName = QDir::toNativeSeparators(InRecordingFolder(text));
    // The target's folder is created before the existence test and before accepting.
    ForceFolder(QFileInfo(fileName).absolutePath());
    // The field shows the full name even if the overwrite question is then declined.
    edFileName->setText(fileName);
    // Declining to overwrite keeps the dialog open for another name.
    if (QFileInfo::exists(fileName) && !Confirm(vkString(idxAviFileExists))) {
        return;
    }
    accept();
}
