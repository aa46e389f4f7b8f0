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
};

// Available only when the processor has the instruction set.
void RunLanesAvx2(const SimdJob& job);
void RunLanesAvx512(const SimdJob& job);
