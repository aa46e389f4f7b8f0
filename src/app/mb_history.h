#pragma once

#include "dsview.h"
#include "viewport.h"

#include <QList>
#include <QString>

#include <optional>

class TvkContexte;

// The views the user has seen, oldest first, with a position in them as a
// browser keeps its pages: going somewhere new drops the views ahead of the
// position; back and forward move the position. At most kCapacity views are
// kept (the oldest go first). The list is kept in the settings store between
// runs, every view as text with all its digits, so deep views come back
// exactly.
class TViewHistory {
public:
    static constexpr int kCapacity = 1000;

    // The user reached `view`: it becomes the current entry unless it is
    // the current entry already. A viewport is kept with its view while the
    // program runs (not in the store), so that going back shows its very
    // pixels.
    void Visit(const TDSView& view);
    void Visit(const TViewport& viewport);
    bool CanGoBack() const { return FIndex > 0; }
    bool CanGoForward() const { return FIndex + 1 < FViews.size(); }
    // Moves the position by `step` (-1 back, +1 forward) and returns the view
    // there, and its viewport when it has one; false when there is none that
    // way.
    bool Step(int step, TDSView& view, std::optional<TViewport>* viewport = nullptr);

    int Count() const { return static_cast<int>(FViews.size()); }
    int Index() const { return FIndex; }
    const TDSView& At(int i) const { return FViews[i]; }
    void Clear();

    // Writes the list into `section` of the store, replacing what it held;
    // reads it back (entries that do not read as a view are skipped).
    void Save(TvkContexte& store, const QString& section) const;
    void Load(TvkContexte& store, const QString& section);

    // A view as text and back: "B xmin xmax ymin ymax" for a view held in
    // 80-bit bounds (each exact), "C bitsX bitsY cx cy width height" for a
    // deep one (the centre with every bit). "." is the decimal point
    // whatever the locale.
    static QString ToText(const TDSView& view);
    static bool FromText(const QString& text, TDSView& view);

private:
    QList<TDSView> FViews;
    QList<std::optional<TViewport>> FViewports; // beside FViews
    int FIndex = -1;
};
