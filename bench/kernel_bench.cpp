// Iterations per millisecond of the three kernels on a fixed view, each point
// computed as the pixel scan computes it (no guessing, no threads).
#include "kernels.h"

#include <benchmark/benchmark.h>

namespace {

// 160 x 120 pixels of the seahorse valley at width 0.005, limit 1000: a mix
// of fast escapes, slow escapes and inside points.
KernelParams View() {
    KernelParams p;
    const Extended cx = -0.743643887037151L, cy = 0.131825904205330L, w = 0.005L;
    p.ImageWidth = 160;
    p.ImageHeight = 120;
    const Extended h = w * p.ImageHeight / p.ImageWidth;
    p.XMin = cx - w / 2;
    p.XMax = cx + w / 2;
    p.YMin = cy - h / 2;
    p.YMax = cy + h / 2;
    p.MaxIter = 1000;
    p.ColorCount = 255;
    p.HighIterThreshold = 850;
    return p;
}

void Run(benchmark::State& state, TdsComputeMode mode) {
    const KernelParams p = View();
    int64_t iterations = 0;
    for (auto _ : state) {
        KernelCounters s;
        for (int y = 0; y < p.ImageHeight; ++y) {
            for (int x = 0; x < p.ImageWidth; ++x) {
                benchmark::DoNotOptimize(ComputeWithMode(mode, p, x, y, s));
            }
        }
        iterations += s.IterTotal;
    }
    // Shown per second ("M/s"); one million per second is one thousand per ms.
    state.counters["iterations"] =
        benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
}

void BM_Integer(benchmark::State& s) {
    Run(s, cmInteger);
}
void BM_Double(benchmark::State& s) {
    Run(s, cmDouble);
}
void BM_Extended(benchmark::State& s) {
    Run(s, cmExtended);
}

} // namespace

BENCHMARK(BM_Integer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Double)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extended)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
