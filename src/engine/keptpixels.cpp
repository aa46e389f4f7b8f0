#include "keptpixels.h"

#include "bitmapcopy.h"

#include <algorithm>
#include <cmath>

void TPictureData::Reset(int width, int height, bool smooth) {
    Width = width;
    Height = height;
    // Only Source says what is set: the other values of an unset pixel are
    // never read, and their memory is reused as it is.
    const size_t n = size_t(width) * size_t(height);
    Count.resize(n);
    Source.assign(n, Unset);
    Smooth.resize(smooth ? n : 0);
}

size_t TPictureData::Bytes() const {
    return Count.capacity() * sizeof(int32_t) + Source.capacity() +
           Smooth.capacity() * sizeof(double);
}

namespace {

// For each of the n pixels of an axis, the one of the oldN earlier pixels
// whose point is the same (same(x, i)), or -1. Pixel x lies near old pixel
// at0 + x step; the neighbours of that are the only candidates.
template <class Same>
std::vector<int> MatchAxis(int n, int oldN, double at0, double step, Same same) {
    std::vector<int> out(size_t(n), -1);
    for (int x = 0; x < n; ++x) {
        const double u = at0 + x * step;
        if (!(u > -2 && u < oldN + 1)) {
            continue;
        }
        const long c = std::lround(u);
        for (const long i : {c, c - 1, c + 1}) {
            if (i >= 0 && i < oldN && same(x, static_cast<int>(i))) {
                out[size_t(x)] = static_cast<int>(i);
                break;
            }
        }
    }
    return out;
}

bool SameBits(const FloatExp& a, const FloatExp& b) {
    return a.M == b.M && a.E == b.E;
}

TRect Clipped(const TRect& r, int width, int height) {
    return {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width),
            std::min(r.Bottom, height)};
}

} // namespace

std::shared_ptr<const TKeptPixels>
TKeptPixels::Match(const TPictureSource& from, const TViewport& to, TdsComputeMode mode,
                   int maxIter, bool smooth, const TPerturbationMap* map,
                   const TReferenceJob* reference, const TRect& within) {
    const TPictureData* data = from.Data.get();
    const TViewport& old = from.Viewport;
    if (data == nullptr || from.Mode != mode || from.MaxIter != maxIter ||
        (smooth && data->Smooth.empty()) || data->Width != old.Width() ||
        data->Height != old.Height()) {
        return nullptr;
    }
    if (mode == cmPerturbation &&
        (map == nullptr || reference == nullptr || from.Reference.get() != reference ||
         from.Map.ExtendedRange != map->ExtendedRange || from.Map.Fast != map->Fast)) {
        return nullptr;
    }
    auto kept = std::make_shared<TKeptPixels>();
    kept->Data = from.Data;
    kept->Within = Clipped(within, to.Width(), to.Height());
    double x0 = 0, sx = 0, y0 = 0, sy = 0;
    to.PixelsIn(old, x0, sx, y0, sy);
    const KernelParams p = to.Params();
    const KernelParams q = old.Params();
    // The point as the arithmetic takes it: doubles (the fixed point is
    // made from the double), 80 bits, or the difference from the reference.
    switch (mode) {
    case cmPerturbation:
        kept->Columns = MatchAxis(to.Width(), old.Width(), x0, sx, [&](int x, int i) {
            return SameBits(map->DcX(x), from.Map.DcX(i));
        });
        kept->Rows = MatchAxis(to.Height(), old.Height(), y0, sy, [&](int y, int i) {
            return SameBits(map->DcY(y), from.Map.DcY(i));
        });
        break;
    case cmExtended:
        kept->Columns = MatchAxis(to.Width(), old.Width(), x0, sx,
                                  [&](int x, int i) { return PixelToCx(p, x) == PixelToCx(q, i); });
        kept->Rows = MatchAxis(to.Height(), old.Height(), y0, sy,
                               [&](int y, int i) { return PixelToCy(p, y) == PixelToCy(q, i); });
        break;
    default:
        kept->Columns = MatchAxis(to.Width(), old.Width(), x0, sx, [&](int x, int i) {
            return static_cast<double>(PixelToCx(p, x)) == static_cast<double>(PixelToCx(q, i));
        });
        kept->Rows = MatchAxis(to.Height(), old.Height(), y0, sy, [&](int y, int i) {
            return static_cast<double>(PixelToCy(p, y)) == static_cast<double>(PixelToCy(q, i));
        });
        break;
    }
    return kept->Count() > 0 ? kept : nullptr;
}

std::shared_ptr<const TKeptPixels>
TKeptPixels::Stretched(const std::shared_ptr<const TPictureData>& from, int width, int height,
                       const TRect& s, const TRect& d, const TRect& within) {
    if (!from || d.Right <= d.Left || d.Bottom <= d.Top || s.Right <= s.Left || s.Bottom <= s.Top) {
        return nullptr;
    }
    auto kept = std::make_shared<TKeptPixels>();
    kept->Data = from;
    kept->Approximate = true;
    kept->Within = Clipped(within, width, height);
    const auto axis = [](int n, int oldN, int s0, int s1, int d0, int d1) {
        std::vector<int> out(size_t(n), -1);
        for (int x = std::max(d0, 0); x < std::min(d1, n); ++x) {
            const int i = StretchSource(x, s0, s1, d0, d1);
            out[size_t(x)] = i >= 0 && i < oldN ? i : -1;
        }
        return out;
    };
    kept->Columns = axis(width, from->Width, s.Left, s.Right, d.Left, d.Right);
    kept->Rows = axis(height, from->Height, s.Top, s.Bottom, d.Top, d.Bottom);
    // Every frame of a movie takes one: no pixel by pixel count here.
    const auto any = [](const std::vector<int>& v) {
        return std::any_of(v.begin(), v.end(), [](int i) { return i >= 0; });
    };
    const TRect& w = kept->Within;
    return w.Right > w.Left && w.Bottom > w.Top && any(kept->Columns) && any(kept->Rows) ? kept
                                                                                         : nullptr;
}

int64_t TKeptPixels::Count() const {
    int64_t n = 0;
    for (int y = Within.Top; y < Within.Bottom; ++y) {
        if (Rows[size_t(y)] < 0) {
            continue;
        }
        for (int x = Within.Left; x < Within.Right; ++x) {
            n += At(x, y) >= 0;
        }
    }
    return n;
}
