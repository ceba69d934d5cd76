// Marks the small functions of the per-pixel path that must be inlined into
// the per-pixel functions: compilers otherwise keep some as calls, and the
// call overhead and results passed through memory then cost more than the
// arithmetic itself.
#pragma once

#if defined(_MSC_VER)
#define TRELLISANT_PIXEL_INLINE __forceinline
#else
#define TRELLISANT_PIXEL_INLINE inline __attribute__((always_inline))
#endif
