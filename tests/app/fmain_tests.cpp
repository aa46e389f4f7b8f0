// The main window on the offscreen platform, with a temporary settings folder
// and no installed languages.
#include "dsnumbers.h"
#include "dspaintbox.h"
#include "mandelbrot_str.h"
#include "mb_application.h"
#include "mb_captions.h"
#include "mb_fmain.h"
#include "vk_contexte.h"
#include "vk_error.h"
#include "vk_framework.h"
#include "vk_label.h"
#include "vk_language.h"
#include "vk_stringlist.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// With nothing stored yet, each control and read-out must show the window's defaults. A change to
// any default has to change the expected values here, and in the first-picture test that renders
// the same start without a display.
TEST_F(MainWindow, FirstStartWithoutSettings) {
    Open();
    TDSMandel& view = form->DSMandel;
    EXPECT_FALSE(form->ToolbarFloating());
    // The docked toolbar starts 110 pixels wide. The reopening test expects the same width after
    // the toolbar docks again, so both depend on this one value.
    EXPECT_EQ(form->_pnToolbar->width(), 110);
    EXPECT_FALSE(view.MaxIterAuto);
    EXPECT_FALSE(form->cbMaxIterAuto->isChecked());
    EXPECT_EQ(view.MaxIter(), 255);
    EXPECT_EQ(form->edMaxIter->text(), QStringLiteral("255"));
    EXPECT_EQ(view.Palette(), psChromatic64_Soft);
    EXPECT_EQ(form->cbPalette->currentText(), QStringLiteral("Chromatic 64 soft"));
    EXPECT_EQ(form->cbZoom->currentText(), QStringLiteral("Normal"));
    // The compute box lists five modes. The index-based calls in other tests rely on this order
    // and count.
    EXPECT_EQ(form->cbCompute->count(), 5);
    // Index 5 is the sixth zoom factor. Its caption uses the multiplication sign, so the
    // comparison needs the source read as UTF-8.
    EXPECT_EQ(form->cbZoomFactor->itemText(5), QStringLiteral("×32"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Mandelbrot"));
    // No stored quality: one that looks good, not 0 (blocky).
    EXPECT_EQ(view.AviWriter.CompressionQuality(), 7500);
    // An empty FourCC means that no compressor is chosen on a first start.
    EXPECT_TRUE(view.AviWriter.CompressorFourCC().isEmpty());

    // Client 682 x 487 as designed: the view 569 x 487 becomes 560 x 480.
    EXPECT_EQ(view.ImageWidth, 560);
    // Both sides match a rounding down to a multiple of 16: 569 → 35 × 16 = 560 and 487 → 30 × 16
    // = 480. The 800 x 600 preset becomes 800 x 592 the same way.
    EXPECT_EQ(view.ImageHeight, 480);
    // The widget that paints the picture takes the image's exact size, so the picture is never
    // stretched.
    EXPECT_EQ(form->DSMandelBox->size(), QSize(560, 480));

    EXPECT_EQ(form->_lbSize->Caption(), QStringLiteral("560x480"));
    // Bounds are shown with 15 significant digits, so the expected text is built with the same
    // formatter rather than written out.
    EXPECT_EQ(form->_lbXmin->Caption(), FormatGeneral(view.View().XMin(), 15));
    EXPECT_EQ(form->_lbXMax->Caption(), FormatGeneral(view.View().XMax(), 15));
    EXPECT_EQ(form->_lbYMin->Caption(), FormatGeneral(view.View().YMin(), 15));
    EXPECT_EQ(form->_lbYMax->Caption(), FormatGeneral(view.View().YMax(), 15));
    // 268800 is 560 × 480, the number of points in the picture.
    EXPECT_EQ(form->_lbNbPoint->Caption(), QStringLiteral("268800"));
    // The compute mode read-out shows the enumerator's name as text, not a translated caption.
    EXPECT_EQ(form->_lbComputeMode->Caption(), QStringLiteral("cmDouble"));
    EXPECT_EQ(form->_lbZoomFactor->Caption(), QString::number(view.Statistic->ZoomLevel()));
    EXPECT_EQ(form->_lbSpeed->Caption(), QString::number(view.Statistic->Speed()));
    EXPECT_EQ(form->_lbIterMax->Caption(), QString::number(view.Statistic->MaxIteration));
    // Seconds, a colon, then four digits of milliseconds, the format that ImageDurationText
    // produces (250 ms gives "0:0250").
    const QRegularExpression duration(QStringLiteral("^\\d+:\\d{4}$"));
    EXPECT_TRUE(duration.match(form->_lbDuration->Caption()).hasMatch())
        << form->_lbDuration->Caption().toStdString();
    // Each share read-out is a count followed by a percentage with exactly two decimals in
    // parentheses, such as "100 (33.33%)".
    const QRegularExpression share(QStringLiteral("^\\d+ \\(\\d+\\.\\d\\d%\\)$"));
    for (TvkLabel* label :
         {form->_lbDiverge, form->_lbGuess, form->_lbDivergeIter, form->_lbDivergeBuf}) {
        EXPECT_TRUE(share.match(label->Caption()).hasMatch())
            << label->objectName().toStdString() << ": " << label->Caption().toStdString();
    }
    // The divergence share is the outside count over all 268800 points, times 100, formatted by
    // the same static helper the window uses.
    EXPECT_EQ(form->_lbDiverge->Caption(),
              TFrmMandelBrot::ShareText(view.Statistic->OutsideCount,
                                        view.Statistic->OutsideCount / 268800.0 * 100));
    // The frame-count read-out joins the count, the movie length at 20 ms per frame and the
    // estimated border-movie time. A wrong frame time would change only the middle part.
    const int32_t frames = view.Statistic->FrameCountToBorder();
    EXPECT_EQ(form->_lbFrameCount->Caption(),
              QStringLiteral("%1 - %2 [%3]")
                  .arg(frames)
                  .arg(TFrmMandelBrot::MovieLengthText(frames, 20))
                  .arg(FormatDuration(view.Statistic->BorderMovieTime())));
    // The hint has three lines, so it holds exactly two CRLF separators, as the FrameCountHint
    // cases show.
    EXPECT_EQ(form->_lbFrameCount->toolTip().count(QStringLiteral("\r\n")), 2);
    EXPECT_EQ(form->_sbStartStop->text(), QStringLiteral("Start"));
    // The first picture has already moved the progress bar by the time Open returns.
    EXPECT_GT(form->ProgressBar->value(), 0);
}

// Each combo box change below is followed by a direct call to its handler, so the test does not
// depend on a signal connection to apply the choice.
TEST_F(MainWindow, OptionsComeBackAfterReopening) {
    Open();
    form->cbPalette->setCurrentIndex(psGrey);
    form->cbPaletteChange(form->cbPalette);
    form->cbZoom->setCurrentIndex(zmProgressive);
    form->cbZoomChange(form->cbZoom);
    form->cbZoomFactor->setCurrentIndex(zf_8);
    form->cbZoomFactorChange(form->cbZoomFactor);
    form->cbCompute->setCurrentIndex(cmExtended);
    form->cbComputeChange(form->cbCompute);
    form->cbZoomDirection->setCurrentIndex(zdOut);
    form->cbZoomDirectionChange(form->cbZoomDirection);
    // Setting the edit's text is enough to change the view's limit, as the MaxIterationEdit test
    // shows.
    form->edMaxIter->setText(QStringLiteral("300"));
    form->DSMandel.ZoomProgressiveRatio = 1.05;
    form->DSMandel.AviBitrate = 12;
    // The second listed compressor is used if there are at least two, and only its first four
    // characters form the FourCC. With fewer, the empty FourCC is stored and compared, so the test
    // also runs where no compressor is installed.
    const QStringList compressors = form->DSMandel.AviWriter.ListCompressors();
    const QString fourCC = compressors.size() > 1 ? compressors[1].left(4) : QString();
    form->DSMandel.AviWriter.SelectCompressor(fourCC);
    form->DSMandel.AviWriter.SetCompressionQuality(7500);
    // The recording's file name appears in the title ahead of " — Mandelbrot".
    form->SetRecordingFileName(QDir::temp().filePath(QStringLiteral("deep.mbf")));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("deep.mbf — Mandelbrot"));
    // Zooming moves the view away from its start, which makes the check after reopening
    // meaningful.
    form->DSMandel.ZoomAtPoint(10, 10);
    form->SetFloatingToolbar(true);
    ASSERT_TRUE(form->ToolbarFloating());
    // The position is read back after a short wait rather than taken as (40, 50), because the
    // platform may place the window elsewhere. The saved and restored position is compared with
    // where the dock actually ended up.
    form->_pnDock->move(40, 50);
    QTest::qWait(20);
    const QPoint toolPlace = form->_pnDock->pos();
    // The view must be idle before the window closes and writes its settings. A picture that never
    // finishes fails the test here.
    ASSERT_TRUE(WaitIdle());
    Close();

    // The floating flag is kept as the integer 1 in the initial section. The tool window's left
    // edge is stored under its own section.
    EXPECT_EQ(Store().ReadInitialInteger(QStringLiteral("FloatingToolbar")), 1);
    EXPECT_EQ(
        Store().ReadInteger(QStringLiteral("Settings\\CustomDockForm"), QStringLiteral("Left"), -1),
        toolPlace.x());

    Open();
    TDSMandel& view = form->DSMandel;
    // The toolbar comes back floating, at the same place and with its title.
    EXPECT_TRUE(form->ToolbarFloating());
    EXPECT_EQ(form->_pnDock->pos(), toolPlace);
    EXPECT_EQ(form->_pnDock->windowTitle(), QStringLiteral("Tools"));
    EXPECT_EQ(view.Palette(), psGrey);
    EXPECT_EQ(view.ZoomMode, zmProgressive);
    EXPECT_EQ(view.ZoomFactor(), zf_8);
    EXPECT_EQ(view.ComputeMode, cmExtended);
    EXPECT_EQ(view.ZoomDirection, zdOut);
    EXPECT_EQ(view.MaxIter(), 300);
    EXPECT_DOUBLE_EQ(view.ZoomProgressiveRatio, 1.05);
    EXPECT_EQ(view.AviBitrate, 12);
    EXPECT_EQ(view.AviWriter.CompressorFourCC(), fourCC);
    EXPECT_EQ(view.AviWriter.CompressionQuality(), 7500);
    EXPECT_EQ(form->cbPalette->currentIndex(), psGrey);
    EXPECT_EQ(form->cbZoom->currentIndex(), zmProgressive);
    EXPECT_EQ(form->cbZoomFactor->currentIndex(), zf_8);
    EXPECT_EQ(form->cbCompute->currentIndex(), cmExtended);
    EXPECT_EQ(form->cbZoomDirection->currentIndex(), zdOut);
    // Only the recording's name is restored. The file is not read, so the title stays plain.
    EXPECT_EQ(form->RecordingFileName, QDir::temp().filePath(QStringLiteral("deep.mbf")));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Mandelbrot")) << "the file is not loaded";
    // The view starts from its initial bounds, not from where it was left.
    EXPECT_NEAR(static_cast<double>(view.View().CenterX().ToExtended()), -0.5, 1e-12);
    // Both centre coordinates are compared after a conversion to double, within 1e-12.
    EXPECT_NEAR(static_cast<double>(view.View().CenterY().ToExtended()), 0, 1e-12);
    form->SetFloatingToolbar(false);
    // Docking after a floating start gives the toolbar its default width again.
    EXPECT_EQ(form->_pnToolbar->width(), 110);
    // The window is closed with the toolbar floating again, the same state it had when it was
    // reopened.
    form->SetFloatingToolbar(true);
    ASSERT_TRUE(WaitIdle());
    Close();

    // A zoom-out-to-border mode never comes back; with the automatic limit
    // on the stored limit is not read.
    Store().WriteInitialInteger(QStringLiteral("ZoomMode"), zmToBorder);
    // With the automatic limit stored as on, the stored limit of 1000 is expected to be ignored,
    // and the limit stays 255.
    Store().WriteInitialBool(QStringLiteral("MaxIterAuto"), true);
    Store().WriteInitialInteger(QStringLiteral("MaxIter"), 1000);
    // A damaged store cannot hand the view an ordinal outside its
    // enumeration.
    Store().WriteInitialInteger(QStringLiteral("Palette"), 77);
    // A compressor that is no longer installed is dropped without a word.
    Store().WriteInitialString(QStringLiteral("FourCC"), QStringLiteral("ZZZZ"));
    // A zoom rate that would never reach the zoom factor is not taken.
    Store().WriteInitialFloat(QStringLiteral("ZoomProgressiveRatio"), 0.5);
    // Every unusable stored value falls back: zoom rate 1.01, zoom mode Normal, default palette
    // and no compressor.
    Open();
    EXPECT_DOUBLE_EQ(form->DSMandel.ZoomProgressiveRatio, 1.01);
    EXPECT_EQ(form->DSMandel.ZoomMode, zmNormal);
    EXPECT_EQ(form->cbZoom->currentText(), QStringLiteral("Normal"));
    EXPECT_TRUE(form->DSMandel.MaxIterAuto);
    EXPECT_TRUE(form->cbMaxIterAuto->isChecked());
    // The limit stays 255 even though 1000 was stored, because the automatic limit is on.
    EXPECT_EQ(form->DSMandel.MaxIter(), 255);
    EXPECT_EQ(form->DSMandel.Palette(), psChromatic64_Soft);
    EXPECT_TRUE(form->DSMandel.AviWriter.CompressorFourCC().isEmpty());
}

// Every option is kept with the type it has always had in the store:
// integers (flags as 0 or 1) as integers, numbers with a fraction and texts
// as texts. A value of the other type would read as the default, so a store
// of an earlier run would lose it.
TEST_F(MainWindow, EveryOptionIsStoredWithItsType) {
    // Unlike the reopening test, choices here go through the widgets' own signals and edits, as a
    // user's would.
    Open();
    // The helper sets the index and then emits activated, the signal a user's pick sends. The
    // window's own connections, not direct handler calls, then apply the choice.
    const auto choose = [](QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    choose(form->cbPalette, psGrey);
    choose(form->cbZoom, zmProgressive);
    choose(form->cbZoomFactor, zf_8);
    choose(form->cbCompute, cmExtended);
    choose(form->cbZoomDirection, zdOut);
    form->edMaxIter->setText(QStringLiteral("300"));
    form->cbMaxIterAuto->setChecked(true);
    form->cbSmooth->setChecked(true);
    form->edPaletteOffset->setValue(12.5);
    form->edPaletteDensity->setValue(0.25);
    form->DSMandel.ZoomProgressiveRatio = 1.05;
    form->DSMandel.AviBitrate = 12;
    form->DSMandel.AviWriter.SetCompressionQuality(6000);
    const QString recording = QDir::temp().filePath(QStringLiteral("typed.mbf"));
    form->SetRecordingFileName(recording);
    ASSERT_TRUE(WaitIdle());
    // The toolbar width and the limit are read before closing, because they are what gets stored.
    // The limit is read from the view rather than assumed to be 300, since the automatic limit is
    // now on and may change it.
    const int toolbarWidth = form->_pnToolbarScroll->width();
    const int maxIter = form->DSMandel.MaxIter();
    Close();

    // The value's type decides the check: an int must be stored as an integer and a QString as a
    // text.
    struct Stored {
        const char* key;
        QVariant value; // an int is kept as an integer, a QString as a text
    };
    // Fractions are expected in the text that TvkContexte::FloatToText produces, so the comparison
    // matches the store's own formatting. FloatingToolbar is 0 because the toolbar never floated.
    // FourCC is an empty text because no compressor was chosen.
    const Stored stored[] = {
        {"ToolbarWidth", toolbarWidth},
        {"FloatingToolbar", 0},
        {"Palette", int(psGrey)},
        {"ZoomMode", int(zmProgressive)},
        {"ZoomFactor", int(zf_8)},
        {"MaxIterAuto", 1},
        {"MaxIter", maxIter},
        {"ComputeMode", int(cmExtended)},
        {"ZoomDirection", int(zdOut)},
        {"SmoothColours", 1},
        {"PaletteOffset", TvkContexte::FloatToText(12.5)},
        {"PaletteDensity", TvkContexte::FloatToText(0.25)},
        {"MandelbrotFile", recording},
        {"ZoomProgressiveRatio", TvkContexte::FloatToText(1.05)},
        {"AviBitRate", 12},
        {"FourCC", QString()},
        {"CompressionQuality", 6000},
    };
    const QString initial = QStringLiteral("Initial");
    // "(none)" is a default that no real option holds, so getting it back proves there is no text
    // entry.
    const QString none = QStringLiteral("(none)");
    // Each key is read both ways. A text option must fail as an integer (giving -1), and an
    // integer option must fail as a text (giving "(none)").
    for (const Stored& s : stored) {
        const QString key = QString::fromLatin1(s.key);
        const std::string text = Store().ReadString(initial, key, none).toStdString();
        if (s.value.typeId() == QMetaType::QString) {
            EXPECT_EQ(text, s.value.toString().toStdString()) << s.key;
            EXPECT_EQ(Store().ReadInitialInteger(key, -1), -1) << s.key << " is no integer";
        } else {
            EXPECT_EQ(Store().ReadInitialInteger(key, -1), s.value.toInt()) << s.key;
            EXPECT_EQ(text, none.toStdString()) << s.key << " is no text";
        }
    }
}

// Settings are read on the first activation only. A later activation must leave the palette as the
// user set it, even with another palette in the store.
TEST_F(MainWindow, ActivatingAgainRestoresNothing) {
    Open();
    form->DSMandel.SetPalette(psRed);
    Store().WriteInitialInteger(QStringLiteral("Palette"), psBlue);
    form->FormActivate(form.get());
    EXPECT_EQ(form->DSMandel.Palette(), psRed);
}

TEST_F(MainWindow, OnlyAPaletteChoiceRestarts) {
    Open();
    TDSMandel& view = form->DSMandel;
    // OnStart counts every picture start, so the test can tell a restart apart from a mere change
    // of a field.
    QSignalSpy started(&view, &TDSMandel::OnStart);
    // Each entry pairs a combo box and an index with the handler that applies it, called through a
    // member-function pointer.
    struct Choice {
        QComboBox* box;
        int index;
        void (TFrmMandelBrot::*handler)(QObject*);
    };
    const Choice quiet[] = {
        {form->cbZoom, zmProgressive, &TFrmMandelBrot::cbZoomChange},
        {form->cbZoomFactor, zf_4, &TFrmMandelBrot::cbZoomFactorChange},
        {form->cbZoomDirection, zdOut, &TFrmMandelBrot::cbZoomDirectionChange},
        {form->cbCompute, cmInteger, &TFrmMandelBrot::cbComputeChange},
    };
    // None of these four choices may start a picture; the view must stay idle after each.
    for (const Choice& c : quiet) {
        c.box->setCurrentIndex(c.index);
        (form.get()->*c.handler)(c.box);
        EXPECT_EQ(view.Mode(), mbIdle) << c.box->objectName().toStdString();
    }
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(view.ZoomMode, zmProgressive);
    // Index zf_4 gives a factor value of 4.
    EXPECT_EQ(view.ZoomFactorValue, 4);
    EXPECT_EQ(view.ZoomDirection, zdOut);
    EXPECT_EQ(view.ComputeMode, cmInteger);

    // Only the palette change restarts the picture, and it does so exactly once.
    form->cbPalette->setCurrentIndex(psRed);
    form->cbPaletteChange(form->cbPalette);
    EXPECT_EQ(view.Palette(), psRed);
    EXPECT_EQ(started.count(), 1);
    // The picture started by the palette change uses the integer mode chosen earlier, so the quiet
    // choices did take effect.
    WaitPicture();
    EXPECT_EQ(form->_lbComputeMode->Caption(), QStringLiteral("cmInteger"));
}

TEST_F(MainWindow, StartStopCaptionFollowsTheView) {
    Open();
    TDSMandel& view = form->DSMandel;
    // A limit of 20000 keeps the picture running long enough for the next click to find it
    // rendering.
    form->edMaxIter->setText(QStringLiteral("20000")); // a slow picture
    ASSERT_EQ(view.MaxIter(), 20000);
    form->_sbStartStop->click();
    EXPECT_EQ(view.Mode(), mbRendering);
    EXPECT_EQ(form->_sbStartStop->text(), QStringLiteral("Stop"));
    // The menu's popup handler refreshes the Start item's check mark, so it is called as the menu
    // would call it before showing.
    form->PopupMenuPopup(form->PopupMenu);
    EXPECT_TRUE(form->cmStart->isChecked());
    form->_sbStartStop->click();
    EXPECT_EQ(view.Mode(), mbIdle);
    EXPECT_EQ(form->_sbStartStop->text(), QStringLiteral("Start"));
    form->PopupMenuPopup(form->PopupMenu);
    EXPECT_FALSE(form->cmStart->isChecked());
    // The menu item does the same.
    form->cmStart->trigger();
    EXPECT_EQ(form->_sbStartStop->text(), QStringLiteral("Stop"));
    form->cmStart->trigger();
    EXPECT_EQ(form->_sbStartStop->text(), QStringLiteral("Start"));
}

TEST_F(MainWindow, MaxIterationEdit) {
    Open();
    TDSMandel& view = form->DSMandel;
    form->_sbStartStop->click();
    ASSERT_EQ(view.Mode(), mbRendering);
    // "25x" is not a whole number, so the limit reverts to 255 and the edit shows it again.
    form->edMaxIter->setText(QStringLiteral("25x"));
    EXPECT_EQ(view.MaxIter(), 255);
    EXPECT_EQ(form->edMaxIter->text(), QStringLiteral("255"));
    EXPECT_EQ(view.Mode(), mbIdle) << "every change stops the picture";
    // Typed letters do not reach the edit at all; its text and the limit stay the same.
    QTest::keyClicks(form->edMaxIter, QStringLiteral("abc"));
    EXPECT_EQ(form->edMaxIter->text(), QStringLiteral("255"));
    EXPECT_EQ(view.MaxIter(), 255);
    // Whole numbers reach the view unchanged, whatever their sign.
    form->edMaxIter->setText(QStringLiteral("0"));
    EXPECT_EQ(view.MaxIter(), 0);
    EXPECT_EQ(form->edMaxIter->text(), QStringLiteral("0"));
    form->edMaxIter->setText(QStringLiteral("-7"));
    EXPECT_EQ(view.MaxIter(), -7);
}

TEST_F(MainWindow, ScreenPresets) {
    Open();
    form->_cm640x480->trigger();
    // The new size is applied through the event loop, so the test waits up to kWait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->IsViewSize(640, 480); }, kWait));
    WaitPicture();
    // The size menu's popup handler sets the check marks, so it must run before they are read.
    form->PopupMenuSizePopup(form->cmScreen);
    EXPECT_TRUE(form->_cm640x480->isChecked());
    EXPECT_FALSE(form->_cm608x480->isChecked());
    EXPECT_FALSE(form->cmFullScreen->isChecked());
    EXPECT_EQ(form->_lbSize->Caption(), QStringLiteral("640x480"));
    // 307200 is 640 × 480.
    EXPECT_EQ(form->_lbNbPoint->Caption(), QStringLiteral("307200"));

    form->_cm800x600->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->DSMandel.ImageWidth == 800; }, kWait));
    WaitPicture();
    // The requested 600 becomes 592, which is 37 × 16.
    EXPECT_EQ(form->DSMandel.ImageHeight, 592);
    EXPECT_EQ(form->DSMandelBox->size(), QSize(800, 592));
    // At 800 x 592 the view matches no preset exactly, so no preset is marked.
    form->PopupMenuSizePopup(form->cmScreen);
    for (QAction* preset : {form->_cm512x400, form->_cm608x480, form->_cm640x480, form->_cm720x576,
                            form->_cm800x600}) {
        EXPECT_FALSE(preset->isChecked()) << preset->objectName().toStdString();
    }
}

