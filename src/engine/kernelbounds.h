#pragma once

// The numbers that every kernel shares, scalar or vector. Constants only: the
// vector files are compiled for other instruction sets and must share no code
// with the rest.
#include <cstdint>

// Floating point: a point has escaped once |z|^2 >= 4.
inline constexpr double kEscapeBound = 4.0;

// Fixed point: c and z carry 14 fraction bits, their squares 28.
inline constexpr double kFixedScale = 16384.0;
// |z|^2 >= 2 in 28 fraction bits: the fixed-point escape.
inline constexpr int32_t kFixedEscapeBound = 536870912;
