// The picture being computed: the work the workers are given, the pixels it
// takes over from earlier pictures, the pictures held for Back and
// Forward, and the painting of what the workers hand over.
#include "dsmandel.h"
#include "dsmandelthread.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

void TDSMandel::Recycle(std::shared_ptr<const TPictureData>&& data) {
    // The last owner gives it up: the next picture that needs a buffer of
    // its own takes it (new memory costs a page fault every 4 KiB).
    if (data && data.use_count() == 1) {
        SpareData = std::const_pointer_cast<TPictureData>(std::move(data));
    }
    data.reset();
}

TPerturbationMap TDSMandel::PreparePerturbation() {
    const TDSView& view = FViewport.View();
    const FloatExp width = view.Width().ToFloatExp();
    const FloatExp height = view.Height().ToFloatExp();
    const long needed = ReferencePrecisionBits(width.Abs(), std::max(ImageWidth, ImageHeight));
    if (!FReference ||
        !FReference->Serves(view.CenterX(), view.CenterY(), width, height, needed, FMaxIter)) {
        // Some bits to spare, so that zooming in at the centre keeps the
        // reference for a good while. A nucleus found for it lies within
        // the view's reach and within a small part of a pixel of the true
        // one.
        FReference.reset();
        const FloatExp stepX = (width * FloatExp(1.0 / (ImageWidth - 1))).Abs();
        const FloatExp stepY = (height * FloatExp(1.0 / (ImageHeight - 1))).Abs();
        const FloatExp spacing = LessNonNegative(stepX, stepY) ? stepX : stepY;
        const FloatExp halfDiagonal = Sqrt(width * width + height * height).Scaled(-1);
        FReference = std::make_shared<TReferenceJob>(
            view.CenterX(), view.CenterY(), needed + kReferenceSpareBits, FMaxIter,
            FastPerturbation ? halfDiagonal : FloatExp(), spacing.Scaled(-48));
    }
    TPerturbationMap map;
    map.Fast = FastPerturbation;
    FViewport.Place(map, FReference->CenterX(), FReference->CenterY());
    return map;
}

std::vector<int32_t> TDSMandel::IterationMap() const {
    if (!KeepIterations) {
        return {};
    }
    const TPictureData& d = *FData;
    if (d.Width != ImageWidth || d.Height != ImageHeight) {
        return std::vector<int32_t>(size_t(ImageWidth) * size_t(ImageHeight), -1);
    }
    std::vector<int32_t> map(d.Count.size());
    for (size_t i = 0; i < map.size(); ++i) {
        map[i] = d.Source[i] != TPictureData::Unset && d.Count[i] > 0 ? d.Count[i] : -1;
    }
    return map;
}

void TDSMandel::ResumeWorkers() {
    uint64_t generation = Generation.load();
    TPerturbationMap map;
    if (ActiveComputeMode == cmPerturbation) {
        map = PreparePerturbation();
    }
    // A paused picture goes on only over the view, palette, MaxIter,
    // arithmetic and reference it was begun with; anything else starts a
    // fresh one.
    if (Gate.HasPicture(generation) &&
        (!SameInputs(Loaded) ||
         (ActiveComputeMode == cmPerturbation && Loaded.Reference != FReference))) {
        CurrentX = 0;
        CurrentY = 0;
        generation = Generation.fetch_add(1) + 1;
    }
    // A picture whose last units are still on their way finishes when they
    // are painted; one already finished is computed again.
    if (!Gate.HasPicture(generation) || FinishedGeneration == generation) {
        FinishedGeneration = UINT64_MAX;
        LoadPicture(generation, map);
    }
    TWorkParams wp;
    wp.Params = CurrentParams();
    wp.Mode = ActiveComputeMode;
    wp.Generation = generation;
    wp.Kept = Loaded.Kept;
    wp.KeptPixels = Kept;
    if (wp.Mode == cmPerturbation) {
        wp.Map = map;
        wp.Reference = FReference;
    }
    wp.Smooth = Smooth.On;
    Gate.Resume(wp);
}

TPictureSource TDSMandel::CurrentSource() const {
    TPictureSource source;
    source.Viewport = Loaded.Viewport;
    source.Mode = Loaded.Mode;
    source.MaxIter = Loaded.Params.MaxIter;
    source.Reference = Loaded.Reference;
    source.Map = Loaded.Map;
    source.Data = FData;
    return source;
}

void TDSMandel::Hold(const TPictureSource& picture) {
    const auto same = std::find_if(Held.begin(), Held.end(), [&](const TPictureSource& p) {
        return p.Viewport == picture.Viewport;
    });
    if (same != Held.end()) {
        Held.erase(same);
    }
    Held.push_back(picture);
    size_t bytes = 0;
    for (const TPictureSource& p : Held) {
        bytes += p.Data->Bytes();
    }
    while (!Held.empty() && (static_cast<int>(Held.size()) > HeldCount || bytes > kHeldBytes)) {
        bytes -= Held.front().Data->Bytes();
        Recycle(std::move(Held.front().Data));
        Held.pop_front();
    }
}