TEST_F(MainWindow, ScreenLineOfARecordingSizesTheWindow) {
    Open();
    // A recording's Screen line resizes the window through the same path as the size menu.
    form->DSMandel.ExecuteScriptLine(QStringLiteral("Screen(608 480)"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->DSMandelBox->size() == QSize(608, 480); }, kWait));
    WaitPicture();
    EXPECT_TRUE(form->IsViewSize(608, 480));

    // Lower than the docked toolbar: the toolbar scrolls.
    form->DSMandel.ExecuteScriptLine(QStringLiteral("Screen(128 96)"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->DSMandelBox->size() == QSize(128, 96); }, kWait));
    WaitPicture();
    EXPECT_TRUE(form->IsViewSize(128, 96));
    // A view 96 pixels high is lower than the docked toolbar, so the toolbar's scroll area shows
    // its vertical scroll bar.
    EXPECT_TRUE(form->_pnToolbarScroll->verticalScrollBar()->isVisible());

    // Larger than the screen: the view takes what the window can give it.
    form->DSMandel.ExecuteScriptLine(QStringLiteral("Screen(4000 3000)"));
    // The wait ends once the box matches the image and the width is below the requested 4000.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return form->DSMandelBox->size() ==
                       QSize(form->DSMandel.ImageWidth, form->DSMandel.ImageHeight) &&
                   form->DSMandel.ImageWidth < 4000;
        },
        kWait));
    WaitPicture();
    // The whole window frame, not just the view, stays within the screen's available area.
    EXPECT_TRUE(form->screen()->availableGeometry().contains(form->frameGeometry()));
}

