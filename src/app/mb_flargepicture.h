#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Save large picture…": the size of the still (up to 32768 a side, far
// beyond the window), its supersampling and its PNG file. The still itself
// is computed by the engine's tiled writer (TTiledStill). Its texts follow
// the chosen language as the other dialogs' do.
class TFrmLargePicture : public QDialog {
    Q_OBJECT
public:
    explicit TFrmLargePicture(QWidget* parent = nullptr);
    ~TFrmLargePicture() override;

    int PictureWidth() const;
    int PictureHeight() const;
    int Supersample() const;
    QString FileName() const;
    void SetPictureSize(int width, int height);
    void SetSupersample(int n);
    void SetFileName(const QString& fileName);
    // The folder the Browse button starts in when no file is named yet.
    QString InitialDir;

    // Checks the choices; with a fault, says which (in _lbFault) and stays
    // open.
    void accept() override;

    QSpinBox* edWidth;
    QSpinBox* edHeight;
    QComboBox* cbSupersample;
    QLineEdit* edFileName;
    QPushButton* btBrowse;
    QLabel* _lbFault;
    QLabel* lbWidth;
    QLabel* lbHeight;
    QLabel* lbSupersample;
    QLabel* lbFileName;

private:
    void btBrowseClick();
};
