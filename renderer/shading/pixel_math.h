// Small helpers of the per-pixel path: the inline markers, and branch-free
// clamping and minimum whose handling of NaN is fixed here once.
#pragma once

#include <cmath>

// TRELLISANT_PORTABLE_ONLY builds the plain C++ paths on x86 too, so that
// they can be tested there.
#if (defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64)) && \
    !defined(TRELLISANT_PORTABLE_ONLY)
#include <emmintrin.h>
#define TRELLISANT_HAVE_SSE2 1
#endif

// Marks the functions of the per-pixel path that must be inlined into the
// per-pixel functions: compilers otherwise keep some as calls, and the call
// overhead and results passed through memory then cost more than the
// arithmetic itself.
#if defined(_MSC_VER)
#define TRELLISANT_PIXEL_INLINE __forceinline
#else
#define TRELLISANT_PIXEL_INLINE inline __attribute__((always_inline))
#endif

// Marks the functions the per-pixel path keeps out of line, so that its
// common path needs no stack frame.
// The per-pixel functions start on a 64-byte boundary: their short path is
// a few dozen bytes, and where it falls across fetch blocks moved with
// unrelated code elsewhere in the file, by up to a tenth of a pixel's cost.
#if defined(__GNUC__)
#define TRELLISANT_ENTRY_ALIGN __attribute__((aligned(64)))
#else
#define TRELLISANT_ENTRY_ALIGN
#endif

#if defined(_MSC_VER)
#define TRELLISANT_NOINLINE __declspec(noinline)
#else
#define TRELLISANT_NOINLINE __attribute__((noinline))
#endif

namespace trellisant {

// v clamped to 0..1: 0 unless v > 0 (so NaN gives 0), then 1 unless v < 1.
// The SSE2 min/max instructions return their second operand when the
// comparison fails, which is exactly this rule, without branches.
TRELLISANT_PIXEL_INLINE double ClampUnitNanToZero(double v) {
#if defined(TRELLISANT_HAVE_SSE2)
    const __m128d above_zero = _mm_max_sd(_mm_set_sd(v), _mm_setzero_pd());
    return _mm_cvtsd_f64(_mm_min_sd(above_zero, _mm_set_sd(1.0)));
#else
    const double above_zero = v > 0.0 ? v : 0.0;
    return above_zero < 1.0 ? above_zero : 1.0;
#endif
}

// The arithmetic the operators need beyond +, -, * and /, on one value
// (here) or on several lanes at once (the kernels' LaneMath, the same
// operations lane by lane): Min is p where p < q, else q; Max is p where
// p > q, else q (so NaN and equal zeros give q); Abs clears the sign;
// Select(m, p, q) is p where m holds, else q. Masks are what comparisons
// give, combined by And, Or and Not; Any(m) is whether any lane holds.
struct ScalarMath {
    using Value = double;
    using Mask = bool;
    static constexpr bool kDividesAlways = false;
    TRELLISANT_PIXEL_INLINE static double Constant(double v) { return v; }
    TRELLISANT_PIXEL_INLINE static double Min(double p, double q) { return p < q ? p : q; }
    TRELLISANT_PIXEL_INLINE static double Max(double p, double q) { return p > q ? p : q; }
    TRELLISANT_PIXEL_INLINE static double Abs(double t) { return std::fabs(t); }
    TRELLISANT_PIXEL_INLINE static double Select(bool m, double p, double q) { return m ? p : q; }
    TRELLISANT_PIXEL_INLINE static bool And(bool m, bool n) { return m && n; }
    TRELLISANT_PIXEL_INLINE static bool Or(bool m, bool n) { return m || n; }
    TRELLISANT_PIXEL_INLINE static bool Not(bool m) { return !m; }
    TRELLISANT_PIXEL_INLINE static bool Any(bool m) { return m; }
};

// The one rule for storing a value at an integer depth: clamped to 0..1
// (NaN to 0: Max gives its second operand when the comparison fails), times
// full_scale, plus 0.5; truncating the result rounds. Over a math M, so
// that one value (ScalarMath) and lanes (LaneMath) share it.
template <typename M, typename V>
TRELLISANT_PIXEL_INLINE V QuantisedLevelOf(V v, double full_scale) {
    return M::Min(M::Max(v, M::Constant(0.0)), M::Constant(1.0)) * full_scale + 0.5;
}

// The smaller of p and q; q on ties and when either is NaN. (Ties between
// equal values only differ in the sign of a zero.) One minsd.
TRELLISANT_PIXEL_INLINE double MinOf(double p, double q) { return p < q ? p : q; }

}  // namespace trellisant