TEST_F(MainWindow, FullScreenInAndOut) {
    Open();
    // The position before full screen is kept so that leaving full screen can be checked against
    // it.
    const QPoint placement = form->pos();
    form->cmFullScreen->trigger();
    EXPECT_TRUE(form->IsFullScreen());
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    // Entering full screen floats the toolbar.
    EXPECT_TRUE(form->ToolbarFloating());
    form->PopupMenuSizePopup(form->cmScreen);
    EXPECT_TRUE(form->cmFullScreen->isChecked());
    WaitPicture();

    form->cmFullScreen->trigger();
    EXPECT_FALSE(form->IsFullScreen());
    EXPECT_FALSE(form->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(form->ToolbarFloating()) << "leaving full screen does not dock";
    // Position is compared only once the window is visible again after leaving full screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, kWait));
    EXPECT_EQ(form->pos(), placement);
    WaitPicture();

    // A preset chosen in full screen leaves it without restoring.
    form->cmFullScreen->trigger();
    ASSERT_TRUE(form->IsFullScreen());
    // A preset leaves full screen at once, and the window then takes the preset's size.
    form->_cm512x400->trigger();
    EXPECT_FALSE(form->IsFullScreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->IsViewSize(512, 400); }, kWait));
    WaitPicture();
}

