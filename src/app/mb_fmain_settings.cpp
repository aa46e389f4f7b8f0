// What the main window keeps between runs: restored at its first
// activation, saved when it closes.
#include "mb_fmain.h"

#include "dspaintbox.h"
#include "mb_fmain_internal.h"
#include "vk_contexte.h"
#include "vk_error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QMetaEnum>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

namespace {

// The views seen, kept between runs.
const QString kHistorySection = QStringLiteral("History");

// Ordinals read back from the store: a value outside the enumeration (an
// edited or damaged store) keeps the current one rather than reaching the
// view, which takes only members.
template <typename E> int StoredOrdinal(const QString& name, int current) {
    const int value = GlobalContexte->ReadInitialInteger(name, current);
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    return meta.valueToKey(value) ? value : current;
}

} // namespace

void TFrmMandelBrot::FormActivate(QObject*) {
    if (Activated || !GlobalContexte) {
        return;
    }
    TvkContexte& store = *GlobalContexte;
    // A stored width leaves the view at least its smallest size.
    const int toolbarWidth =
        store.ReadInitialInteger(QStringLiteral("ToolbarWidth"), ToolbarPanelWidth());
    const int widest = std::max(_pnToolbar->minimumWidth(),
                                width() - kSplitterWidth - DSMandelBox->minimumWidth());
    resizeDocks({_pnDock}, {std::clamp(toolbarWidth, _pnToolbar->minimumWidth(), widest)},
                Qt::Horizontal);
    if (store.ReadInitialBool(QStringLiteral("FloatingToolbar")) && !ToolbarFloating()) {
        TFlagGuard changing(FChangingDock);
        _pnDock->setFloating(true);
        store.RestorePlacement(_pnDock, kToolWindowSection);
        KeepToolWindowOnScreen();
        PrepareToolWindow();
    }

    DSMandel.SetPalette(StoredOrdinal<TdsPalette>(QStringLiteral("Palette"), DSMandel.Palette()));
    DSMandel.ZoomMode = static_cast<TdsZoomMode>(
        StoredOrdinal<TdsZoomMode>(QStringLiteral("ZoomMode"), DSMandel.ZoomMode));
    DSMandel.SetZoomFactor(
        StoredOrdinal<TdsZoomFactor>(QStringLiteral("ZoomFactor"), DSMandel.ZoomFactor()));
    DSMandel.MaxIterAuto = store.ReadInitialBool(QStringLiteral("MaxIterAuto"));
    if (!DSMandel.MaxIterAuto) {
        DSMandel.SetMaxIter(
            store.ReadInitialInteger(QStringLiteral("MaxIter"), DSMandel.MaxIter()));
    }
    DSMandel.ComputeMode = static_cast<TdsComputeMode>(
        StoredOrdinal<TdsComputeMode>(QStringLiteral("ComputeMode"), DSMandel.ComputeMode));
    DSMandel.SetZoomDirection(static_cast<TdsZoomDirection>(
        StoredOrdinal<TdsZoomDirection>(QStringLiteral("ZoomDirection"), DSMandel.ZoomDirection)));
    {
        // Values the spin boxes could not have shown are damage: the
        // defaults instead.
        TSmoothColouring smooth;
        smooth.On = store.ReadInitialBool(QStringLiteral("SmoothColours"));
        const double offset = store.ReadInitialFloat(QStringLiteral("PaletteOffset"), 0);
        const double density = store.ReadInitialFloat(QStringLiteral("PaletteDensity"), 1);
        if (offset >= edPaletteOffset->minimum() && offset <= edPaletteOffset->maximum()) {
            smooth.Offset = offset;
        }
        if (density >= edPaletteDensity->minimum() && density <= edPaletteDensity->maximum()) {
            smooth.Density = density;
        }
        const QSignalBlocker b1(cbSmooth), b2(edPaletteOffset), b3(edPaletteDensity);
        cbSmooth->setChecked(smooth.On);
        edPaletteOffset->setValue(smooth.Offset);
        edPaletteDensity->setValue(smooth.Density);
        DSMandel.SetSmoothColouring(smooth);
    }
    RecordingFileName = store.ReadInitialString(QStringLiteral("MandelbrotFile"));
    // A rate of 1 or less would make every progressive zoom run for ever,
    // one barely above 1 for millions of pictures a step; the movie dialog
    // never stores either, so it can only be damage.
    if (const double rate = store.ReadInitialFloat(QStringLiteral("ZoomProgressiveRatio"),
                                                   DSMandel.ZoomProgressiveRatio);
        ProgressiveRatioAcceptable(rate)) {
        DSMandel.ZoomProgressiveRatio = rate;
    }
    DSMandel.AviBitrate =
        store.ReadInitialInteger(QStringLiteral("AviBitRate"), DSMandel.AviBitrate);
    RestoreWriterSettings();
    if (DSMandel.ZoomMode == zmToBorder) {
        DSMandel.ZoomMode = zmNormal;
    }

    cbPalette->setCurrentIndex(DSMandel.Palette());
    cbZoom->setCurrentIndex(DSMandel.ZoomMode);
    cbZoomFactor->setCurrentIndex(DSMandel.ZoomFactor());
    cbCompute->setCurrentIndex(DSMandel.ComputeMode);
    cbZoomDirection->setCurrentIndex(DSMandel.ZoomDirection);
    cbMaxIterAuto->setChecked(DSMandel.MaxIterAuto);

    History.Load(store, kHistorySection);

    // Every start shows the whole set, fitted once to the view's shape: the
    // sizes the view went through while the window was being built (the
    // menu bar laid out at another width) leave no trace in it.
    DSMandel.SetView(HomeView(DSMandel.ImageWidth, DSMandel.ImageHeight));
    DSMandel.Reset();
    Activated = true;
    // The keys move the view from the start; the lists and the edit take
    // them again once the user clicks into them.
    DSMandelBox->setFocus(Qt::OtherFocusReason);
    // The first picture starts with the first resize after activation; a
    // window that already has its final size gets no such resize, so one
    // is run once the layout has settled.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FDestroying) {
                return;
            }
            vkGuard([&] { FormResize(this); });
            // The view of this start follows the ones of the last run.
            NoteView();
            if (!FRecordingToOpen.isEmpty()) {
                const QString fileName = std::exchange(FRecordingToOpen, QString());
                vkGuard([&] { OpenRecordingFile(fileName); });
            }
        },
        Qt::QueuedConnection);
}