void TDSMandel::TakeKept(const TPerturbationMap& map) {
    if (Kept) {
        std::shared_ptr<const TPictureData> taken = Kept->SourceData();
        Kept.reset();
        Recycle(std::move(taken));
    }
    Loaded.Kept = TRect{};
    switch (Offer.Kind) {
    case TKeepOffer::None:
        // A later picture without an offer of its own keeps nothing.
        KeptRect = TRect{};
        break;
    case TKeepOffer::Raw:
        Loaded.Kept = KeptRect;
        break;
    case TKeepOffer::Exact:
        // Every other pixel is computed as in a fresh picture.
        Kept = TKeptPixels::Match(Offer.Source, FViewport, ActiveComputeMode, FMaxIter, Smooth.On,
                                  &map, FReference.get(), Offer.Within);
        break;
    case TKeepOffer::Stretched: {
        Loaded.Kept = KeptRect;
        const std::shared_ptr<const TKeptPixels> stretched =
            TKeptPixels::Stretched(Offer.From, ImageWidth, ImageHeight, Offer.S, Offer.D, KeptRect);
        if (stretched) {
            TakeStretched(*stretched);
        }
        break;
    }
    }
    Offer = TKeepOffer{};
}

void TDSMandel::TakeStretched(const TKeptPixels& kept) {
    // The pixels the pass leaves alone: the scan's kept rectangle, or the
    // inside of the guessing's bands. They count in the figures as the old
    // picture counted them.
    const TRect& k = Loaded.Kept;
    const bool scan = DecidingView().Width80() >= 5;
    const TRect inside = scan ? k : TRect{k.Left + 1, k.Top + 1, k.Right, k.Bottom};
    const TPictureData& from = kept.Source();
    TPictureData& data = *FData;
    const bool countsSlow = ActiveComputeMode != cmInteger;
    const bool smooth = !data.Smooth.empty() && !from.Smooth.empty();
    const KernelParams p = CurrentParams();
    KernelCounters figures;
    // Within KeptRect, which is the area the stretch was offered for; every
    // frame of a movie takes it, so the loop stays lean.
    int x0 = std::max(inside.Left, 0), x1 = std::min(inside.Right, ImageWidth);
    while (x0 < x1 && kept.Column(x0) < 0) {
        ++x0;
    }
    while (x1 > x0 && kept.Column(x1 - 1) < 0) {
        --x1;
    }
    std::vector<int> columns(size_t(std::max(x1 - x0, 0)));
    for (int x = x0; x < x1; ++x) {
        columns[size_t(x - x0)] = kept.Column(x);
    }
    for (int y = std::max(inside.Top, 0); y < std::min(inside.Bottom, ImageHeight); ++y) {
        const int row = kept.Row(y);
        if (row < 0) {
            continue;
        }
        const int32_t* counts = from.Count.data() + from.At(0, row);
        const uint8_t* sources = from.Source.data() + from.At(0, row);
        const double* values = smooth ? from.Smooth.data() + from.At(0, row) : nullptr;
        const size_t at = data.At(0, y);
        for (int x = x0; x < x1; ++x) {
            // The stretch's columns rise monotonically: none is -1 between
            // the first and the last taken.
            const int column = columns[size_t(x - x0)];
            if (column < 0 || sources[column] == TPictureData::Unset) {
                continue;
            }
            const int32_t count = counts[column];
            data.Count[at + size_t(x)] = count;
            data.Source[at + size_t(x)] = TPictureData::Copied;
            if (values != nullptr) {
                data.Smooth[at + size_t(x)] = values[column];
            }
            KernelCount::Tally(count, p, figures, countsSlow);
        }
    }
    *Statistic += figures;
}