TEST_F(MainWindow, FloatingAndDocking) {
    Open();
    TDSMandel& view = form->DSMandel;
    form->cmFloatingToolbar->trigger();
    EXPECT_TRUE(form->ToolbarFloating());
    EXPECT_EQ(view.Mode(), mbRendering) << "floating restarts the picture";
    EXPECT_EQ(form->_pnDock->windowTitle(), QStringLiteral("Tools"));
    // A floating toolbar gives the view the window's full width.
    EXPECT_EQ(form->DSMandelBox->width(), form->width()) << "the view takes the whole width";
    form->PopupMenuPopup(form->PopupMenu);
    EXPECT_TRUE(form->cmFloatingToolbar->isChecked());
    WaitPicture();

    // Closing the tool window docks the toolbar.
    EXPECT_FALSE(form->_pnDock->close());
    EXPECT_FALSE(form->ToolbarFloating());
    EXPECT_TRUE(form->_pnDock->isVisible());
    // Docked, the view, 3 pixels between them and the toolbar fill the window's width.
    EXPECT_EQ(form->DSMandelBox->width() + 3 + form->_pnDock->width(), form->width());
    form->PopupMenuPopup(form->PopupMenu);
    EXPECT_FALSE(form->cmFloatingToolbar->isChecked());

    form->cmFloatingToolbar->trigger();
    ASSERT_TRUE(form->ToolbarFloating());
    // Docking through the menu restarts the picture, like floating does.
    form->cmFloatingToolbar->trigger();
    EXPECT_FALSE(form->ToolbarFloating());
    EXPECT_EQ(view.Mode(), mbRendering) << "docking by the menu restarts the picture";
    WaitPicture();

    // The user floats it with the title bar's button.
    form->_pnDock->setFloating(true);
    EXPECT_EQ(form->_pnDock->windowTitle(), QStringLiteral("Tools"));
    EXPECT_EQ(view.Mode(), mbRendering);
    WaitPicture();
}

