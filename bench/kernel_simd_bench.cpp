// Iterations per second of the batch kernels on one core, per instruction
// set, for a deep view of mostly slow escapes and a view of mostly inside
// points (where the cycle check ends most orbits); and of perturbation for
// the same seahorse 1000 times deeper (width 1e-14), with the fast path's
// aids (merged steps, which never apply there, and interior detection).
#include "kernels_simd.h"
#include "perturbation.h"
#include "referenceorbit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

KernelParams View(Extended cx, Extended cy, Extended width, int maxIter) {
    KernelParams p;
    p.ImageWidth = 160;
    p.ImageHeight = 120;
    const Extended height = width * p.ImageHeight / p.ImageWidth;
    p.XMin = cx - width / 2;
    p.XMax = cx + width / 2;
    p.YMin = cy - height / 2;
    p.YMax = cy + height / 2;
    p.MaxIter = maxIter;
    p.ColorCount = 255;
    p.HighIterThreshold = maxIter * 85 / 100;
    return p;
}

KernelParams Seahorse() {
    return View(-0.743643887037151L, 0.131825904205330L, 1e-11L, 5000);
}

KernelParams Inside() {
    return View(-0.2L, 0, 1.5L, 20000);
}

// The whole picture in batches of state.range(0) rows: one row is what a
// worker scanning rows would hand over; a batch ends only when its slowest
// point ends, so longer batches keep more lanes busy.
void Run(benchmark::State& state, TdsComputeMode mode, TKernelIsa isa, const KernelParams& p) {
    if (BestKernelIsa() < isa) {
        state.SkipWithError("not available on this processor");
        return;
    }
    ForceKernelIsa(isa);
    const int rows = static_cast<int>(state.range(0));
    const int n = p.ImageWidth * p.ImageHeight;
    std::vector<int> xs(n), ys(n);
    std::vector<uint8_t> out(n);
    std::vector<int32_t> iterations(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = i % p.ImageWidth;
        ys[i] = i / p.ImageWidth;
    }
    int64_t total = 0;
    for (auto _ : state) {
        KernelCounters s;
        for (int at = 0; at < n; at += rows * p.ImageWidth) {
            const int len = std::min(rows * p.ImageWidth, n - at);
            ComputeBatch(mode, p, xs.data() + at, ys.data() + at, len, out.data() + at,
                         iterations.data() + at, s);
        }
        benchmark::DoNotOptimize(out.data());
        total += s.IterTotal;
    }
    ForceKernelIsa(BestKernelIsa());
    state.counters["iterations"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

void BM_DoubleSeahorse(benchmark::State& s, TKernelIsa isa) {
    Run(s, cmDouble, isa, Seahorse());
}
void BM_DoubleInside(benchmark::State& s, TKernelIsa isa) {
    Run(s, cmDouble, isa, Inside());
}
void BM_IntegerInside(benchmark::State& s, TKernelIsa isa) {
    Run(s, cmInteger, isa, Inside());
}

void BM_PerturbationSeahorse(benchmark::State& state, TKernelIsa isa) {
    if (BestKernelIsa() < isa) {
        state.SkipWithError("not available on this processor");
        return;
    }
    ForceKernelIsa(isa);
    const int w = 160, h = 120;
    const double width = 1e-14, step = width / (w - 1);
    TBigFloat cx, cy;
    TBigFloat::Parse("-0.743643887037151", 128, cx);
    TBigFloat::Parse("0.131825904205330", 128, cy);
    KernelParams p;
    p.ImageWidth = w;
    p.ImageHeight = h;
    p.MaxIter = 5000;
    p.ColorCount = 255;
    p.HighIterThreshold = p.MaxIter * 85 / 100;
    TReferenceOrbit ref;
    ref.Compute(cx, cy, 128, p.MaxIter);
    TPerturbationMap map;
    map.OffsetX = FloatExp(-width / 2);
    map.OffsetY = FloatExp(-step * (h - 1) / 2);
    map.StepX = map.StepY = FloatExp(step);
    map.DcMax = FloatExp(width * 0.7);
    const TBlaTable bla(ref, map.DcMax.ToDouble());
    TPerturbationAids aids;
    aids.Bla = &bla;
    aids.InteriorDetection = true;
    const int n = w * h;
    std::vector<int> xs(n), ys(n);
    std::vector<uint8_t> out(n);
    std::vector<int32_t> iterations(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = i % w;
        ys[i] = i / w;
    }
    const int rows = static_cast<int>(state.range(0));
    int64_t total = 0;
    for (auto _ : state) {
        KernelCounters s;
        for (int at = 0; at < n; at += rows * w) {
            const int len = std::min(rows * w, n - at);
            PerturbationBatch(ref, map, p, xs.data() + at, ys.data() + at, len, out.data() + at,
                              iterations.data() + at, s, nullptr, aids);
        }
        benchmark::DoNotOptimize(out.data());
        total += s.IterTotal;
    }
    ForceKernelIsa(BestKernelIsa());
    state.counters["iterations"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(BM_PerturbationSeahorse, Scalar, TKernelIsa::Scalar)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PerturbationSeahorse, Avx2, TKernelIsa::Avx2)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PerturbationSeahorse, Avx512, TKernelIsa::Avx512)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DoubleSeahorse, Scalar, TKernelIsa::Scalar)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DoubleSeahorse, Avx2, TKernelIsa::Avx2)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DoubleSeahorse, Avx512, TKernelIsa::Avx512)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DoubleInside, Scalar, TKernelIsa::Scalar)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DoubleInside, Avx2, TKernelIsa::Avx2)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DoubleInside, Avx512, TKernelIsa::Avx512)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IntegerInside, Scalar, TKernelIsa::Scalar)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IntegerInside, Avx2, TKernelIsa::Avx2)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IntegerInside, Avx512, TKernelIsa::Avx512)
    ->Arg(1)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