void TDSMandel::LoadPicture(uint64_t generation, const TPerturbationMap& map) {
    const int w = ImageWidth;
    const int h = ImageHeight;
    RowPainted.assign(static_cast<size_t>(h), 0);
    EscapeMerged = false;
    // Held pictures and sources keep theirs.
    if (FData.use_count() > 1) {
        FData = SpareData && SpareData.use_count() == 1 ? std::move(SpareData)
                                                        : std::make_shared<TPictureData>();
        SpareData.reset();
    }
    FData->Reset(w, h, Smooth.On);
    // The kept part serves this picture only, and the pixels painted from now
    // on no longer make up a complete picture.
    Loaded.Viewport = FViewport;
    Loaded.Params = CurrentParams();
    Loaded.Mode = ActiveComputeMode;
    Loaded.Setting = ComputeMode;
    Loaded.PaletteEpoch = PaletteEpoch;
    Loaded.Reference = ActiveComputeMode == cmPerturbation ? FReference : nullptr;
    Loaded.Map = map;
    TakeKept(map);
    ImageComplete = false;
    std::vector<int> rows;
    std::vector<TGuessTask> tasks;
    int64_t kept = 0;
    if (DecidingView().Width80() >= 5) {
        rows.resize(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            rows[static_cast<size_t>(y)] = y;
        }
    } else {
        TRect k = Loaded.Kept;
        // The bands below take the kept rectangle's right column and bottom
        // row as pixels of the picture.
        if (k.Left < 0 || k.Top < 0 || k.Right > w - 1 || k.Bottom > h - 1 || k.Left > k.Right ||
            k.Top > k.Bottom) {
            k = TRect{};
        }
        // Keys: the first level of the recursion's order (see the workers).
        auto task = [&](int band, TGuessRect r) {
            if (r.Width() > 0 && r.Height() > 0) {
                TGuessTask& t = tasks.emplace_back();
                t.Rect = r;
                t.Key = uint64_t(band) << 61;
            }
        };
        if (k.Left != 0 || k.Right != 0) {
            kept = int64_t(k.Right - k.Left + 1) * (k.Bottom - k.Top + 1);
            Statistic->GuessedCount += static_cast<int32_t>(kept);
            task(1, {0, 0, k.Left, h - 1});
            task(2, {k.Right, 0, w - 1, h - 1});
            task(3, {k.Left, 0, k.Right, k.Top});
            task(4, {k.Left, k.Bottom, k.Right, h - 1});
        } else {
            task(1, {0, 0, w - 1, h - 1});
        }
    }
    if (Gate.LoadPicture(generation, std::move(rows), std::move(tasks), int64_t(w) * h, kept)) {
        // Nothing to compute: the picture finishes as soon as the event
        // loop runs.
        QMetaObject::invokeMethod(
            this, [this] { ProcessHandoff(); }, Qt::QueuedConnection);
    }
}

void TDSMandel::ProcessHandoff() {
    auto batches = Gate.TakeBatches();
    for (const auto& batch : batches) {
        // A batch of a picture that was reset meanwhile paints nothing.
        if (batch->Generation != Generation.load()) {
            continue;
        }
        PaintBatch(*batch);
        if (batch->Last) {
            FinishedGeneration = batch->Generation;
            ImageFinished();
        }
    }
    // Units finished just before a stop arrive after it: show them too.
    if (FMode == mbIdle && !batches.empty()) {
        emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
    }
}

// The painters trust the workers' rectangles only within the picture.
static bool InsidePicture(const TGuessRect& r, const QImage& image) {
    return r.Left >= 0 && r.Top >= 0 && r.Right < image.width() && r.Bottom < image.height() &&
           r.Left <= r.Right && r.Top <= r.Bottom;
}

