// What the main window keeps between runs: one table of what it keeps in
// the store, which the first activation reads and closing writes.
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

#include <functional>
#include <utility>
#include <variant>
#include <vector>

namespace {

using W = TFrmMandelBrot;

// The views seen, kept between runs.
const QString kHistorySection = QStringLiteral("History");

// A value of the store's "Initial" section. T is how the store keeps it:
// int32_t and bool (0 or 1) as integers, double and QString as texts.
template <typename T> struct TStoredValue {
    QString Key;
    // What a load takes where the store has no value of that type, or one
    // that Accepts refuses; empty: the window's value as it is.
    std::function<T(const W&)> Default;
    // The window's value: what closing saves.
    std::function<T(const W&)> Get;
    // The window takes the value loaded.
    std::function<void(W&, T)> Set;
    // Whether the window can take a stored value at all (an edited or
    // damaged store may hold anything); empty: every value.
    std::function<bool(const W&, T)> Accepts;
};

using TInteger = TStoredValue<int32_t>;
using TFlag = TStoredValue<bool>;
using TNumber = TStoredValue<double>;
using TText = TStoredValue<QString>;

// A section of its own, read and written whole by a part of the window.
struct TStoredSection {
    QString Section;
    // Empty where loading another value reads it.
    std::function<void(W&, TvkContexte&, const QString&)> Load;
    std::function<void(const W&, TvkContexte&, const QString&)> Save;
};

// The default of a load: the window's value as it is.
constexpr std::nullptr_t AsItIs = nullptr;
// What a load accepts: every value of the type.
constexpr std::nullptr_t AnyValue = nullptr;

template <typename T> std::function<T(const W&)> Fixed(T value) {
    return [value](const W&) { return value; };
}

// Ordinals: a value outside the enumeration keeps the window's rather than
// reaching the view, which takes only members.
template <typename E> bool IsMember(const W&, int32_t value) {
    return QMetaEnum::fromType<E>().valueToKey(value) != nullptr;
}

// The store reads a missing flag as off and a missing text as empty, the
// defaults of every flag and text kept here.
int32_t Read(TvkContexte& store, const QString& key, int32_t fallback) {
    return store.ReadInitialInteger(key, fallback);
}
bool Read(TvkContexte& store, const QString& key, bool fallback) {
    Q_ASSERT(!fallback);
    return store.ReadInitialBool(key);
}
double Read(TvkContexte& store, const QString& key, double fallback) {
    return store.ReadInitialFloat(key, fallback);
}
QString Read(TvkContexte& store, const QString& key, const QString& fallback) {
    Q_ASSERT(fallback.isEmpty());
    return store.ReadInitialString(key);
}

void Write(TvkContexte& store, const QString& key, int32_t value) {
    store.WriteInitialInteger(key, value);
}
void Write(TvkContexte& store, const QString& key, bool value) {
    store.WriteInitialBool(key, value);
}
void Write(TvkContexte& store, const QString& key, double value) {
    store.WriteInitialFloat(key, value);
}
void Write(TvkContexte& store, const QString& key, const QString& value) {
    store.WriteInitialString(key, value);
}

template <typename T> void Load(const TStoredValue<T>& value, W& window, TvkContexte& store) {
    const T fallback = value.Default ? value.Default(window) : value.Get(window);
    T stored = Read(store, value.Key, fallback);
    if (value.Accepts && !value.Accepts(window, stored)) {
        stored = fallback;
    }
    value.Set(window, stored);
}

void Load(const TStoredSection& section, W& window, TvkContexte& store) {
    if (section.Load) {
        section.Load(window, store, section.Section);
    }
}

template <typename T> void Save(const TStoredValue<T>& value, const W& window, TvkContexte& store) {
    Write(store, value.Key, value.Get(window));
}

void Save(const TStoredSection& section, const W& window, TvkContexte& store) {
    if (section.Save) {
        section.Save(window, store, section.Section);
    }
}

// The smooth colouring's controls show the view's without running their
// handler.
void ShowSmoothColouring(W& window, const TSmoothColouring& smooth) {
    const QSignalBlocker b1(window.cbSmooth), b2(window.edPaletteOffset),
        b3(window.edPaletteDensity);
    window.cbSmooth->setChecked(smooth.On);
    window.edPaletteOffset->setValue(smooth.Offset);
    window.edPaletteDensity->setValue(smooth.Density);
    window.DSMandel.SetSmoothColouring(smooth);
}

} // namespace

