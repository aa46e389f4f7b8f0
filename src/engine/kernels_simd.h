#pragma once

#include "kernels.h"

#include <cstdint>

// Vector versions of the integer and double kernels: several points at once,
// with results and counters identical to calling the scalar kernels point by
// point. The extended kernel has no vector form and runs scalar here too.

enum class TKernelIsa { Scalar, Avx2, Avx512 };

// The widest instruction set this processor (and its operating system) offers.
TKernelIsa BestKernelIsa();

// Tests and benchmarks pin one instruction set; a request beyond what the
// processor has is lowered to BestKernelIsa().
void ForceKernelIsa(TKernelIsa isa);
TKernelIsa ActiveKernelIsa();

// Computes the points (xs[i], ys[i]) of the view p, i = 0..n-1. out[i] is the
// colour index and iterations[i] the escape count of an escaped point, else
// kIterationsExhausted or kIterationsLooped (kernels.h). The counters are added to s exactly as n
// calls of the scalar kernel in index order would add them.
//
// With an abort flag, the batch is given up soon after the flag is set,
// whatever MaxIter is: the result is false, and out, iterations and s hold
// partial results that the caller must throw away.
bool ComputeBatch(TdsComputeMode mode, const KernelParams& p, const int* xs, const int* ys, int n,
                  uint8_t* out, int32_t* iterations, KernelCounters& s,
                  const TKernelAbort* abort = nullptr);
