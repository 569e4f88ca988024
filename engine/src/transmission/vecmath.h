// Exponential and logarithm on a vector of doubles, for the receptor
// blocks of the transmissions.
//
// Plain arithmetic only (no library call, no fused multiply-add: the engine
// is built with -ffp-contract=off), so a value gives the same bits in every
// lane, in every block and with every vector width: a block computed with
// 2, 4 or 8 lanes holds the same numbers. Both stay within one unit in the
// last place of the C library's results.
//
// The functions are inlined into the kernels, which are compiled once per
// instruction set (see KernelLanes and vecmath_core.inc); the vector type D
// is one of Lanes<N>::D.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#define VECMATH_INLINE [[gnu::always_inline]] inline

// Vector width of the kernels: 8 with AVX-512, 4 with AVX2, 2 otherwise.
// Every width gives the same numbers.
int KernelLanes();
// For tests: use this width (2, 4 or 8; the machine must have it), or the
// detected one again with 0.
void ForceKernelLanes(int lanes);

// Calls the kernel routine of the machine's vector width: W8, W4 or W2 (the
// same routine compiled for 8, 4 and 2 lanes) with args.
template <auto W8, auto W4, auto W2, class... Args>
inline auto AtKernelWidth(Args&&... args) {
    switch (KernelLanes()) {
        case 8:
            return W8(static_cast<Args&&>(args)...);
        case 4:
            return W4(static_cast<Args&&>(args)...);
        default:
            return W2(static_cast<Args&&>(args)...);
    }
}

namespace vecmath {
#include "transmission/vecmath_core.inc"
}  // namespace vecmath
