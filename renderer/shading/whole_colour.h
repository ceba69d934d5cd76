// The whole-colour blend operators (Hue, Saturation, Color, Luminosity),
// the one text of each: the per-pixel path takes it with M =
// ScalarMath (BlendNonSeparable, blend.cpp), the span kernels lane by
// lane (renderer/kernels/composite_span.h). The rules are written branch-free,
// as selections between both sides: a lane type computes every side and
// keeps its own, and one value takes the side it needs. An operator
// without a rule here does not build.
#pragma once

#include <cstdint>
#include <type_traits>

#include "renderer/shading/blend_ops.h"
#include "renderer/shading/colour.h"
#include "renderer/shading/pixel_math.h"

namespace trellisant::blend_detail {

// Rec. 601 luma.
template <typename V>
TRELLISANT_PIXEL_INLINE V Lum(const Rgb<V>& c) {
    return (0.587 * c.green + 0.299 * c.red) + 0.114 * c.blue;
}

template <typename M, typename V>
TRELLISANT_PIXEL_INLINE V MinChannel(const Rgb<V>& c) {
    return M::Min(M::Min(c.red, c.green), c.blue);
}

template <typename M, typename V>
TRELLISANT_PIXEL_INLINE V MaxChannel(const Rgb<V>& c) {
    return M::Max(M::Max(c.red, c.green), c.blue);
}

template <typename M, typename V>
TRELLISANT_PIXEL_INLINE V Sat(const Rgb<V>& c) {
    return MaxChannel<M>(c) - MinChannel<M>(c);
}

template <typename M, typename V>
TRELLISANT_PIXEL_INLINE Rgb<V> SelectColour(typename M::Mask m, const Rgb<V>& p, const Rgb<V>& q) {
    return {M::Select(m, p.red, q.red), M::Select(m, p.green, q.green),
            M::Select(m, p.blue, q.blue)};
}

// SetSat of one value, one case per order of the channels, taken by
// branches (below): the same operations and results as the branch-free
// form, which computes every case and is slower on one value.
TRELLISANT_PIXEL_INLINE Rgb<double> SetSatOfOne(const Rgb<double>& c, double s) {
    const double r = c.red;
    const double g = c.green;
    const double b = c.blue;
    // The middle and largest channel at saturation s, from the smallest,
    // middle and largest; a colour without spread becomes 0.
    auto saturated = [s](double min, double mid, double max) {
        struct MidAndMax {
            double mid;
            double max;
        };
        if (max > min) return MidAndMax{((mid - min) * s) / (max - min), s};
        return MidAndMax{0.0, 0.0};
    };
    if (r <= g && r <= b) {
        if (b >= g) {
            const auto m = saturated(r, g, b);
            return {0.0, m.mid, m.max};
        }
        const auto m = saturated(r, b, g);
        return {0.0, m.max, m.mid};
    }
    if (g <= r && g <= b) {
        if (b >= r) {
            const auto m = saturated(g, r, b);
            return {m.mid, 0.0, m.max};
        }
        const auto m = saturated(g, b, r);
        return {m.max, 0.0, m.mid};
    }
    if (g >= r) {
        const auto m = saturated(b, r, g);
        return {m.mid, m.max, 0.0};
    }
    const auto m = saturated(b, g, r);
    return {m.max, m.mid, 0.0};
}

// c's smallest channel becomes 0, its largest s and its middle the same
// share of s as before; a colour without spread becomes 0. Ranks: the first
// channel in red, green, blue order no greater than both others is the
// smallest; of the other two, the later is the largest where it is no less
// than the earlier (NaN, compared false, falls to the last case).
//
// One value takes SetSatOfOne: the branch-free form on one value measured
// 8 % slower for the 16-bit and float per-pixel Hue on an AMD EPYC (Zen 3;
// a 1080p Square frame, 16-bit 10.88 against 10.10 ms, float 14.05 against
// 13.04).
template <typename M, typename V>
TRELLISANT_PIXEL_INLINE Rgb<V> SetSat(const Rgb<V>& c, V s) {
    if constexpr (std::is_same_v<V, double>) return SetSatOfOne(c, s);
    using Mask = typename M::Mask;
    const Mask red_min = M::And(c.red <= c.green, c.red <= c.blue);
    const Mask green_min = M::And(M::Not(red_min), M::And(c.green <= c.red, c.green <= c.blue));
    const Mask blue_min = M::And(M::Not(red_min), M::Not(green_min));
    // The largest in each case: blue over green where red is the smallest,
    // blue over red where green is, green over red where blue is.
    const Mask blue_over_green = c.blue >= c.green;
    const Mask blue_over_red = c.blue >= c.red;
    const Mask green_over_red = c.green >= c.red;
    const V low = M::Select(red_min, c.red, M::Select(green_min, c.green, c.blue));
    const V mid = M::Select(red_min, M::Select(blue_over_green, c.green, c.blue),
                            M::Select(green_min, M::Select(blue_over_red, c.red, c.blue),
                                      M::Select(green_over_red, c.red, c.green)));
    const V high = M::Select(red_min, M::Select(blue_over_green, c.blue, c.green),
                             M::Select(green_min, M::Select(blue_over_red, c.blue, c.red),
                                       M::Select(green_over_red, c.green, c.red)));
    const Mask spread = high > low;
    const V zero = M::Constant(0.0);
    const V new_mid = M::Select(spread, ((mid - low) * s) / (high - low), zero);
    const V new_high = M::Select(spread, s, zero);
    const Mask red_mid = M::Or(M::And(green_min, blue_over_red), M::And(blue_min, green_over_red));
    const Mask green_mid =
        M::Or(M::And(red_min, blue_over_green), M::And(blue_min, M::Not(green_over_red)));
    const Mask blue_mid =
        M::Or(M::And(red_min, M::Not(blue_over_green)), M::And(green_min, M::Not(blue_over_red)));
    auto role = [&](Mask is_min, Mask is_mid) {
        return M::Select(is_min, zero, M::Select(is_mid, new_mid, new_high));
    };
    return {role(red_min, red_mid), role(green_min, green_mid), role(blue_min, blue_mid)};
}

// Every channel moved by k about the luminosity lum.
template <typename V>
TRELLISANT_PIXEL_INLINE Rgb<V> ScaleAbout(const Rgb<V>& c, V lum, V k) {
    return {(c.red - lum) * k + lum, (c.green - lum) * k + lum, (c.blue - lum) * k + lum};
}

// Shifts c to luminosity l, then pulls channels below 0 (lift) or above 1
// (pull) towards the luminosity, both clips from the limits found before
// either. A clip whose divisor is zero is skipped: that only happens for a
// grey whose luminosity itself lies outside 0..1 (float layers), which no
// scaling about that luminosity can bring into range; the grey is kept
// instead of turning into infinities or NaN. One division serves either
// clip; only where both apply is there a second.
//
// M::kDividesAlways: lanes divide whether any clips or not (which ones do
// is too mixed to predict, and a missed branch costs more than the
// division); one value divides only when it clips.
template <typename M, typename V>
TRELLISANT_PIXEL_INLINE Rgb<V> SetLum(const Rgb<V>& colour, V l) {
    using Mask = typename M::Mask;
    const V d = l - Lum(colour);
    Rgb<V> c{d + colour.red, d + colour.green, d + colour.blue};
    const V lum = Lum(c);
    const V low = MinChannel<M>(c);
    const V high = MaxChannel<M>(c);
    const V below = lum - low;
    const V above = high - lum;
    const Mask lift = M::And(low < 0.0, below != 0.0);
    const Mask pull = M::And(high > 1.0, above != 0.0);
    const Mask either = M::Or(lift, pull);
    if (!M::kDividesAlways && !M::Any(either)) return c;
    const V pull_k = 1.0 - lum;
    const V k = M::Select(lift, lum, pull_k) / M::Select(lift, below, above);
    c = SelectColour<M>(either, ScaleAbout(c, lum, k), c);
    const Mask both = M::And(lift, pull);
    if (M::Any(both)) [[unlikely]] {
        c = SelectColour<M>(both, ScaleAbout(c, lum, pull_k / above), c);
    }
    return c;
}

// B(backdrop, source) of whole-colour operator Op.
template <uint32_t Op, typename M, typename V>
TRELLISANT_PIXEL_INLINE Rgb<V> WholeColourOp(const Rgb<V>& backdrop, const Rgb<V>& source) {
    if constexpr (Op == BLEND_HUE) {
        return SetLum<M>(SetSat<M>(source, Sat<M>(backdrop)), Lum(backdrop));
    } else if constexpr (Op == BLEND_SATURATION) {
        return SetLum<M>(SetSat<M>(backdrop, Sat<M>(source)), Lum(backdrop));
    } else if constexpr (Op == BLEND_COLOR) {
        return SetLum<M>(source, Lum(backdrop));
    } else if constexpr (Op == BLEND_LUMINOSITY) {
        return SetLum<M>(backdrop, Lum(source));
    } else {
        static_assert(kNoRuleFor<Op>, "a whole-colour operator without its rule");
        return backdrop;
    }
}

// B weighted channel by channel as (1 - c) * backdrop + B * c.
template <typename V>
TRELLISANT_PIXEL_INLINE Rgb<V> WeightWholeColour(const Rgb<V>& backdrop, const Rgb<V>& blended,
                                                 V c) {
    return {(1.0 - c) * backdrop.red + blended.red * c,
            (1.0 - c) * backdrop.green + blended.green * c,
            (1.0 - c) * backdrop.blue + blended.blue * c};
}

// The whole-colour operator Op of backdrop and source, weighted by c.
template <uint32_t Op, typename M = ScalarMath, typename V = typename M::Value>
TRELLISANT_PIXEL_INLINE Rgb<V> BlendWholeColourOp(const Rgb<V>& backdrop, const Rgb<V>& source,
                                                  V c) {
    return WeightWholeColour(backdrop, WholeColourOp<Op, M>(backdrop, source), c);
}

}  // namespace trellisant::blend_detail
