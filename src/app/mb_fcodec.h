#pragma once

#include "mb_filedialog.h"
#include "vk_fbasedialog.h"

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
    static QString ItemFourCC(const QString& entry);

    // The frame time: a whole number of milliseconds from 1 to 2000.
    static bool ReadFrameTime(const QString& text, int& value);
    // The zoom rate: a finite number above 1, with "." or "," as separator.
    static bool ReadZoomRate(const QString& text, double& value);

protected:
    void showEvent(QShowEvent* event) override;
};
