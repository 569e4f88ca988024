// A region of code compiled for one instruction set, in the spelling of
// the compiler at hand: GCC takes its target pragma, clang (the sanitizer
// and fuzz builds) an attribute pushed onto every function of the region.
//
//   ISA_TARGET_BEGIN("avx2")
//   namespace width4 { ... }
//   ISA_TARGET_END
#pragma once

#define ISA_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define ISA_TARGET_BEGIN(isa) \
    ISA_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define ISA_TARGET_END ISA_PRAGMA(clang attribute pop)
#else
#define ISA_TARGET_BEGIN(isa) ISA_PRAGMA(GCC push_options) ISA_PRAGMA(GCC target(isa))
#define ISA_TARGET_END ISA_PRAGMA(GCC pop_options)
#endif
