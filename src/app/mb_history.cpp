/*
 * Keeps a browser-like list of views in FViews with a current position FIndex and a parallel
 * FViewports list that only Visit(TViewport) fills. Visit drops the entries ahead of the position,
 * appends, and trims the oldest beyond kCapacity, while Step moves the position. Save stores each
 * view through ToText, joined by ';', together with the position. Load rebuilds the list through
 * FromText, skipping entries that fail, and maps the saved position onto what remains; viewports
 * live only in memory and come back empty.
 */
#include "mb_history.h"

#include "vk_contexte.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

const QString kPosition = QStringLiteral("Position");
const QString kViews = QStringLiteral("Views");

// Enough decimal digits that a number of `bits` reads back to the same bits.
int DigitsFor(long bits) {
    // Each bit is worth log10(2) decimal digits, plus two as margin: 64 bits gives ceil(19.27) + 2
    // = 22 digits.
    return static_cast<int>(std::ceil(static_cast<double>(bits) * std::log10(2.0))) + 2;
}

QString Text(const TBigFloat& value) {
    return QString::fromStdString(value.ToString(DigitsFor(value.Bits())));
}

bool Read(const QString& text, long bits, TBigFloat& out) {
    return TBigFloat::Parse(text.toStdString(), bits, out);
}

} // namespace

void TViewHistory::Visit(const TDSView& view) {
    // Revisiting the current view adds nothing, so repeated navigation to the same place does not
    // grow the list.
    if (FIndex >= 0 && FViews[FIndex] == view) {
        return;
    }
    // Drops the forward entries; with FIndex -1 the list is empty and both erasures start at
    // begin().
    FViews.erase(FViews.begin() + (FIndex + 1), FViews.end());
    FViewports.erase(FViewports.begin() + (FIndex + 1), FViewports.end());
    FViews.append(view);
    FViewports.append(std::nullopt);
    // Trimming both lists from the front keeps them the same length; with 1000 entries a new visit
    // appends a 1001st and removes the first, leaving FIndex 999.
    while (FViews.size() > kCapacity) {
        FViews.removeFirst();
        FViewports.removeFirst();
    }
    FIndex = static_cast<int>(FViews.size()) - 1;
}

void TViewHistory::Visit(const TViewport& viewport) {
    Visit(viewport.View());
    // Visit always leaves FIndex on a valid entry, and the viewport replaces any earlier one even
    // when the view was already current.
    FViewports[FIndex] = viewport;
}

bool TViewHistory::Step(int step, TDSView& view, std::optional<TViewport>* viewport) {
    const int next = FIndex + step;
    // Any step size is allowed; a zero step or a target outside the list changes nothing and keeps
    // FIndex.
    if (step == 0 || next < 0 || next >= FViews.size()) {
        return false;
    }
    FIndex = next;
    view = FViews[next];
    if (viewport != nullptr) {
        *viewport = FViewports[next];
    }
    return true;
}

void TViewHistory::Clear() {
    FViews.clear();
    FViewports.clear();
    FIndex = -1;
}

QString TViewHistory::ToText(const TDSView& view) {
    if (!view.Deep()) {
        const auto exact = [](Extended v) { return Text(TBigFloat::FromExtended(v)); };
        return QStringLiteral("B %1 %2 %3 %4")
            .arg(exact(view.XMin()), exact(view.XMax()), exact(view.YMin()), exact(view.YMax()));
    }
    // Bit counts come first so that FromText can parse each centre coordinate at its own precision
    // before reading its digits.
    return QStringLiteral("C %1 %2 %3 %4 %5 %6")
        .arg(QString::number(view.CenterX().Bits()), QString::number(view.CenterY().Bits()),
             Text(view.CenterX()), Text(view.CenterY()), Text(view.Width()), Text(view.Height()));
}

bool TViewHistory::FromText(const QString& text, TDSView& view) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    TDSView read;
    if (parts.size() == 5 && parts[0] == QLatin1String("B")) {
        TBigFloat b[4];
        for (int i = 0; i < 4; ++i) {
            // Bounds are parsed at 64 bits and then narrowed to Extended.
            if (!Read(parts[i + 1], 64, b[i])) {
                return false;
            }
        }
        read = TDSView::FromBounds(b[0].ToExtended(), b[1].ToExtended(), b[2].ToExtended(),
                                   b[3].ToExtended());
    } else if (parts.size() == 7 && parts[0] == QLatin1String("C")) {
        bool okX = false, okY = false;
        const long bitsX = parts[1].toLong(&okX);
        const long bitsY = parts[2].toLong(&okY);
        // A damaged store must not ask for a number of absurd size.
        constexpr long kMostBits = 400000;
        if (!okX || !okY || bitsX < 2 || bitsY < 2 || bitsX > kMostBits || bitsY > kMostBits) {
            return false;
        }
        TBigFloat cx, cy, w, h;
        // Width and height are parsed at 64 bits, unlike the centre coordinates.
        if (!Read(parts[3], bitsX, cx) || !Read(parts[4], bitsY, cy) || !Read(parts[5], 64, w) ||
            !Read(parts[6], 64, h)) {
            return false;
        }
        read = TDSView::FromCenter(cx, cy, w, h);
    } else {
        return false;
    }
    // Any std::exception from Check rejects the text; `view` is assigned only after every test
    // passes.
    try {
        read.Check();
    } catch (const std::exception&) {
        return false;
    }
    view = read;
    return true;
}

void TViewHistory::Save(TvkContexte& store, const QString& section) const {
    QStringList lines;
    lines.reserve(FViews.size());
    for (const TDSView& v : FViews) {
        lines.append(ToText(v));
    }
    store.WriteString(section, kViews, lines.join(QLatin1Char(';')));
    // Only the views and the position are stored, not the viewports.
    store.WriteInteger(section, kPosition, FIndex);
}

void TViewHistory::Load(TvkContexte& store, const QString& section) {
    // Clearing first means an empty or unreadable store leaves an empty history.
    Clear();
    const QStringList lines =
        store.ReadString(section, kViews, QString()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Defaults to the last line's index when no position was stored.
    const int position = store.ReadInteger(section, kPosition, static_cast<int>(lines.size()) - 1);
    int index = -1;
    for (int i = 0; i < lines.size(); ++i) {
        TDSView v;
        if (FromText(lines[i], v)) {
            FViews.append(v);
            FViewports.append(std::nullopt);
            if (i <= position) {
                index = static_cast<int>(FViews.size()) - 1;
            }
        }
    }
    while (FViews.size() > kCapacity) {
        FViews.removeFirst();
        FViewports.removeFirst();
        // index moves with the entries so that it still names the same view.
        --index;
    }
    // A position before every kept line, or one trimmed away, clamps to the first entry.
    FIndex = FViews.isEmpty() ? -1 : std::clamp(index, 0, static_cast<int>(FViews.size()) - 1);
}
