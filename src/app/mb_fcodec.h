#pragma once

#include "mb_filedialog.h"
#include "vk_fbasedialog.h"

#include <QSize>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QToolButton;
class TAviWriter_2;

// The movie parameters dialog shown before a zoom-out movie: the compressor
// and its quality act on the writer at once (and stay there when the dialog
// is cancelled); the file name, frame time and zoom rate are read by the
// caller after OK, which lets them through only when they are usable.
class TFrmDlgCodec : public TFrmBaseDialog {
    Q_OBJECT
public:
    explicit TFrmDlgCodec(QWidget* parent = nullptr);

    // The writer the dialog works on; not owned. Set before showing.
    TAviWriter_2* Writer = nullptr;
    // The size of the pictures the movie is made of (the view's). With it the
    // list holds the compressors that can write such a movie at the frame
    // time entered, the frame size the movie gets is shown, and OK checks the
    // choice; unset, the list follows the writer's own Width, Height and
    // FrameTime and nothing is shown. Set before showing.
    QSize MovieSize;

    QGroupBox* gbCodec;
    QListWidget* lbCodec;
    QGroupBox* gbCodecInfos;
    QLabel* _lbName;
    QLabel* _lbDesc;
    QPushButton* btConfigure;
    QLabel* lbQuality;
    QSlider* tbQuality;
    QGroupBox* gbAVI;
    QLabel* lbFilename;
    QLineEdit* edFileName;
    QToolButton* _sbfilename;
    QLabel* lbBitRate;
    QLineEdit* edBitRate;
    QLabel* lbZoomRate;
    QLineEdit* edZoomRate;
    QLabel* lbMovieSize;  // "Frame size"
    QLabel* _lbMovieSize; // what the movie's frames will be: "100 x 75 -> 96 x 64"
    TFileDialog SaveDialogAvi;

    // Asks the overwrite question; ConfirmBox unless replaced (tests).
    std::function<bool(const QString& question)> Confirm;

    void FormActivate(QObject* sender);
    void lbCodecClick(QObject* sender);
    void btConfigureClick(QObject* sender);
    void tbQualityChange(QObject* sender);
    void _sbfilenameClick(QObject* sender);
    // Closes the dialog with OK only when the numbers are usable and the
    // movie's folder exists, and, for an existing file, the user agrees to
    // replace it.
    void BtOKClick(QObject* sender);

    void ClearCodecInfo();
    void ShowCodecInfo();
    void SelectCurrentCodec();
    // Fills the compressor list for the movie (MovieSize at the frame time
    // entered) and selects the writer's choice in it.
    void FillCodecList();
    void ShowMovieSize();
    // Lists again when the frame time entered has changed since the list
    // was filled (an encoder may take one frame rate and not another).
    void edBitRateExit(QObject* sender);
    static QString ItemFourCC(const QString& entry);

    // The frame time: a whole number of milliseconds from 1 to 2000.
    static bool ReadFrameTime(const QString& text, int& value);
    // The zoom rate: a finite number above 1, with "." or "," as separator,
    // whose progressive zoom step takes at most kMaxProgressiveFrames pictures.
    static bool ReadZoomRate(const QString& text, double& value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The frame time entered, or the writer's when the text is not one.
    int EnteredFrameTime() const;

    int FListedFrameTime = 0; // the frame time the list was filled for
    // Why the list holds no compressor at all (FFmpeg missing); empty
    // otherwise. Shown while "No Compression" is selected.
    QString FNoCompressors;
};