TEST_F(MainWindow, ZoomButton) {
    Open();
    TDSMandel& view = form->DSMandel;
    const Extended width = view.View().XMax() - view.View().XMin();
    // One click on the zoom button halves the width. Halving is exact in binary floating point, so
    // EXPECT_EQ can compare it without a tolerance.
    form->sbZoom->click();
    EXPECT_EQ(view.View().XMax() - view.View().XMin(), width / 2);
    EXPECT_EQ(form->_lbXmin->Caption(), FormatGeneral(view.View().XMin(), 15));
    WaitPicture();
    EXPECT_EQ(form->_lbZoomFactor->Caption(), QString::number(view.Statistic->ZoomLevel()));
}

// Deep in the plane the read-outs still tell the bounds apart, the zoom level
// reads in scientific notation, and clicks go on zooming.
TEST_F(MainWindow, DeepViewReadOuts) {
    Open();
    TDSMandel& view = form->DSMandel;
    view.SetMaxIter(300);
    // A width of 3E-200 lies far below what double precision can resolve around -0.75. The zoom
    // click then halves it to 1.5E-200.
    view.ExecuteScriptLine(QStringLiteral("MandelWidth(3E-200)"));
    view.ExecuteScriptLine(QStringLiteral("MandelCenter(-0.75 0.1)"));
    form->sbZoom->click();
    WaitPicture();
    EXPECT_TRUE(view.View().Deep());
    // At this depth the window shows the perturbation compute mode.
    EXPECT_EQ(form->_lbComputeMode->Caption(), QStringLiteral("cmPerturbation"));
    const QStringList bounds = {form->_lbXmin->Caption(), form->_lbXMax->Caption(),
                                form->_lbYMin->Caption(), form->_lbYMax->Caption()};
    EXPECT_NE(bounds[0], bounds[1]);
    EXPECT_NE(bounds[2], bounds[3]);
    // More than 200 characters are needed so that bounds 1.5E-200 apart still differ in their
    // printed digits.
    EXPECT_GT(bounds[0].size(), 200) << bounds[0].toStdString();
    // 1 / 1.5E-200 ≈ 6.67E199. The mantissa is built with the same formatter at 3 digits so that
    // the decimal separator matches.
    EXPECT_EQ(form->_lbZoomFactor->Caption(), FormatGeneral(6.67L, 3) + QStringLiteral("E199"))
        << "1 / 1.5e-200";
}

TEST_F(MainWindow, PopupMenu) {
    Open();
    QStringList names;
    // A submenu is identified by its menu's object name, a plain item or separator by its own.
    for (QAction* a : form->PopupMenu->actions()) {
        names.append(a->menu() ? a->menu()->objectName() : a->objectName());
    }
    // The full order, separators (_N…) included, is fixed here. Inserting or moving an item means
    // updating this text.
    EXPECT_EQ(names.join(QLatin1Char(' ')),
              QStringLiteral("cmStart cmPlayRecording _N10 cmScreen cmFloatingToolbar _N9 "
                             "cmOpenRecording cmSaveRecording cmSaveAs _N11 cmRecording "
                             "cmEditRecording cmClearRecording cmSaveToFile cmSaveLargePicture _N5 "
                             "cmRecordingToAvi "
                             "cmZoomOutToAVI _N1 cmAbout cmOnlineHelp cmLanguageList _NClose "
                             "cmClose"));
    // These items exist in the menu but are hidden on a first start.
    for (QAction* hidden : {form->cmPlayRecording, form->cmSaveAs, form->N11, form->cmRecording,
                            form->cmClearRecording, form->cmRecordingToAvi}) {
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    }
    // The Screen submenu holds seven actions.
    EXPECT_EQ(form->cmScreen->actions().size(), 7);
    EXPECT_EQ(form->cmScreen->title(), QStringLiteral("Screen"));

    // A left click on the title label opens the menu inside its corner.
    QTest::mouseClick(form->_lbMandel, Qt::LeftButton, {}, QPoint(5, 5));
    // The menu opens asynchronously, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->PopupMenu->isVisible(); }, kWait));
    // (A menu that would leave the screen is moved left onto it.)
    const QPoint corner = form->_lbMandel->mapToGlobal(QPoint(2, 2));
    // The menu's top is at the label's corner, and its left edge may lie left of it when it is
    // moved onto the screen.
    EXPECT_EQ(form->PopupMenu->pos().y(), corner.y());
    EXPECT_LE(form->PopupMenu->pos().x(), corner.x());
    form->PopupMenu->hide();
    // A right click on the title label must not open the menu.
    QTest::mouseClick(form->_lbMandel, Qt::RightButton, {}, QPoint(5, 5));
    QTest::qWait(20);
    EXPECT_FALSE(form->PopupMenu->isVisible()) << "only the left button opens it here";
    EXPECT_EQ(form->contextMenuPolicy(), Qt::NoContextMenu) << "the view has no menu";

    // A right click anywhere on the toolbar opens the menu.
    QContextMenuEvent onReadout(QContextMenuEvent::Mouse, QPoint(3, 3),
                                form->_lbSize->mapToGlobal(QPoint(3, 3)));
    // A context-menu event on a toolbar read-out opens the same menu.
    QApplication::sendEvent(form->_lbSize, &onReadout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->PopupMenu->isVisible(); }, kWait));
    form->PopupMenu->hide();
    QContextMenuEvent onView(QContextMenuEvent::Mouse, QPoint(3, 3),
                             form->DSMandelBox->mapToGlobal(QPoint(3, 3)));
    // The same event on the view is ignored.
    QApplication::sendEvent(form->DSMandelBox, &onView);
    QTest::qWait(20);
    EXPECT_FALSE(form->PopupMenu->isVisible());
}

