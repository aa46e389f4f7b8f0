#pragma once

#include "workergate.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class TDSMandel;

// One of the view's workers. Each takes rows (pixel scan, views 5 units wide
// or more) or rectangles (guessing) from the gate, computes them with the
// vector kernels where the arithmetic has them, and hands the finished ones
// to the UI thread in batches; it never waits for the UI thread.
class TDSMandelThread {
public:
    TDSMandelThread(TDSMandel& view, WorkerGate& gate);
    ~TDSMandelThread();
    TDSMandelThread(const TDSMandelThread&) = delete;
    TDSMandelThread& operator=(const TDSMandelThread&) = delete;

    // Creates the thread; it waits in the gate at once.
    void Launch();
    // Waits for the thread to leave; the gate must have been told to terminate.
    void Join();
    void ApplyPriority(int priority);

private:
    void Execute();
    // Computes the unit into the batch; false when a stop gave it up (the
    // batch is then unchanged).
    bool ScanRows(const TWorkUnit& unit, const TWorkParams& wp);
    // Computes the points Xs, Ys into Out and Iterations (and Continuous for
    // smooth colours), taking those that an earlier picture has; their
    // counters go into the batch. False, with the batch unchanged, when
    // given up.
    bool ComputePoints(const TWorkParams& wp);
    // The same, computing every point.
    bool ComputeAll(const TWorkParams& wp);
    // The continuous escape values of the points just computed; false when
    // given up.
    bool ComputeContinuous(const TWorkParams& wp);
    bool GuessTasks(const TWorkUnit& unit, const TWorkParams& wp);
    // Fills or splits the task's rectangle from all of its outline's points.
    void Decide(const TGuessTask& t, const uint8_t* index, const int32_t* iterations, int count,
                const TWorkParams& wp);
    void Post();

    TDSMandel& View;
    WorkerGate& Gate;
    std::thread Worker;
    std::atomic<int> NativeId{0};
    std::atomic<int> Priority{3};

    // Per unit, reused.
    std::unique_ptr<TPaintBatch> Batch;
    std::vector<int> Xs, Ys;
    std::vector<uint8_t> Out;
    std::vector<int32_t> Iterations;
    std::vector<double> Continuous; // smooth colouring only
    // Taking points from an earlier picture: each point's index there (or
    // -1), and all the points while the others are computed.
    std::vector<int64_t> KeptFrom;
    std::vector<int> AllXs, AllYs;
    std::vector<uint8_t> PartOut;
    std::vector<int32_t> PartIterations;
    std::vector<double> PartContinuous;
    std::vector<TGuessTask> Children;
    int64_t UnitPoints = 0;
};