void TDSMandel::PaintBatch(const TPaintBatch& batch) {
    TDSStatistic& s = *Statistic;
    s += batch.Counters;
    s.GuessedCount += static_cast<int32_t>(batch.Guessed);
    if (batch.HasEscape && (!EscapeMerged || batch.EscapeKey >= EscapeKey)) {
        EscapeMerged = true;
        EscapeKey = batch.EscapeKey;
        s.LastEscapeIter = batch.EscapeIter;
    }
    s.Percent = std::max(s.Percent, batch.Percent);

    const bool incremental = RefreshMode == rmIncremental;
    bool rowsPainted = false;
    // One detach for the whole batch instead of one per scan line; taken
    // again after a signal, whose handler may have shared the image.
    uchar* bits = Image.bits();
    const qsizetype stride = Image.bytesPerLine();
    auto line = [&](int y) { return reinterpret_cast<QRgb*>(bits + y * stride); };
    // The counts go where the colours go (not for a picture of another size).
    TPictureData& data = *FData;
    const bool keepData = data.Width == Image.width() && data.Height == Image.height() &&
                          batch.Counts.size() == batch.Indices.size();
    const bool keepSmooth = keepData && !data.Smooth.empty();
    // Smooth colours where the batch has the values (not for a picture begun
    // without them).
    const double* const smooth =
        Smooth.On && batch.Smooth.size() == batch.Indices.size() ? batch.Smooth.data() : nullptr;
    const int colourCount = ColorCount.load(std::memory_order_relaxed);
    auto colourOf = [&](const uint8_t* indices, const double* values, int k) {
        return values != nullptr ? SmoothColour(ColorTable, colourCount, values[k], Smooth)
                                 : ColorTable[indices[k]];
    };
    // A pixel computed (or taken from a picture that computed its point).
    auto note = [&](int x, int y, const TPaintOp& op, int k) {
        if (keepData) {
            const size_t at = data.At(x, y);
            data.Count[at] = batch.Counts[size_t(op.Offset + k)];
            data.Source[at] = TPictureData::Iterated;
            if (keepSmooth && smooth != nullptr) {
                data.Smooth[at] = smooth[op.Offset + k];
            }
        }
    };
    for (const TPaintOp& op : batch.Ops) {
        const TGuessRect& r = op.Rect;
        if (!InsidePicture(r, Image)) {
            continue;
        }
        const uint8_t* indices = batch.Indices.data() + op.Offset;
        const double* opSmooth = smooth != nullptr ? smooth + op.Offset : nullptr;
        switch (op.Op) {
        case TPaintOp::Row: {
            QRgb* row = line(r.Top);
            if (!op.SkipKept || (Loaded.Kept.Left == 0 && Loaded.Kept.Right == 0)) {
                // The whole row: its counts in one go.
                for (int x = r.Left; x <= r.Right; ++x) {
                    row[x] = colourOf(indices, opSmooth, x - r.Left);
                }
                if (keepData) {
                    const size_t at = data.At(r.Left, r.Top);
                    const size_t n = size_t(r.Right - r.Left + 1);
                    std::copy_n(batch.Counts.begin() + op.Offset, n, data.Count.begin() + at);
                    std::fill_n(data.Source.begin() + at, n, uint8_t(TPictureData::Iterated));
                    if (keepSmooth && smooth != nullptr) {
                        std::copy_n(smooth + op.Offset, n, data.Smooth.begin() + at);
                    }
                }
            } else {
                for (int x = r.Left; x <= r.Right; ++x) {
                    if (!PointInRect(x, r.Top, Loaded.Kept)) {
                        row[x] = colourOf(indices, opSmooth, x - r.Left);
                        note(x, r.Top, op, x - r.Left);
                    }
                }
            }
            if (op.SkipKept) {
                // A row of the pixel scan.
                RowPainted[static_cast<size_t>(r.Top)] = 1;
                while (CurrentY < ImageHeight && RowPainted[static_cast<size_t>(CurrentY)]) {
                    ++CurrentY;
                }
                CurrentX = 0;
                rowsPainted = true;
                if (incremental && IncrementMode == imLine) {
                    emit ScreenUpdate(QRect(0, r.Top, ImageWidth, 1));
                    bits = Image.bits();
                }
            } else {
                CurrentX = r.Right;
                CurrentY = r.Top;
            }
            break;
        }
        case TPaintOp::Column:
            for (int y = r.Top; y <= r.Bottom; ++y) {
                line(y)[r.Left] = colourOf(indices, opSmooth, y - r.Top);
                note(r.Left, y, op, y - r.Top);
            }
            CurrentX = r.Left;
            CurrentY = r.Bottom;
            break;
        case TPaintOp::Fill: {
            const QRgb colour = ColorTable[op.Index];
            for (int y = r.Top; y <= r.Bottom; ++y) {
                QRgb* row = line(y);
                std::fill(row + r.Left, row + r.Right + 1, colour);
                if (keepData) {
                    const size_t at = data.At(r.Left, y);
                    const size_t n = size_t(r.Right - r.Left + 1);
                    std::fill_n(data.Count.begin() + at, n, op.Count);
                    std::fill_n(data.Source.begin() + at, n, uint8_t(TPictureData::Filled));
                    if (keepSmooth) {
                        std::fill_n(data.Smooth.begin() + at, n, -1.0);
                    }
                }
            }
            break;
        }
        }
    }
    if (rowsPainted && incremental && IncrementMode == imBitmap) {
        emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
    }
}

void TDSMandel::PaintData(const TPictureData& data) {
    if (data.Width != Image.width() || data.Height != Image.height()) {
        return;
    }
    const int colourCount = ColorCount.load(std::memory_order_relaxed);
    const bool smooth = Smooth.On && !data.Smooth.empty();
    for (int y = 0; y < data.Height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(Image.scanLine(y));
        for (int x = 0; x < data.Width; ++x) {
            const size_t at = data.At(x, y);
            if (data.Source[at] == TPictureData::Unset) {
                continue;
            }
            const int32_t count = data.Count[at];
            const uint8_t index = count > 0 ? uint8_t(count % colourCount + 1) : 0;
            row[x] = smooth && data.Source[at] != TPictureData::Filled
                         ? SmoothColour(ColorTable, colourCount, data.Smooth[at], Smooth)
                         : ColorTable[index];
        }
    }
}

void TDSMandel::TimerRefresh() {
    emit ScreenUpdate(QRect(0, 0, ImageWidth, ImageHeight));
    if (RefreshMode == rmIncremental) {
        RefreshTimer.stop();
    }
}