TEST_F(MainWindow, LanguageChangeUpdatesCaptions) {
    Open();
    // A language is a folder under Languages holding a CaptionList.txt of key=value lines
    // separated by CRLF.
    ASSERT_TRUE(QDir().mkpath(languages.filePath(QStringLiteral("Languages/French"))));
    QFile french(languages.filePath(QStringLiteral("Languages/French/CaptionList.txt")));
    ASSERT_TRUE(french.open(QIODevice::WriteOnly));
    // From the expectations below, strings 13, 14 and 15 are the Start, Stop and Tools texts.
    french.write("FrmMandelBrot._lbIterMax.Hint=Itération max\r\n"
                 "strings.13=Démarrer\r\nstrings.14=Arrêter\r\nstrings.15=Outils\r\n");
    french.close();
    // The languages are listed again so that the new folder is found; French is then index 1.
    GlobalLanguage->ListLanguages(GlobalLanguage->Languages);
    // Floating shows the dock title and starts a picture, so the Stop text is on the button when
    // the language changes.
    form->SetFloatingToolbar(true);
    ASSERT_EQ(form->DSMandel.Mode(), mbRendering);
    GlobalLanguage->SetLanguageIndex(1);
    EXPECT_EQ(form->_sbStartStop->text(), QStringLiteral("Arrêter"));
    EXPECT_EQ(form->edMaxIter->toolTip(), QStringLiteral("Itération max"));
    EXPECT_EQ(form->_pnDock->windowTitle(), QStringLiteral("Outils"));
    WaitPicture();
    // Docking keeps the translated title. Once the picture ends, the button shows the translated
    // Start.
    form->SetFloatingToolbar(false);
    EXPECT_EQ(form->_pnDock->windowTitle(), QStringLiteral("Outils"));
    WaitPicture();
    EXPECT_EQ(form->_sbStartStop->text(), QStringLiteral("Démarrer"));
    // Index 0 is restored so that later tests see the base captions.
    GlobalLanguage->SetLanguageIndex(0);
}

TEST_F(MainWindow, CaptionExport) {
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("CaptionList.txt"));
    ExportBaseCaptionList(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The export separates its lines with CRLF.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    for (const char* expected :
         {"FrmMandelBrot.cbMaxIterAuto.Caption=Auto", "FrmMandelBrot.edMaxIter.Hint=MaxIter",
          "FrmMandelBrot.cbPalette.Hint=Color palette", "FrmMandelBrot.sbQuit.Caption=Quit",
          "FrmMandelBrot._lbSize.Hint=Size", "FrmMandelBrot.cmScreen.Caption=Screen",
          "FrmMandelBrot.cmPlayRecording.Caption=Play recording",
          "FrmMandelBrot.cmClose.Caption=Close", "strings.9=Frame count",
          "strings.19=Avi file already exists. Overwrite ?"}) {
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected;
    }
    // Controls named with a leading underscore get their captions at run time, and Qt's internal
    // objects (.qt_) are not the program's, so neither may appear as an exported caption.
    for (const QString& line : lines) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("FrmMandelBrot._")) &&
                     line.contains(QStringLiteral(".Caption=")))
            << "run-time captions are not exported: " << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral(".qt_"))) << line.toStdString();
    }
}

// A view of the same place, size and options computed from scratch.
void ExpectFreshPicture(TDSMandel& view) {
    // A second view, independent of the window, computes the same place from scratch to show what
    // the window should display.
    TDSMandel fresh;
    fresh.RefreshMode = rmTimer;
    // The automatic limit is off so that the fresh view keeps exactly the window's limit.
    fresh.MaxIterAuto = false;
    // The same thread count, bounds, view, limit, palette and compute mode leave only the
    // computation itself to compare.
    fresh.SetThreadCount(view.ThreadCount());
    fresh.SetBounds(0, 0, view.ImageWidth, view.ImageHeight);
    fresh.SetView(view.View());
    fresh.SetMaxIter(view.MaxIter());
    fresh.SetPalette(view.Palette());
    fresh.ComputeMode = view.ComputeMode;
    fresh.Start();
    // The wait ends only when the fresh view is idle and its statistics say it finished, so its
    // image is complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.Mode() == mbIdle && fresh.Statistic->Finished; },
                                kWait));
    // Images are compared whole and exactly. Any leftover from the old size or an interrupted
    // picture fails here.
    EXPECT_TRUE(view.Image == fresh.Image) << "the window shows a stale or partial picture";
}

// Ways in which the view's size changes while the window keeps its own.
struct ViewSizeChange {
    const char* name;
    // The function changes the view's size without resizing the window.
    void (*change)(TFrmMandelBrot& form);
};

// Each ViewSizeChange becomes one test case of this fixture.
class ViewSizeChanges : public MainWindow, public ::testing::WithParamInterface<ViewSizeChange> {};

TEST_P(ViewSizeChanges, ComputeThePictureOfTheNewSize) {
    Open();
    const QSize before = form->DSMandelBox->size();
    GetParam().change(*form);
    // The view has taken its new size once the box equals the image.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return form->DSMandelBox->size() ==
                   QSize(form->DSMandel.ImageWidth, form->DSMandel.ImageHeight);
        },
        kWait));
    WaitPicture();
    TDSMandel& view = form->DSMandel;
    EXPECT_EQ(form->_lbSize->Caption(),
              QStringLiteral("%1x%2").arg(view.ImageWidth).arg(view.ImageHeight));
    EXPECT_EQ(form->_lbNbPoint->Caption(), QString::number(view.ImageWidth * view.ImageHeight));
    ExpectFreshPicture(view);
    // before is taken but not compared.
    Q_UNUSED(before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewSizeChanges,
    ::testing::Values(
        // The user drags the splitter.
        ViewSizeChange{
            "SplitterDragged",
            [](TFrmMandelBrot& form) { form.resizeDocks({form._pnDock}, {200}, Qt::Horizontal); }},
        // A floating toolbar dragged across the window's right edge opens a
        // docking gap, which closes again when it is dropped elsewhere: the
        // main window's layout shrinks the view and gives the width back.
        ViewSizeChange{"DockingGapOpenedAndClosed",
                       [](TFrmMandelBrot& form) {
                           form.SetFloatingToolbar(true);
                           // The first picture after floating must finish before the box is
                           // resized, so the resizes do not overlap a restart.
                           ASSERT_TRUE(QTest::qWaitFor(
                               [&] {
                                   return form.DSMandel.Mode() == mbIdle &&
                                          form.DSMandel.Statistic->Finished;
                               },
                               kWait));
                           const QRect full = form.DSMandelBox->geometry();
                           // The view narrows by 20 up to 120 pixels and then widens back to 0,
                           // one step every 5 ms. This follows the gap a dragged tool window opens
                           // and closes.
                           for (int gap = 20; gap <= 120; gap += 20) {
                               form.DSMandelBox->setGeometry(full.adjusted(0, 0, -gap, 0));
                               QTest::qWait(5);
                           }
                           for (int gap = 100; gap >= 0; gap -= 20) {
                               form.DSMandelBox->setGeometry(full.adjusted(0, 0, -gap, 0));
                               QTest::qWait(5);
                           }
                       }},
        // The toolbar docked back by its title bar's button.
        ViewSizeChange{"DockedBackByTheUser",
                       [](TFrmMandelBrot& form) {
                           form.SetFloatingToolbar(true);
                           QTest::qWait(20);
                           // setFloating(false) is the same call the title bar's button makes.
                           form._pnDock->setFloating(false);
                       }}),
    [](const ::testing::TestParamInfo<ViewSizeChange>& info) {
        // The case name becomes the test name, such as Cases/ViewSizeChanges.SplitterDragged.
        return std::string(info.param.name);
    });

