/*
 * Builds the large-picture dialog in code. It has width and height spin boxes limited to
 * 2..kMaxStillSide, a supersampling list whose index plus one is the factor, and a PNG file row
 * with a Browse button. The getters read the widgets directly and the setters write them, so the
 * caller presets the dialog with SetPictureSize, SetSupersample and SetFileName and reads the
 * values back after exec. accept() is the only gate: it asks CheckStillSize about the size, then
 * requires a file name with a .png suffix, and shows the first fault in red instead of closing.
 * The form registers for translation when constructed and unregisters in the destructor.
 */
#include "mb_flargepicture.h"

#include "mandelbrot_str.h"
#include "tiledstill.h"
#include "vk_form.h"
#include "vk_language.h"
#include "vk_stringlist.h"

#include <algorithm>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

TFrmLargePicture::TFrmLargePicture(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmLargePicture"));
    setWindowTitle(vkString(idxLargePicture));
    auto* form = new QFormLayout(this);
    auto label = [this](const char* name, const QString& caption) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };

    auto side = [this](const char* name) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(2, kMaxStillSide);
        box->setSuffix(QStringLiteral(" px"));
        return box;
    };
    edWidth = side("edWidth");
    edHeight = side("edHeight");
    lbWidth = label("lbWidth", QStringLiteral("Width"));
    lbHeight = label("lbHeight", QStringLiteral("Height"));
    form->addRow(lbWidth, edWidth);
    form->addRow(lbHeight, edHeight);

    cbSupersample = new QComboBox(this);
    cbSupersample->setObjectName(QStringLiteral("cbSupersample"));
    // Item 0 means factor 1 and item n-1 means n × n, so the index and the factor differ by one
    // throughout.
    cbSupersample->addItem(vkString(idxNoSupersampling));
    for (int n = 2; n <= kMaxSupersample; ++n) {
        cbSupersample->addItem(QStringLiteral("%1 × %1").arg(n));
    }
    lbSupersample = label("lbSupersample", QStringLiteral("Supersampling"));
    form->addRow(lbSupersample, cbSupersample);

    auto* fileRow = new QHBoxLayout;
    edFileName = new QLineEdit(this);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->setMinimumWidth(260);
    btBrowse = new QPushButton(QStringLiteral("Browse…"), this);
    btBrowse->setObjectName(QStringLiteral("btBrowse"));
    fileRow->addWidget(edFileName, 1);
    fileRow->addWidget(btBrowse);
    lbFileName = label("lbFileName", QStringLiteral("PNG file"));
    form->addRow(lbFileName, fileRow);

    _lbFault = new QLabel(this);
    _lbFault->setObjectName(QStringLiteral("_lbFault"));
    // The engine's messages name sizes and files: shown as they are.
    _lbFault->setTextFormat(Qt::PlainText);
    _lbFault->setWordWrap(true);
    _lbFault->setStyleSheet(QStringLiteral("color: #b00000"));
    _lbFault->setVisible(false);
    form->addRow(_lbFault);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("_pnButtons"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFrmLargePicture::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TFrmLargePicture::reject);
    connect(btBrowse, &QPushButton::clicked, this, &TFrmLargePicture::btBrowseClick);
    // The preset applies until the caller calls SetPictureSize.
    SetPictureSize(3840, 2160);
    // Registered before translating, so later language changes reach this form too.
    vkRegisterForm(this);
    if (GlobalLanguage) {
        GlobalLanguage->TranslateForm(this);
    }
}

TFrmLargePicture::~TFrmLargePicture() {
    vkUnregisterForm(this);
}

int TFrmLargePicture::PictureWidth() const {
    return edWidth->value();
}

int TFrmLargePicture::PictureHeight() const {
    return edHeight->value();
}

int TFrmLargePicture::Supersample() const {
    // For example, index 2 is the item "3 × 3", which gives the factor 3.
    return cbSupersample->currentIndex() + 1;
}

QString TFrmLargePicture::FileName() const {
    return edFileName->text().trimmed();
}

void TFrmLargePicture::SetPictureSize(int width, int height) {
    edWidth->setValue(width);
    edHeight->setValue(height);
}

void TFrmLargePicture::SetSupersample(int n) {
    // Factors out of range are clamped: 0 selects no supersampling, and anything above
    // kMaxSupersample selects the largest factor.
    cbSupersample->setCurrentIndex(std::clamp(n, 1, kMaxSupersample) - 1);
}

void TFrmLargePicture::SetFileName(const QString& fileName) {
    edFileName->setText(fileName);
}

void TFrmLargePicture::btBrowseClick() {
    const QString start = FileName().isEmpty()
                              ? QDir(InitialDir).filePath(QStringLiteral("picture.png"))
                              : FileName();
    QString chosen =
        QFileDialog::getSaveFileName(this, windowTitle(), start, QStringLiteral("PNG (*.png)"));
    if (chosen.isEmpty()) {
        return;
    }
    // A name chosen without an extension gets ".png". A name with another extension is kept, and
    // accept rejects it.
    if (QFileInfo(chosen).suffix().isEmpty()) {
        chosen += QStringLiteral(".png");
    }
    SetFileName(chosen);
}

void TFrmLargePicture::accept() {
    QString fault;
    // CheckStillSize reports a size the engine cannot write by throwing; the exception's message
    // becomes the fault shown.
    try {
        CheckStillSize(PictureWidth(), PictureHeight(), Supersample());
    } catch (const std::exception& e) {
        fault = QString::fromUtf8(e.what());
    }
    // Only the first fault is shown: size first, then a missing name, then a wrong extension. The
    // suffix comparison ignores case, so "x.PNG" passes.
    if (fault.isEmpty() && FileName().isEmpty()) {
        fault = vkString(idxLargePictureNoFile);
    } else if (fault.isEmpty() &&
               QFileInfo(FileName()).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) !=
                   0) {
        fault = vkString(idxLargePictureNotPng);
    }
    // Clearing and hiding the label when all is well removes the fault from an earlier attempt.
    _lbFault->setText(fault);
    _lbFault->setVisible(!fault.isEmpty());
    if (fault.isEmpty()) {
        QDialog::accept();
    }
}
