// Reading and writing one pixel channel in each depth the host hands over.
// Reading normalises to a double without clamping (8-bit: v / 255,
// 16-bit: v * 2^-15 with full scale 32768, float: widened). Writing clamps
// the integer depths to 0..1, scales, adds 0.5 and truncates (a channel
// that is not a number becomes 0); float is narrowed to nearest, unclamped.
#pragma once

#include <array>

#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define TRELLISANT_HAVE_SSE2 1
#endif

#include "host_api/host_api.h"
#include "renderer/force_inline.h"

namespace trellisant {

// v / 255.0 for every byte, computed once at compile time with the same
// correctly rounded division as at run time.
inline constexpr std::array<double, 256> kUnitOfByte = [] {
    std::array<double, 256> table{};
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = v / 255.0;
    return table;
}();

// v clamped to 0..1, with NaN to 0. The SSE2 min/max instructions return
// their second operand when the comparison fails, which is exactly this rule,
// without branches.
TRELLISANT_PIXEL_INLINE double ClampUnit(double v) {
#if defined(TRELLISANT_HAVE_SSE2)
    const __m128d above_zero = _mm_max_sd(_mm_set_sd(v), _mm_setzero_pd());  // v > 0 ? v : 0
    return _mm_cvtsd_f64(_mm_min_sd(above_zero, _mm_set_sd(1.0)));           // c < 1 ? c : 1
#else
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
#endif
}

// The clamped value times full_scale, plus 0.5: truncating it rounds.
TRELLISANT_PIXEL_INLINE double QuantisedLevel(double v, double full_scale) {
    return ClampUnit(v) * full_scale + 0.5;
}

struct Depth8 {
    using Pixel = PF_Pixel;
    TRELLISANT_PIXEL_INLINE static double Read(A_u_char v) { return kUnitOfByte[v]; }
    TRELLISANT_PIXEL_INLINE static A_u_char Write(double v) {
        return static_cast<A_u_char>(QuantisedLevel(v, 255.0));
    }
};

struct Depth16 {
    using Pixel = PF_Pixel16;
    TRELLISANT_PIXEL_INLINE static double Read(A_u_short v) {
        return static_cast<double>(v) * (1.0 / 32768.0);
    }
    TRELLISANT_PIXEL_INLINE static A_u_short Write(double v) {
        return static_cast<A_u_short>(QuantisedLevel(v, 32768.0));
    }
};

struct DepthFloat {
    using Pixel = PF_PixelFloat;
    TRELLISANT_PIXEL_INLINE static double Read(PF_FpShort v) { return static_cast<double>(v); }
    TRELLISANT_PIXEL_INLINE static PF_FpShort Write(double v) { return static_cast<PF_FpShort>(v); }
};

}  // namespace trellisant