// The screen-size presets give the view exactly their size (800 x 600 is
// aligned to 800 x 592), with the toolbar docked (it scrolls in a lower
// window) or floating.
struct PresetCase {
    const char* name;
    // A pointer to the window's member, so that each case can name its preset action before any
    // window exists.
    QAction* TFrmMandelBrot::*preset;
    int width;
    int height;
    bool checked; // the "Screen" menu marks it: the view is exactly the preset
};

class ScreenPreset : public MainWindow,
                     public ::testing::WithParamInterface<std::tuple<PresetCase, bool>> {};

TEST_P(ScreenPreset, GivesTheViewExactlyThatSize) {
    // Each case is a preset paired with whether the toolbar floats.
    const auto& [c, floating] = GetParam();
    Open();
    form->SetFloatingToolbar(floating);
    WaitPicture();
    // The member pointer is applied to the window opened for this case.
    QAction* preset = (*form).*c.preset;
    preset->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->IsViewSize(c.width, c.height); }, kWait))
        << form->DSMandel.ImageWidth << " x " << form->DSMandel.ImageHeight;
    WaitPicture();
    EXPECT_EQ(form->DSMandelBox->size(), QSize(c.width, c.height));
    EXPECT_EQ(form->_lbSize->Caption(), QStringLiteral("%1x%2").arg(c.width).arg(c.height));
    form->PopupMenuSizePopup(form->cmScreen);
    // Only a preset the view matches exactly is marked, which is why 800x600 (592 high) expects no
    // mark.
    EXPECT_EQ(preset->isChecked(), c.checked);
}

// Combine produces 5 × 2 = 10 cases, named like 800x600Floating or 512x400Docked.
INSTANTIATE_TEST_SUITE_P(
    Presets, ScreenPreset,
    ::testing::Combine(
        ::testing::Values(PresetCase{"512x400", &TFrmMandelBrot::_cm512x400, 512, 400, true},
                          PresetCase{"608x480", &TFrmMandelBrot::_cm608x480, 608, 480, true},
                          PresetCase{"640x480", &TFrmMandelBrot::_cm640x480, 640, 480, true},
                          PresetCase{"720x576", &TFrmMandelBrot::_cm720x576, 720, 576, true},
                          PresetCase{"800x600", &TFrmMandelBrot::_cm800x600, 800, 592, false}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<PresetCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Floating" : "Docked");
    });

TEST_F(MainWindow, APresetLargerThanTheScreenSaysSo) {
    Open();
    const QSize before = form->DSMandelBox->size();
    const QSize largest = form->LargestViewSize();
    // A width 16 beyond the largest view cannot be given, so one error must name both the request
    // and the largest size.
    form->SetViewSize(largest.width() + 16, 400);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("%1 x 400").arg(largest.width() + 16)))
        << errors[0].toStdString();
    EXPECT_TRUE(
        errors[0].contains(QStringLiteral("%1 x %2").arg(largest.width()).arg(largest.height())))
        << errors[0].toStdString();
    errors.clear();
    QTest::qWait(20);
    // The refused request leaves the view's size as it was.
    EXPECT_EQ(form->DSMandelBox->size(), before);
    // What fits is given.
    form->SetViewSize(largest.width() / 16 * 16, 400);
    // The width is rounded down to a multiple of 16, for example 1910 / 16 * 16 = 1904.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->IsViewSize(largest.width() / 16 * 16, 400); }, kWait));
    WaitPicture();
}

// A stored zoom rate that would take more than a million pictures for one
// zoom step, or none at all, is not taken.
class StoredZoomRate : public MainWindow,
                       public ::testing::WithParamInterface<std::pair<const char*, double>> {};

TEST_P(StoredZoomRate, IsTakenOnlyWhenUsable) {
    const auto& [stored, expected] = GetParam();
    // The rate is written as text, the type it is stored with, so texts such as "inf" and "nan"
    // reach the parser.
    Store().WriteInitialString(QStringLiteral("ZoomProgressiveRatio"), QString::fromLatin1(stored));
    Open();
    EXPECT_DOUBLE_EQ(form->DSMandel.ZoomProgressiveRatio, expected);
}

// To double the zoom, 1.000000001 needs about ln 2 / 1E-9 ≈ 690 million pictures and 1.00001 about
// 69 thousand. Rates of 1 or below, infinity and NaN never get there, so each of them falls back
// to 1.01.
INSTANTIATE_TEST_SUITE_P(Rates, StoredZoomRate,
                         ::testing::Values(std::pair{"1.0000000000000002", 1.01},
                                           std::pair{"1.000000001", 1.01}, std::pair{"1", 1.01},
                                           std::pair{"0.5", 1.01}, std::pair{"inf", 1.01},
                                           std::pair{"nan", 1.01}, std::pair{"1.00001", 1.00001},
                                           std::pair{"1.05", 1.05}));

// A zoom out to the border started by a click shows how long the sequence
// has run, not the time since the machine started.
TEST_F(MainWindow, AZoomOutToTheBorderShowsItsOwnDuration) {
    Open();
    TDSMandel& view = form->DSMandel;
    // A small view keeps each frame of the sequence quick.
    form->SetViewSize(192, 160);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->IsViewSize(192, 160); }, kWait));
    WaitPicture();
    // A ratio of 1.5 makes each zoom-out step large, so the sequence reaches its second picture
    // soon.
    view.BorderZoomRatio = 1.5;
    form->cbZoom->setCurrentIndex(zmToBorder);
    form->cbZoomChange(form->cbZoom);
    QSignalSpy finished(&view, &TDSMandel::OnFinish);
    QElapsedTimer clock;
    clock.start();
    // The click at (96, 80) is the centre of the 192 x 160 view and starts the sequence.
    QTest::mouseClick(form->DSMandelBox, Qt::LeftButton, {}, QPoint(96, 80));
    // Two finish signals mean at least one picture of the sequence has completed after the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 2; }, kWait));
    const QStringList parts = form->_lbDuration->Caption().split(QLatin1Char(':'));
    ASSERT_GE(parts.size(), 2) << form->_lbDuration->Caption().toStdString();
    int64_t seconds = 0;
    // The caption is read base 60 from the left, for example "1:02:05" gives (1 × 60 + 2) × 60 + 5
    // = 3725 seconds.
    for (const QString& part : parts) {
        seconds = seconds * 60 + part.toLongLong();
    }
    // The shown time may not exceed the wall-clock time since the click plus one second of
    // rounding.
    EXPECT_LE(seconds, clock.elapsed() / 1000 + 1) << form->_lbDuration->Caption().toStdString();
    // The sequence is cancelled and the view left idle before the fixture closes the window.
    view.Cancel();
    WaitIdle();
}

