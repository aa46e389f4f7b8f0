#pragma once

#include "dstypes.h"
#include "perturbation.h"
#include "referenceorbit.h"
#include "viewport.h"
#include "vk_tools.h"

#include <cstdint>
#include <memory>
#include <vector>

// What a picture knows of each pixel besides its colour: enough to colour it
// again, to count it in the figures, and to hand it to a later picture.
struct TPictureData {
    enum TSource : uint8_t {
        Unset,    // not painted yet
        Iterated, // computed for this picture, or taken from one that computed its very point
        Filled,   // filled by the guessing from its block's outline
        Copied,   // a shrunk old picture's pixel (zoom out to the border): an approximation
    };
    int Width = 0, Height = 0;
    // As the batch kernels report it (kernels.h): the escape count,
    // kIterationsExhausted or kIterationsLooped; a filled pixel has its
    // outline's last point's.
    std::vector<int32_t> Count;
    std::vector<uint8_t> Source;
    // The continuous escape value (-1 where the point did not escape) while
    // the picture is smooth-coloured; else empty.
    std::vector<double> Smooth;

    // All pixels unset.
    void Reset(int width, int height, bool smooth);
    size_t Bytes() const;
    size_t At(int x, int y) const { return size_t(y) * size_t(Width) + size_t(x); }
};

// A picture whose pixels a later one may take, with what it was computed from.
struct TPictureSource {
    TViewport Viewport;
    // The arithmetic that computed it (never cmAuto) and its limit.
    TdsComputeMode Mode = cmDouble;
    int MaxIter = 0;
    // For the perturbation: the reference and the placement against it.
    std::shared_ptr<TReferenceJob> Reference;
    TPerturbationMap Map;
    std::shared_ptr<const TPictureData> Data;
};

// The pixels a new picture takes over from an earlier one. Pixel (x, y) of
// the new picture is pixel (Column(x), Row(y)) of the earlier one where both
// are set, it lies within the area given, and the earlier picture has a
// value there that serves (see Match and Stretched). Immutable once made:
// the workers read it while they compute.
class TKeptPixels {
public:
    // The pixels whose point the arithmetic `mode` takes to the very bits in
    // both pictures (so that iterating it again would give the same count),
    // within `within` and computed by the earlier picture; null when none.
    // Nothing is taken unless both pictures use the same arithmetic and
    // MaxIter (for the perturbation, the same reference and aids), nor from
    // a picture without the smooth values that the new one needs.
    static std::shared_ptr<const TKeptPixels> Match(const TPictureSource& from, const TViewport& to,
                                                    TdsComputeMode mode, int maxIter, bool smooth,
                                                    const TPerturbationMap* map,
                                                    const TReferenceJob* reference,
                                                    const TRect& within);
    // The pixels where drawing the earlier picture's rectangle `s` into `d`
    // of the new one puts them (StretchCopy), within `within`: the zoom out
    // to the border's own reuse, which takes a shrunk picture for
    // the inside of each frame. Null when none.
    static std::shared_ptr<const TKeptPixels>
    Stretched(const std::shared_ptr<const TPictureData>& from, int width, int height,
              const TRect& s, const TRect& d, const TRect& within);

    // The earlier picture's index of pixel (x, y), or -1.
    int64_t At(int x, int y) const {
        if (x < Within.Left || x >= Within.Right || y < Within.Top || y >= Within.Bottom) {
            return -1;
        }
        const int c = Columns[size_t(x)];
        const int r = Rows[size_t(y)];
        if (c < 0 || r < 0) {
            return -1;
        }
        const size_t i = Data->At(c, r);
        return Data->Source[i] == TPictureData::Iterated || (Approximate && Data->Source[i] != 0)
                   ? static_cast<int64_t>(i)
                   : -1;
    }
    // The earlier picture's column of column x (row of row y), or -1; the
    // area and the earlier pixel's value are not looked at.
    int Column(int x) const { return Columns[size_t(x)]; }
    int Row(int y) const { return Rows[size_t(y)]; }
    const TPictureData& Source() const { return *Data; }
    const std::shared_ptr<const TPictureData>& SourceData() const { return Data; }
    bool IsApproximate() const { return Approximate; }
    // Pixels taken, counted once.
    int64_t Count() const;

private:
    std::shared_ptr<const TPictureData> Data;
    std::vector<int> Columns, Rows;
    TRect Within;
    bool Approximate = false;
};
