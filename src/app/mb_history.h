#pragma once

#include "dsview.h"

#include <QList>
#include <QString>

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
    // the current entry already.
    void Visit(const TDSView& view);
    bool CanGoBack() const { return FIndex > 0; }
    bool CanGoForward() const { return FIndex + 1 < FViews.size(); }
    // Moves the position by `step` (-1 back, +1 forward) and returns the view
    // there; false when there is none that way.
    bool Step(int step, TDSView& view);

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
    int FIndex = -1;
};
