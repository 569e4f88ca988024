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
// instruction set (see KernelLanes); the vector type D is one of
// Lanes<N>::D.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

// Vector width of the kernels: 8 with AVX-512, 4 with AVX2, 2 otherwise.
// Every width gives the same numbers.
int KernelLanes();
// For tests: use this width (2, 4 or 8; the machine must have it), or the
// detected one again with 0.
void ForceKernelLanes(int lanes);

namespace vecmath {

// The widest vector: blocks of entries are padded to a multiple of it.
constexpr int kVecPad = 8;

template <int N>
struct Lanes;
template <>
struct Lanes<2> {
    typedef double D __attribute__((vector_size(16)));
};
template <>
struct Lanes<4> {
    typedef double D __attribute__((vector_size(32)));
};
template <>
struct Lanes<8> {
    typedef double D __attribute__((vector_size(64)));
};

// The lane mask type of a vector of doubles (what a comparison gives).
template <class D>
using Mask = decltype(D{} < D{});

template <class D>
constexpr int kCount = static_cast<int>(sizeof(D) / sizeof(double));

#define VECMATH_INLINE [[gnu::always_inline]] inline

template <class D>
VECMATH_INLINE D Splat(double v) {
    return D{} + v;
}

template <class D>
VECMATH_INLINE D Load(const double* p) {
    D v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class D>
VECMATH_INLINE void Store(double* p, D v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// True when any lane of the mask is set.
template <class M>
VECMATH_INLINE bool Any(M mask) {
    int64_t any = 0;
    for (int k = 0; k < static_cast<int>(sizeof(M) / sizeof(int64_t)); ++k) any |= mask[k];
    return any != 0;
}

namespace detail {

constexpr double kLog2e = 0x1.71547652b82fep+0;
// ln 2 split so that k * kLn2Hi is exact for |k| < 2^13.
constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
constexpr double kLn2Lo = 0x1.ef35793c76730p-45;
// Adding it rounds a double below 2^51 to an integer held in the low bits.
constexpr double kShifter = 0x1.8p52;
constexpr int64_t kShifterBits = 0x4338000000000000;
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;

constexpr double InverseFactorial(int n) {
    double f = 1;
    for (int k = 2; k <= n; ++k) f *= k;
    return 1 / f;
}

// 2^k for the integer-valued lanes k (|k| < 1023), through the exponent bits.
template <class D>
VECMATH_INLINE D PowerOfTwo(D k) {
    using M = Mask<D>;
    return (D)((((M)(k + kShifter)) - kShifterBits + 1023) << 52);
}

}  // namespace detail

// e^v for any v, the exponent scaled in two normal factors so that results
// in the subnormal range are rounded once and overflow raises its flag.
template <class D>
VECMATH_INLINE D ExpAnywhere(D v) {
    using namespace detail;
    const D limit = Splat<D>(1100);
    v = v > limit ? limit : v;
    v = v < -limit ? -limit : v;
    // v = k ln 2 + r, |r| <= ln 2 / 2.
    const D k = (v * kLog2e + kShifter) - kShifter;
    const D r = (v - k * kLn2Hi) - k * kLn2Lo;
    // e^r = 1 + r + r^2 (1/2! + r/3! + ... + r^11/13!), the polynomial in
    // pairs and powers of r (short chains of dependent operations).
    const D r2 = r * r;
    const D r4 = r2 * r2;
    const D r8 = r4 * r4;
    const D p0 = (InverseFactorial(2) + InverseFactorial(3) * r) +
                 (InverseFactorial(4) + InverseFactorial(5) * r) * r2;
    const D p1 = (InverseFactorial(6) + InverseFactorial(7) * r) +
                 (InverseFactorial(8) + InverseFactorial(9) * r) * r2;
    const D p2 = (InverseFactorial(10) + InverseFactorial(11) * r) +
                 (InverseFactorial(12) + InverseFactorial(13) * r) * r2;
    const D p = (p0 + p1 * r4) + p2 * r8;
    const D er = 1 + (r + r2 * p);
    const D k1 = (k * 0.5 + kShifter) - kShifter;
    return (er * PowerOfTwo(k1)) * PowerOfTwo(k - k1);
}

// e^v. Below about -745 the result is 0, above about 709.8 it overflows to
// infinity and raises the overflow flag, as the library's exp does; a NaN
// stays NaN. Lanes whose result is 0 are not computed: a multiplication
// that underflows is very slow on most processors, and far-off receptors
// meet such exponents all the time.
template <class D>
VECMATH_INLINE D Exp(D v) {
    const Mask<D> zero = v < -745.2;
    return zero ? Splat<D>(0) : ExpAnywhere(zero ? Splat<D>(0) : v);
}

// The lanes of x that are no positive normal finite number (0, negative,
// subnormal, infinite, NaN): LogNormal gives no valid result there.
template <class D>
VECMATH_INLINE Mask<D> NotNormal(D x) {
    using M = Mask<D>;
    // As unsigned bit patterns the positive normal numbers form one range.
    typedef uint64_t U __attribute__((vector_size(sizeof(D))));
    const U offset = (U)((M)x) - U{} - 0x0010000000000000u;
    return (M)(offset >= U{} + (0x7ff0000000000000u - 0x0010000000000000u));
}

// ln x for lanes that hold positive normal finite numbers (any other lane
// gets some finite value and raises no flag).
template <class D>
VECMATH_INLINE D LogNormal(D x) {
    using namespace detail;
    using M = Mask<D>;
    const M bits = (M)x;
    // x = 2^e m with m in [1, 2), then m in [sqrt(2)/2, sqrt(2)).
    D m = (D)((bits & 0x000fffffffffffff) | 0x3ff0000000000000);
    D e = (D)(((bits >> 52) & 0x7ff) | 0x4330000000000000) - (0x1p52 + 1023);
    const M high = m > kSqrt2;
    m = high ? m * 0.5 : m;
    e = high ? e + 1 : e;
    // ln(1 + f) = 2 atanh(s) = 2s + s R(s^2) with s = f / (2 + f), and
    // 2s = f - s f.
    const D f = m - 1;
    const D s = f / (2 + f);
    const D z = s * s;
    // R = z (2/3 + 2/5 z + ... + 2/21 z^9), in pairs and powers of z.
    const D z2 = z * z;
    const D z4 = z2 * z2;
    const D z8 = z4 * z4;
    const D q0 = (2.0 / 3 + 2.0 / 5 * z) + (2.0 / 7 + 2.0 / 9 * z) * z2;
    const D q1 = (2.0 / 11 + 2.0 / 13 * z) + (2.0 / 15 + 2.0 / 17 * z) * z2;
    const D q2 = 2.0 / 19 + 2.0 / 21 * z;
    const D R = z * ((q0 + q1 * z4) + q2 * z8);
    return e * kLn2Hi + ((f - (s * f - s * R)) + e * kLn2Lo);
}

// ln x for every lane: the lanes that are no positive normal number take
// the library's log, with its value and its flags.
template <class D>
VECMATH_INLINE D Log(D x) {
    const Mask<D> odd = NotNormal(x);
    if (!Any(odd)) return LogNormal(x);
    D out = LogNormal(odd ? Splat<D>(1) : x);
    for (int k = 0; k < kCount<D>; ++k)
        if (odd[k]) out[k] = std::log(x[k]);
    return out;
}

}  // namespace vecmath