struct TFrmMandelBrot::TStoredOption {
    std::variant<TInteger, TFlag, TNumber, TText, TStoredSection> Kept;
};

// In the order of the load: a value may depend on one before it.
const std::vector<TFrmMandelBrot::TStoredOption>& TFrmMandelBrot::StoredOptions() {
    static const std::vector<TStoredOption> options = {
        // The tool window's frame takes a little of the floating toolbar's
        // width; the window's own width is what the toolbar had when
        // docked.
        {TInteger{"ToolbarWidth", [](const W& w) { return w.ToolbarPanelWidth(); },
                  [](const W& w) {
                      return w.ToolbarFloating() ? w._pnDock->width() : w.ToolbarPanelWidth();
                  },
                  [](W& w, int32_t width) { w.RestoreToolbarWidth(width); }, AnyValue}},
        {TFlag{"FloatingToolbar", Fixed(false), [](const W& w) { return w.ToolbarFloating(); },
               [](W& w, bool floating) { w.RestoreFloatingToolbar(floating); }, AnyValue}},
        // Read when the toolbar floats again.
        {TStoredSection{kToolWindowSection, nullptr,
                        [](const W& w, TvkContexte& store, const QString& section) {
                            if (w.ToolbarFloating()) {
                                store.SavePlacement(w._pnDock, section);
                            }
                        }}},

        {TInteger{"Palette", AsItIs, [](const W& w) { return w.DSMandel.Palette(); },
                  [](W& w, int32_t palette) {
                      w.DSMandel.SetPalette(palette);
                      w.cbPalette->setCurrentIndex(w.DSMandel.Palette());
                  },
                  IsMember<TdsPalette>}},
        // A zoom out to the border is a movie being made, never a mode to
        // start in.
        {TInteger{"ZoomMode", AsItIs, [](const W& w) { return w.DSMandel.ZoomMode; },
                  [](W& w, int32_t mode) {
                      w.DSMandel.ZoomMode =
                          mode == zmToBorder ? zmNormal : static_cast<TdsZoomMode>(mode);
                      w.cbZoom->setCurrentIndex(w.DSMandel.ZoomMode);
                  },
                  IsMember<TdsZoomMode>}},
        {TInteger{"ZoomFactor", AsItIs, [](const W& w) { return w.DSMandel.ZoomFactor(); },
                  [](W& w, int32_t factor) {
                      w.DSMandel.SetZoomFactor(factor);
                      w.cbZoomFactor->setCurrentIndex(w.DSMandel.ZoomFactor());
                  },
                  IsMember<TdsZoomFactor>}},
        {TFlag{"MaxIterAuto", Fixed(false), [](const W& w) { return w.DSMandel.MaxIterAuto; },
               [](W& w, bool automatic) {
                   w.DSMandel.MaxIterAuto = automatic;
                   w.cbMaxIterAuto->setChecked(automatic);
               },
               AnyValue}},
        // With the automatic limit on, the stored limit is not taken.
        {TInteger{"MaxIter", AsItIs, [](const W& w) { return w.DSMandel.MaxIter(); },
                  [](W& w, int32_t limit) {
                      if (!w.DSMandel.MaxIterAuto) {
                          w.DSMandel.SetMaxIter(limit);
                      }
                  },
                  AnyValue}},
        {TInteger{"ComputeMode", AsItIs, [](const W& w) { return w.DSMandel.ComputeMode; },
                  [](W& w, int32_t mode) {
                      w.DSMandel.ComputeMode = static_cast<TdsComputeMode>(mode);
                      w.cbCompute->setCurrentIndex(w.DSMandel.ComputeMode);
                  },
                  IsMember<TdsComputeMode>}},
        {TInteger{"ZoomDirection", AsItIs, [](const W& w) { return w.DSMandel.ZoomDirection; },
                  [](W& w, int32_t direction) {
                      w.DSMandel.SetZoomDirection(static_cast<TdsZoomDirection>(direction));
                      w.cbZoomDirection->setCurrentIndex(w.DSMandel.ZoomDirection);
                  },
                  IsMember<TdsZoomDirection>}},

        // Values the spin boxes could not have shown are damage: the
        // defaults instead.
        {TFlag{"SmoothColours", Fixed(false),
               [](const W& w) { return w.DSMandel.SmoothColouring().On; },
               [](W& w, bool on) {
                   TSmoothColouring smooth = w.DSMandel.SmoothColouring();
                   smooth.On = on;
                   ShowSmoothColouring(w, smooth);
               },
               AnyValue}},
        {TNumber{"PaletteOffset", Fixed(TSmoothColouring{}.Offset),
                 [](const W& w) { return w.DSMandel.SmoothColouring().Offset; },
                 [](W& w, double offset) {
                     TSmoothColouring smooth = w.DSMandel.SmoothColouring();
                     smooth.Offset = offset;
                     ShowSmoothColouring(w, smooth);
                 },
                 [](const W& w, double offset) {
                     return offset >= w.edPaletteOffset->minimum() &&
                            offset <= w.edPaletteOffset->maximum();
                 }}},
        {TNumber{"PaletteDensity", Fixed(TSmoothColouring{}.Density),
                 [](const W& w) { return w.DSMandel.SmoothColouring().Density; },
                 [](W& w, double density) {
                     TSmoothColouring smooth = w.DSMandel.SmoothColouring();
                     smooth.Density = density;
                     ShowSmoothColouring(w, smooth);
                 },
                 [](const W& w, double density) {
                     return density >= w.edPaletteDensity->minimum() &&
                            density <= w.edPaletteDensity->maximum();
                 }}},

        // The last recording's name comes back; the recording itself is
        // not loaded.
        {TText{"MandelbrotFile", Fixed(QString()), [](const W& w) { return w.RecordingFileName; },
               [](W& w, const QString& fileName) { w.RecordingFileName = fileName; }, AnyValue}},
        // A rate of 1 or less would make every progressive zoom run for
        // ever, one barely above 1 for millions of pictures a step; the
        // movie dialog never stores either, so it can only be damage.
        {TNumber{"ZoomProgressiveRatio", AsItIs,
                 [](const W& w) { return w.DSMandel.ZoomProgressiveRatio; },
                 [](W& w, double rate) { w.DSMandel.ZoomProgressiveRatio = rate; },
                 [](const W&, double rate) { return ProgressiveRatioAcceptable(rate); }}},
        {TInteger{"AviBitRate", AsItIs, [](const W& w) { return w.DSMandel.AviBitrate; },
                  [](W& w, int32_t frameTime) { w.DSMandel.AviBitrate = frameTime; }, AnyValue}},
        {TText{"FourCC", Fixed(QString()),
               [](const W& w) { return w.DSMandel.AviWriter.CompressorFourCC(); },
               [](W& w, const QString& fourCC) {
                   try {
                       w.DSMandel.AviWriter.SelectCompressor(fourCC);
                   } catch (const std::exception&) {
                       // A compressor that is no longer installed: movies
                       // stay uncompressed until the user picks another.
                   }
               },
               AnyValue}},
        {TInteger{
            "CompressionQuality", Fixed<int32_t>(TAviWriter_2::DefaultCompressionQuality),
            [](const W& w) { return w.DSMandel.AviWriter.CompressionQuality(); },
            [](W& w, int32_t quality) { w.DSMandel.AviWriter.SetCompressionQuality(quality); },
            AnyValue}},

        {TStoredSection{kHistorySection,
                        [](W& w, TvkContexte& store, const QString& section) {
                            w.History.Load(store, section);
                        },
                        [](const W& w, TvkContexte& store, const QString& section) {
                            w.History.Save(store, section);
                        }}},
    };
    return options;
}

void TFrmMandelBrot::LoadOptions(TvkContexte& store) {
    for (const TStoredOption& option : StoredOptions()) {
        std::visit([&](const auto& kept) { Load(kept, *this, store); }, option.Kept);
    }
}

void TFrmMandelBrot::SaveOptions(TvkContexte& store) const {
    for (const TStoredOption& option : StoredOptions()) {
        std::visit([&](const auto& kept) { Save(kept, *this, store); }, option.Kept);
    }
}

void TFrmMandelBrot::FormActivate(QObject*) {
    if (Activated || !GlobalContexte) {
        return;
    }
    LoadOptions(*GlobalContexte);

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

void TFrmMandelBrot::FormClose(QObject* sender, TCloseAction& action) {
    // A movie being written is completed with the frames it has, and a
    // running sequence or playback ends, before anything is saved: the zoom
    // mode saved is then the user's, not the movie's.
    if (DSMandel.AviActive || DSMandel.Mode() == mbRendering || DSMandel.Playing) {
        vkGuard([&] { DSMandel.Cancel(); });
    }
    if (GlobalContexte) {
        SaveOptions(*GlobalContexte);
    }
    TFrmBaseMain::FormClose(sender, action);
}