// The read-out formats: tables of cases.
struct FrameCountCase {
    int32_t frames;
    int bitrate;
    int64_t seconds;
    const char* text;
    const char* hint;
};

class FrameCountFormat : public MainWindow, public ::testing::WithParamInterface<FrameCountCase> {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        // The hint is built from registered strings such as "Frame count", so they must be
        // registered before any case runs.
        RegisterMandelbrotStrings();
    }
};

TEST_P(FrameCountFormat, TextAndHint) {
    const FrameCountCase& c = GetParam();
    // Text and hint take the same frames, frame time in ms and estimated seconds. For example,
    // 10000 × 40 ms = 400 s shows as 6:40, and 3000 × 2000 ms = 6000 s shows as 1:40:00.
    EXPECT_EQ(TFrmMandelBrot::FrameCountText(c.frames, c.bitrate, c.seconds),
              QString::fromUtf8(c.text));
    EXPECT_EQ(TFrmMandelBrot::FrameCountHint(c.frames, c.bitrate, c.seconds),
              QString::fromUtf8(c.hint));
}

// The movie plays frames x frame time: 71 frames of 20 ms last 1.42 s (not
// "3 s", the count divided by the frame time).
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameCountFormat,
    ::testing::Values(
        FrameCountCase{71, 20, 3, "71 - 1.42 s [0:03]",
                       "Frame count : 71 \r\nMovie duration : 1.42 s\r\nEstimated time : 0:03"},
        FrameCountCase{1234, 20, 3725, "1234 - 24.68 s [1:02:05]",
                       "Frame count : 1234 \r\nMovie duration : 24.68 s\r\nEstimated time : "
                       "1:02:05"},
        FrameCountCase{19, 20, 3600, "19 - 0.38 s [60:00]",
                       "Frame count : 19 \r\nMovie duration : 0.38 s\r\nEstimated time : 60:00"},
        // From a minute on, minutes and seconds.
        FrameCountCase{10000, 40, 61, "10000 - 6:40 [1:01]",
                       "Frame count : 10000 \r\nMovie duration : 6:40\r\nEstimated time : 1:01"},
        FrameCountCase{3000, 2000, 0, "3000 - 1:40:00 [0:00]",
                       "Frame count : 3000 \r\nMovie duration : 1:40:00\r\nEstimated time : "
                       "0:00"},
        // Without a frame rate there is no movie length to show.
        FrameCountCase{500, 0, 61, "500 - [1:01]", "Frame count : 500 \r\nEstimated time : 1:01"},
        FrameCountCase{500, -4, 0, "500 - [0:00]", "Frame count : 500 \r\nEstimated time : 0:00"}));

TEST(ReadoutFormat, ImageDuration) {
    // Whole seconds, then the remaining milliseconds in four digits: 61003 ms is 61 s and 3 ms,
    // shown as "61:0003".
    EXPECT_EQ(TFrmMandelBrot::ImageDurationText(61003), QStringLiteral("61:0003"));
    EXPECT_EQ(TFrmMandelBrot::ImageDurationText(12345), QStringLiteral("12:0345"));
    EXPECT_EQ(TFrmMandelBrot::ImageDurationText(250), QStringLiteral("0:0250"));
}

TEST(ReadoutFormat, ShareInTheUsersFormat) {
    // 1234 / 307200 × 100 ≈ 0.4017, rounded to "0.40%".
    EXPECT_EQ(TFrmMandelBrot::ShareText(1234, 1234 / (640.0 * 480) * 100),
              QStringLiteral("1234 (0.40%)"));
    EXPECT_EQ(TFrmMandelBrot::ShareText(100, 100 / 300.0 * 100), QStringLiteral("100 (33.33%)"));
    // The default locale is saved so that it can be restored, since setDefault changes it for the
    // whole process.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // The percentage follows the default locale's decimal separator, which is a comma in French.
    EXPECT_EQ(TFrmMandelBrot::ShareText(100, 100 / 300.0 * 100), QStringLiteral("100 (33,33%)"));
    QLocale::setDefault(saved);
}

} // namespace

namespace {

// Stands for any event handler that fails.
class TFailingHandler : public QObject {
public:
    // Only User events throw, so ordinary events sent to the object are handled as usual.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            throw std::runtime_error("The handler failed.");
        }
        return QObject::event(e);
    }
};

// An exception that escapes Qt's event handling is reported once; the
// program then ends as Quit ends it (every window closes) with status 1.
class ApplicationErrorBox : public ::testing::Test {
protected:
    // The test needs the application object the program defines, since only that type has
    // ExitLoop.
    TMandelApplication* app = qobject_cast<TMandelApplication*>(qApp);
    QStringList shown;
    QList<int> exits;
    TvkErrorHandler previous;

    void SetUp() override {
        ASSERT_TRUE(app);
        // Messages are collected instead of shown in a box, and the previous handler is kept so it
        // can be put back.
        previous = vkSetErrorHandler([this](const QString& m) { shown.append(m); });
        // The exit status is recorded instead of ending the test process.
        app->ExitLoop = [this](int status) { exits.append(status); };
    }
    void TearDown() override {
        vkSetErrorHandler(previous);
        // Restores an ExitLoop that ends the event loop with the given status.
        app->ExitLoop = [](int status) { QCoreApplication::exit(status); };
    }
};

TEST_F(ApplicationErrorBox, ReportsOnceThenEndsTheProgram) {
    QWidget window;
    window.show();
    TFailingHandler handler;
    QEvent event(QEvent::User);
    // The application catches the exception, so sendEvent returns false instead of letting it
    // escape.
    EXPECT_FALSE(QCoreApplication::sendEvent(&handler, &event));
    // A second failure before the program has ended is not reported again.
    QEvent again(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&handler, &again));
    // Processing events lets the window closing and the recorded exit take effect.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringList({QStringLiteral("The handler failed.")}));
    EXPECT_EQ(exits, QList<int>({1}));
    EXPECT_FALSE(window.isVisible()) << "the program ends as Quit ends it";
}

TEST_F(ApplicationErrorBox, AFailureWhileTheBoxShowsOpensNoSecondBox) {
    TFailingHandler handler;
    // The box runs an event loop of its own; an event it delivers fails too.
    vkSetErrorHandler([&](const QString& m) {
        shown.append(m);
        if (shown.size() == 1) {
            QEvent again(QEvent::User);
            QCoreApplication::sendEvent(&handler, &again);
        }
    });
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&handler, &event);
    QCoreApplication::processEvents();
    // The failure inside the handler is not reported, so exactly one message is collected and one
    // exit with status 1 is recorded.
    EXPECT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(exits, QList<int>({1}));
}

} // namespace
