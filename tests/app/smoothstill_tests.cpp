// The window's smooth colouring controls and "Save large picture…".
#include "mb_flargepicture.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>

namespace {

using SmoothColours = MainWindow;

TEST_F(SmoothColours, ToolbarSwitchesThemAndTheyComeBackAfterReopening) {
    Open();
    TDSMandel& view = form->DSMandel;
    EXPECT_FALSE(form->cbSmooth->isChecked());
    EXPECT_FALSE(view.SmoothColouring().On);
    const QImage before = view.Image.copy();

    QTest::mouseClick(form->cbSmooth, Qt::LeftButton, {}, QPoint(4, form->cbSmooth->height() / 2));
    ASSERT_TRUE(form->cbSmooth->isChecked());
    WaitPicture();
    EXPECT_TRUE(view.SmoothColouring().On);
    EXPECT_NE(view.Image, before);

    form->edPaletteOffset->setValue(12.5);
    form->edPaletteDensity->setValue(0.25);
    WaitPicture();
    EXPECT_EQ(view.SmoothColouring(), (TSmoothColouring{true, 12.5, 0.25}));
    Close();

    Open();
    EXPECT_TRUE(form->cbSmooth->isChecked());
    EXPECT_DOUBLE_EQ(form->edPaletteOffset->value(), 12.5);
    EXPECT_DOUBLE_EQ(form->edPaletteDensity->value(), 0.25);
    EXPECT_EQ(form->DSMandel.SmoothColouring(), (TSmoothColouring{true, 12.5, 0.25}));

    // Off again: the picture of before.
    form->cbSmooth->setChecked(false);
    WaitPicture();
    EXPECT_EQ(form->DSMandel.Image, before);
}

TEST_F(SmoothColours, DamagedSettingsGiveTheDefaults) {
    Store().WriteInitialBool(QStringLiteral("SmoothColours"), true);
    Store().WriteInitialFloat(QStringLiteral("PaletteOffset"), -7);
    Store().WriteInitialFloat(QStringLiteral("PaletteDensity"), 0);
    Open();
    EXPECT_EQ(form->DSMandel.SmoothColouring(), (TSmoothColouring{true, 0, 1}));
    EXPECT_DOUBLE_EQ(form->edPaletteDensity->value(), 1);
}

// --- Save large picture… ---

using LargePicture = MainWindow;

// Runs `step` on the dialog once it is open (it is modal).
void WhenDialogOpens(const std::function<void(TFrmLargePicture&)>& step) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto* dialog = qobject_cast<TFrmLargePicture*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            step(*dialog);
        }
    });
    timer->start();
}

TEST_F(LargePicture, WritesThePngOfTheChosenSize) {
    Open();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.png"));
    bool faultShown = false;
    WhenDialogOpens([&](TFrmLargePicture& d) {
        d.edWidth->setValue(300);
        d.edHeight->setValue(200);
        d.cbSupersample->setCurrentIndex(1); // 2 x 2
        // Without a file name the dialog says so and stays open.
        d.edFileName->clear();
        QTest::keyClick(&d, Qt::Key_Return);
        faultShown = d.isVisible() && d._lbFault->isVisible() && !d._lbFault->text().isEmpty();
        d.edFileName->setText(file);
        QTest::keyClick(&d, Qt::Key_Return);
    });
    form->cmSaveLargePicture->trigger();
    EXPECT_TRUE(faultShown);
    QImageReader reader(file);
    EXPECT_EQ(reader.size(), QSize(300, 200));
    const QImage picture = reader.read();
    ASSERT_FALSE(picture.isNull());
    // The window's view, not a blank page.
    EXPECT_NE(picture.pixel(0, 0), picture.pixel(150, 100));
}

// The dialog's texts follow the chosen language, as the other dialogs' do.
TEST_F(LargePicture, SpeaksTheChosenLanguage) {
    Open();
    ChooseFrench();
    QStringList shown;
    WhenDialogOpens([&](TFrmLargePicture& d) {
        d.edFileName->setText(QStringLiteral("picture.jpg"));
        QTest::keyClick(&d, Qt::Key_Return);
        shown = {d.windowTitle(),         d.lbWidth->text(),
                 d.lbSupersample->text(), d.cbSupersample->itemText(0),
                 d.btBrowse->text(),      d._lbFault->text()};
        d.reject();
    });
    form->cmSaveLargePicture->trigger();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Sauver une grande image"),
                                  QStringLiteral("Largeur"), QStringLiteral("Suréchantillonnage"),
                                  QStringLiteral("Aucun"), QStringLiteral("Parcourir…"),
                                  QStringLiteral("Une grande image s'écrit en PNG : le nom du "
                                                 "fichier doit finir par .png.")}));
    GlobalLanguage->SetLanguageIndex(0);
}

TEST_F(LargePicture, CancelKeepsTheEarlierFile) {
    Open();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.png"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    form->DSMandel.SetMaxIter(100000);
    WaitPicture();
    WhenDialogOpens([&](TFrmLargePicture& d) {
        d.edWidth->setValue(8000);
        d.edHeight->setValue(8000);
        d.edFileName->setText(file);
        // Cancel as soon as the progress shows.
        auto* timer = new QTimer;
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, [timer, this] {
            if (auto* p =
                    form->findChild<QProgressDialog*>(QStringLiteral("_dlgLargePictureProgress"))) {
                timer->stop();
                timer->deleteLater();
                p->cancel();
            }
        });
        timer->start();
        QTest::keyClick(&d, Qt::Key_Return);
    });
    form->cmSaveLargePicture->trigger();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("earlier"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("large.png")});
}

} // namespace
