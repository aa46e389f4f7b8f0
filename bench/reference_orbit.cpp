// The reference orbit of deep views: how fast it is computed, how much it
// holds, and how soon it gives up when asked (the view's Stop) — for a
// bounded orbit of 1,000,000 iterations at 3,000 bits.
#include "referenceorbit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}
} // namespace

int main() {
    const long bits = 3000;
    const int iterations = 1000000;
    TBigFloat cx(-0.1, bits), cy(0.0, bits); // inside: the orbit never escapes

    TReferenceOrbit ref;
    const Clock::time_point start = Clock::now();
    ref.Compute(cx, cy, bits, iterations);
    const double whole = Milliseconds(Clock::now() - start);
    std::printf("reference of %d iterations at %ld bits: %.0f ms (%.2f us an iteration), %.1f MB\n",
                iterations, bits, whole, whole * 1000 / iterations,
                static_cast<double>(ref.MemoryBytes()) / 1e6);

    std::vector<double> latencies;
    for (int round = 0; round < 20; ++round) {
        TKernelAbort abort;
        std::atomic<bool> running{false};
        Clock::time_point returned;
        std::thread worker([&] {
            running = true;
            TReferenceOrbit r;
            r.Compute(cx, cy, bits, iterations, &abort);
            returned = Clock::now();
        });
        while (!running) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + round * 7));
        const Clock::time_point asked = Clock::now();
        abort.Set(true);
        worker.join();
        latencies.push_back(Milliseconds(returned - asked));
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("stop during the reference: median %.3f ms, max %.3f ms over %zu stops\n",
                latencies[latencies.size() / 2], latencies.back(), latencies.size());
    return 0;
}
