// Blend operators: a layer colour (backdrop, a) combined with the line
// colour (source, b), weighted by the stroke coverage c. Shared rules:
//  - Double precision, evaluated in the order the formulas are written
//    (products left to right); built without fused multiply-adds.
//  - Every operator includes the weighting, so its result is the pixel's
//    colour. Results are clamped only where an operator says so; float
//    backdrops outside 0..1 go in unchanged.
//  - Operator numbers are BlendOp values; anything other than 1..15 blends
//    as Normal (Dither and Dither Only never reach these functions).
//  - Pure functions; the separable ones are inline for the per-pixel path.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#if (defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)) && \
    !defined(TRELLISANT_PORTABLE_ONLY)
#include <xmmintrin.h>
#define TRELLISANT_HAVE_SSE_RSQRT 1
#endif

#include "renderer/shading/blend_ops.h"
#include "renderer/shading/colour.h"
#include "renderer/shading/pixel_math.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

// Estimate of 1/sqrt(g) for g > 0 without the processor's instruction: the
// exponent-halving bit trick and two Newton steps, relative error about
// 5e-6 (the processor's estimate guarantees 1.5 * 2^-12).
TRELLISANT_PIXEL_INLINE float ReciprocalSqrtEstimatePortable(float g) {
    const float h0 = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(g) >> 1));
    const float half_g = 0.5f * g;
    const float h1 = h0 * (1.5f - half_g * h0 * h0);
    return h1 * (1.5f - half_g * h1 * h1);
}

// Soft Light's square root: single precision, one Newton step on the
// estimate h, then times g. Within a relative 2^-21 of sqrt(a) for a > 0.
TRELLISANT_PIXEL_INLINE double SoftLightSqrtFrom(float g, float h) {
    return static_cast<double>(((1.5f - ((g * 0.5f) * h) * h) * h) * g);
}

TRELLISANT_PIXEL_INLINE double SoftLightSqrtPortable(double a) {
    const float g = static_cast<float>(a);
    return SoftLightSqrtFrom(g, ReciprocalSqrtEstimatePortable(g));
}

#if defined(TRELLISANT_HAVE_SSE_RSQRT)
TRELLISANT_PIXEL_INLINE double SoftLightSqrtSse(double a) {
    const float g = static_cast<float>(a);
    return SoftLightSqrtFrom(g, _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(g))));
}
#endif

// The path the renderer uses: the processor's estimate where there is one.
TRELLISANT_PIXEL_INLINE double SoftLightSqrt(double a) {
#if defined(TRELLISANT_HAVE_SSE_RSQRT)
    return SoftLightSqrtSse(a);
#else
    return SoftLightSqrtPortable(a);
#endif
}

namespace blend_detail {

// x clamped to 0..1; NaN passes through (both comparisons fail), unlike
// ClampUnitNanToZero.
template <typename M, typename V>
TRELLISANT_PIXEL_INLINE V ClampUnitKeepNan(V x) {
    return M::Min(M::Constant(1.0), M::Max(M::Constant(0.0), x));
}

// X weighted by c against the backdrop a.
template <typename V>
TRELLISANT_PIXEL_INLINE V Mix(V x, V a, V c) {
    return x * c + (1.0 - c) * a;
}

template <typename M, typename V, typename Mask>
TRELLISANT_PIXEL_INLINE V OverlayValue(V a, V b, Mask first_formula) {
    return M::Select(first_formula, (a + a) * b, 1.0 - ((1.0 - a) + (1.0 - a)) * (1.0 - b));
}

TRELLISANT_PIXEL_INLINE double SoftLightValue(double a, double b) {
    if (b <= 0.5) return a - ((1.0 - (b + b)) * a) * (1.0 - a);
    const double d = a <= 0.25 ? ((16.0 * a - 12.0) * a + 4.0) * a : SoftLightSqrt(a);
    return ((b + b) - 1.0) * (d - a) + a;
}

// The separable operators, the one text of each: the per-pixel functions
// take it with M = ScalarMath, the kernels lane by lane. Soft Light's
// value is SoftLightValue (the kernels look it up from a table of it). An
// operator without a rule here does not build.
template <uint32_t Op, typename M = ScalarMath, typename V = typename M::Value>
TRELLISANT_PIXEL_INLINE V BlendChannelOp(V a, V b, V c) {
    if constexpr (Op == BLEND_NORMAL) {
        return (1.0 - c) * a + b * c;
    } else if constexpr (Op == BLEND_ADD) {
        return ClampUnitKeepNan<M>(b * c + a);
    } else if constexpr (Op == BLEND_NEGATIVE_ADD) {
        return ClampUnitKeepNan<M>(a - (1.0 - b) * c);
    } else if constexpr (Op == BLEND_MULTIPLY) {
        return (a * b) * c + (1.0 - c) * a;
    } else if constexpr (Op == BLEND_SCREEN) {
        return Mix<V>(1.0 - (1.0 - a) * (1.0 - b), a, c);
    } else if constexpr (Op == BLEND_OVERLAY) {
        return Mix<V>(OverlayValue<M, V>(a, b, a < 0.5), a, c);
    } else if constexpr (Op == BLEND_HARD_LIGHT) {
        return Mix<V>(OverlayValue<M, V>(a, b, b < 0.5), a, c);
    } else if constexpr (Op == BLEND_LIGHTEN) {
        return Mix<V>(M::Max(a, b), a, c);
    } else if constexpr (Op == BLEND_DARKEN) {
        return Mix<V>(M::Min(a, b), a, c);
    } else if constexpr (Op == BLEND_DIFFERENCE) {
        return Mix<V>(M::Abs(a - b), a, c);
    } else if constexpr (Op == BLEND_SOFT_LIGHT) {
        return (1.0 - c) * a + SoftLightValue(a, b) * c;
    } else if constexpr (Op == BLEND_LINEAR_LIGHT) {
        return (1.0 - c) * a + ClampUnitKeepNan<M>(((b + b) + a) - 1.0) * c;
    } else {
        static_assert(kNoRuleFor<Op>, "a separable blend operator without its rule");
        return a;
    }
}

template <uint32_t Op>
TRELLISANT_PIXEL_INLINE RgbColor BlendSeparable(const RgbColor& backdrop, const RgbColor& source,
                                                double c) {
    return {BlendChannelOp<Op>(backdrop.red, source.red, c),
            BlendChannelOp<Op>(backdrop.green, source.green, c),
            BlendChannelOp<Op>(backdrop.blue, source.blue, c)};
}

}  // namespace blend_detail

