#pragma once

#include <cstdint>

// The contract between the batch driver and the per-instruction-set lane
// engines. Plain data only: the lane engines are compiled with their own
// instruction-set flags and must share no inline code with the rest of the
// program.

struct SimdJob {
    const double* cx = nullptr; // the points, already mapped and (fixed point) scaled
    const double* cy = nullptr;
    const int* target = nullptr; // result[target[k]] receives the outcome of point k
    int32_t* result = nullptr;   // > 0: escaped at that iteration; < 0: cycle found at
                                 // minus that iteration; 0: ran all MaxIter iterations
    int n = 0;
    int maxIter = 1;         // at least 1
    bool fixedPoint = false; // the integer kernel's arithmetic on integer-valued doubles
    // When not null, read with __atomic_load_n once per round of 25 iterations;
    // non-zero: give up, the results are then incomplete.
    const int* abortFlag = nullptr;
    // When not null (room for n entries), the engine may skip cycle checks;
    // the points (indices into cx/cy/target) that need computing again with
    // every check go here, their number to *redoCount, which starts at 0.
    int* redo = nullptr;
    int* redoCount = nullptr;
    // When not null, the rounds of 25 iterations the engine ran are added here.
    int64_t* rounds = nullptr;
};

// Available only when the processor has the instruction set. False when the
// job was given up through its abort flag.
bool RunLanesAvx2(const SimdJob& job);
bool RunLanesAvx512(const SimdJob& job);