void TFrmMandelBrot::RestoreWriterSettings() {
    try {
        DSMandel.AviWriter.SelectCompressor(
            GlobalContexte->ReadInitialString(QStringLiteral("FourCC")));
    } catch (const std::exception&) {
        // A compressor that is no longer installed: movies stay
        // uncompressed until the user picks another.
    }
    DSMandel.AviWriter.SetCompressionQuality(GlobalContexte->ReadInitialInteger(
        QStringLiteral("CompressionQuality"), TAviWriter_2::DefaultCompressionQuality));
}

void TFrmMandelBrot::SaveWriterSettings() {
    GlobalContexte->WriteInitialString(QStringLiteral("FourCC"),
                                       DSMandel.AviWriter.CompressorFourCC());
    GlobalContexte->WriteInitialInteger(QStringLiteral("CompressionQuality"),
                                        DSMandel.AviWriter.CompressionQuality());
}

void TFrmMandelBrot::FormClose(QObject* sender, TCloseAction& action) {
    // A movie being written is completed with the frames it has, and a
    // running sequence or playback ends, before anything is saved: the zoom
    // mode saved is then the user's, not the movie's.
    if (DSMandel.AviActive || DSMandel.Mode() == mbRendering || DSMandel.Playing) {
        vkGuard([&] { DSMandel.Cancel(); });
    }
    if (GlobalContexte) {
        TvkContexte& store = *GlobalContexte;
        const bool floating = ToolbarFloating();
        // The tool window's frame takes a little of the floating toolbar's
        // width; the window's own width is what the toolbar had when docked.
        store.WriteInitialInteger(QStringLiteral("ToolbarWidth"),
                                  floating ? _pnDock->width() : ToolbarPanelWidth());
        store.WriteInitialBool(QStringLiteral("FloatingToolbar"), floating);
        if (floating) {
            store.SavePlacement(_pnDock, kToolWindowSection);
        }
        store.WriteInitialInteger(QStringLiteral("Palette"), DSMandel.Palette());
        store.WriteInitialInteger(QStringLiteral("ZoomMode"), DSMandel.ZoomMode);
        store.WriteInitialInteger(QStringLiteral("ZoomFactor"), DSMandel.ZoomFactor());
        store.WriteInitialBool(QStringLiteral("MaxIterAuto"), DSMandel.MaxIterAuto);
        store.WriteInitialInteger(QStringLiteral("MaxIter"), DSMandel.MaxIter());
        store.WriteInitialInteger(QStringLiteral("ComputeMode"), DSMandel.ComputeMode);
        store.WriteInitialInteger(QStringLiteral("ZoomDirection"), DSMandel.ZoomDirection);
        store.WriteInitialString(QStringLiteral("MandelbrotFile"), RecordingFileName);
        store.WriteInitialBool(QStringLiteral("SmoothColours"), DSMandel.SmoothColouring().On);
        store.WriteInitialFloat(QStringLiteral("PaletteOffset"), DSMandel.SmoothColouring().Offset);
        store.WriteInitialFloat(QStringLiteral("PaletteDensity"),
                                DSMandel.SmoothColouring().Density);
        SaveWriterSettings();
        store.WriteInitialFloat(QStringLiteral("ZoomProgressiveRatio"),
                                DSMandel.ZoomProgressiveRatio);
        store.WriteInitialInteger(QStringLiteral("AviBitRate"), DSMandel.AviBitrate);
        History.Save(store, kHistorySection);
    }
    TFrmBaseMain::FormClose(sender, action);
}