// Hue, Saturation, Color or Luminosity (op 12..15): the whole-colour blend
// result B, weighted channel by channel as (1 - c) * backdrop + B * c.
// Out of line on purpose: with NaN among float operands, which NaN comes
// out (its sign and payload) depends on the operand order the compiler
// picks for each inlined copy, so every caller shares this one copy and
// gets the same bits.
RgbColor BlendNonSeparable(const RgbColor& backdrop, const RgbColor& source, uint32_t op, double c);

// Hue, Saturation, Color and Luminosity: the blends of the whole colour.
TRELLISANT_PIXEL_INLINE constexpr bool IsNonSeparable(uint32_t op) {
    return op >= BLEND_HUE && op <= BLEND_LUMINOSITY;
}
static_assert(
    [] {
        for (const BlendOpEntry& entry : kBlendOps) {
            if (IsNonSeparable(entry.op) != (entry.rule == BlendRule::kWholeColour)) return false;
        }
        return !IsNonSeparable(kBlendOpCount);
    }(),
    "IsNonSeparable is the table's whole-colour rule");

// The colour blend the shader calls: backdrop = layer colour, source = line
// colour, c = coverage. One dispatch for all three channels.
// kWithNonSeparable = false leaves out the call of BlendNonSeparable, whose
// result comes back through memory and would make every operator's result
// pass through the stack; the caller then never passes those operators.
template <bool kWithNonSeparable = true>
TRELLISANT_PIXEL_INLINE RgbColor BlendColor(const RgbColor& backdrop, const RgbColor& source,
                                            uint32_t op, double c) {
    using blend_detail::BlendSeparable;
    // Over the enumeration, without a default: an operator without its case
    // does not build (-Wswitch). Values outside it blend as Normal.
    switch (static_cast<BlendOp>(op)) {
        case BLEND_NORMAL: break;
        case BLEND_ADD: return BlendSeparable<BLEND_ADD>(backdrop, source, c);
        case BLEND_NEGATIVE_ADD: return BlendSeparable<BLEND_NEGATIVE_ADD>(backdrop, source, c);
        case BLEND_MULTIPLY: return BlendSeparable<BLEND_MULTIPLY>(backdrop, source, c);
        case BLEND_SCREEN: return BlendSeparable<BLEND_SCREEN>(backdrop, source, c);
        case BLEND_OVERLAY: return BlendSeparable<BLEND_OVERLAY>(backdrop, source, c);
        case BLEND_HARD_LIGHT: return BlendSeparable<BLEND_HARD_LIGHT>(backdrop, source, c);
        case BLEND_LIGHTEN: return BlendSeparable<BLEND_LIGHTEN>(backdrop, source, c);
        case BLEND_DARKEN: return BlendSeparable<BLEND_DARKEN>(backdrop, source, c);
        case BLEND_DIFFERENCE: return BlendSeparable<BLEND_DIFFERENCE>(backdrop, source, c);
        case BLEND_SOFT_LIGHT: return BlendSeparable<BLEND_SOFT_LIGHT>(backdrop, source, c);
        case BLEND_LINEAR_LIGHT: return BlendSeparable<BLEND_LINEAR_LIGHT>(backdrop, source, c);
        case BLEND_HUE:
        case BLEND_SATURATION:
        case BLEND_COLOR:
        case BLEND_LUMINOSITY:
            if constexpr (kWithNonSeparable) return BlendNonSeparable(backdrop, source, op, c);
            break;
        case BLEND_DITHER:
        case BLEND_DITHER_ONLY: break;  // never passed: the dither modes mix no colours
    }
    return BlendSeparable<BLEND_NORMAL>(backdrop, source, c);
}

// One channel of a separable operator, weighting by c included; ops that are
// not separable (12..15) and unknown ones blend as Normal. The channels of a
// colour are independent, so this is any channel of the colour blend.
TRELLISANT_PIXEL_INLINE double BlendChannel(double a, double b, uint32_t op, double c) {
    const uint32_t separable = IsNonSeparable(op) ? BLEND_NORMAL : op;
    return BlendColor({a, a, a}, {b, b, b}, separable, c).red;
}

}  // namespace trellisant
