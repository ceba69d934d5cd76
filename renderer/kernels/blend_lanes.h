// The blend operators lane by lane (a lane a pixel), for the span
// kernels: the separable ones through their one text in blend.h, the
// whole-colour ones and Soft Light's table look-up here. Each lane does the
// operations blend.h and blend.cpp do for one pixel, in the same order.
// Internal linkage, like every kernel: each instruction-set file keeps the
// copies built for its own instruction set.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "renderer/kernels/blend_span.h"
#include "renderer/kernels/lanes.h"
#include "renderer/kernels/span_kinds.h"
#include "renderer/shading/blend.h"

#if defined(TRELLISANT_SPAN_VECTORS)

namespace trellisant {
namespace {

using namespace lanes;

template <typename D>
struct RgbLanes {
    D red;
    D green;
    D blue;
};

// The arithmetic of the separable operators lane by lane, for their one
// text (blend_detail::BlendChannelOp): the same operations as
// ScalarBlendMath in each lane.
template <typename D>
struct LaneBlendMath {
    using Value = D;
    TRELLISANT_PIXEL_INLINE static D Constant(double v) { return Splat<D>(v); }
    TRELLISANT_PIXEL_INLINE static D Min(D p, D q) { return lanes::MinOf<D>(p, q); }
    TRELLISANT_PIXEL_INLINE static D Max(D p, D q) { return lanes::MaxOf<D>(p, q); }
    TRELLISANT_PIXEL_INLINE static D Abs(D t) { return lanes::Abs<D>(t); }
    TRELLISANT_PIXEL_INLINE static D Select(Mask<D> m, D p, D q) {
        return lanes::Select<D>(m, p, q);
    }
};

// A separable operator lane by lane; Soft Light is looked up instead
// (SoftLightFromTables).
template <int kOp, typename D>
TRELLISANT_PIXEL_INLINE D BlendChannelLanes(D a, D b, D c) {
    static_assert(kOp != BLEND_SOFT_LIGHT);
    return blend_detail::BlendChannelOp<kOp, LaneBlendMath<D>>(a, b, c);
}

// blend.cpp's whole-colour helpers lane by lane.
template <typename D>
TRELLISANT_PIXEL_INLINE D Lum(const RgbLanes<D>& c) {
    return (0.587 * c.green + 0.299 * c.red) + 0.114 * c.blue;
}

template <typename D>
TRELLISANT_PIXEL_INLINE D MinChannel(const RgbLanes<D>& c) {
    return MinOf(MinOf(c.red, c.green), c.blue);
}

template <typename D>
TRELLISANT_PIXEL_INLINE D MaxChannel(const RgbLanes<D>& c) {
    return MaxOf(MaxOf(c.red, c.green), c.blue);
}

template <typename D>
TRELLISANT_PIXEL_INLINE D Sat(const RgbLanes<D>& c) {
    return MaxChannel(c) - MinChannel(c);
}

// SetSat: its three cases (which channel is the minimum) and, within each,
// which of the other two is the maximum, as masks; every channel then takes
// 0, the scaled middle or s by its role.
template <typename D>
TRELLISANT_PIXEL_INLINE RgbLanes<D> SetSat(const RgbLanes<D>& c, D s) {
    const Mask<D> red_min = (c.red <= c.green) & (c.red <= c.blue);
    const Mask<D> green_min = ~red_min & (c.green <= c.red) & (c.green <= c.blue);
    const Mask<D> blue_min = ~red_min & ~green_min;
    // The maximum's choice in each case: blue over green where red is the
    // minimum, blue over red where green is, green over red where blue is.
    const Mask<D> blue_over_green = c.blue >= c.green;
    const Mask<D> blue_over_red = c.blue >= c.red;
    const Mask<D> green_over_red = c.green >= c.red;
    const D low = Select<D>(red_min, c.red, Select<D>(green_min, c.green, c.blue));
    const D mid = Select<D>(red_min, Select<D>(blue_over_green, c.green, c.blue),
                            Select<D>(green_min, Select<D>(blue_over_red, c.red, c.blue),
                                      Select<D>(green_over_red, c.red, c.green)));
    const D high = Select<D>(red_min, Select<D>(blue_over_green, c.blue, c.green),
                             Select<D>(green_min, Select<D>(blue_over_red, c.blue, c.red),
                                       Select<D>(green_over_red, c.green, c.red)));
    const Mask<D> spread = high > low;
    const D zero = Splat<D>(0.0);
    const D new_mid = Select<D>(spread, ((mid - low) * s) / (high - low), zero);
    const D new_high = Select<D>(spread, s, zero);
    const Mask<D> red_mid = (green_min & blue_over_red) | (blue_min & green_over_red);
    const Mask<D> green_mid = (red_min & blue_over_green) | (blue_min & ~green_over_red);
    const Mask<D> blue_mid = (red_min & ~blue_over_green) | (green_min & ~blue_over_red);
    auto role = [&](Mask<D> is_min, Mask<D> is_mid) {
        return Select<D>(is_min, zero, Select<D>(is_mid, new_mid, new_high));
    };
    return {role(red_min, red_mid), role(green_min, green_mid), role(blue_min, blue_mid)};
}

// For Hue, whose colour is the line's: which channel (0 red, 1 green, 2
// blue) is its minimum and which its middle are template parameters
// (kLineMin, kLineMid), settled with the choice of function (LineOrderOf);
// LineSat holds the distances SetSat scales by, and whether they spread.
// Where the maximum's distance is a power of two (1 for every colour that
// spans the whole range, as most line colours do), dividing by it is
// multiplying by its exact reciprocal: the same real quotient, rounded
// alike, without a division per pixel.
template <typename D>
struct LineSat {
    D mid_above_low;
    D high_above_low;
    D inverse_of_power;
    bool spread;
    bool power_of_two;
};

// 1 / x where dividing by x is multiplying by it exactly: x a positive
// power of two whose reciprocal is a normal number (biased exponents 1 ..
// 2045; the reciprocal's is 2046 less x's). 0 for any other x. Bit
// arithmetic, not a division: span calls are short, and this is paid in
// every one.
constexpr double ExactReciprocal(double x) {
    constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t exponent = bits >> 52;  // with the sign bit: negative x fall out
    if ((bits & kFraction) != 0 || exponent == 0 || exponent > 2045) return 0.0;
    return std::bit_cast<double>((2046 - exponent) << 52);
}
static_assert(ExactReciprocal(1.0) == 1.0 && ExactReciprocal(0.5) == 2.0 &&
              ExactReciprocal(0x1p-1022) == 0x1p1022 && ExactReciprocal(0x1p1022) == 0x1p-1022);
static_assert(ExactReciprocal(0.75) == 0.0 && ExactReciprocal(0x1p1023) == 0.0 &&
              ExactReciprocal(0.0) == 0.0 && ExactReciprocal(-1.0) == 0.0 &&
              ExactReciprocal(0x1p-1074) == 0.0 &&
              ExactReciprocal(std::numeric_limits<double>::infinity()) == 0.0);

// SetSat of the line colour.
template <int kLineMin, int kLineMid, typename D>
TRELLISANT_PIXEL_INLINE RgbLanes<D> SetLineSat(const LineSat<D>& line, D s) {
    const D zero = Splat<D>(0.0);
    const D scaled_mid = line.mid_above_low * s;
    const D new_mid = !line.spread        ? zero
                      : line.power_of_two ? scaled_mid * line.inverse_of_power
                                          : scaled_mid / line.high_above_low;
    const D new_high = line.spread ? s : zero;
    auto role = [&](int channel) {
        return channel == kLineMin ? zero : channel == kLineMid ? new_mid : new_high;
    };
    return {role(0), role(1), role(2)};
}

template <typename D>
TRELLISANT_PIXEL_INLINE RgbLanes<D> ScaleAbout(const RgbLanes<D>& c, D lum, D k) {
    return {(c.red - lum) * k + lum, (c.green - lum) * k + lum, (c.blue - lum) * k + lum};
}

template <typename D>
TRELLISANT_PIXEL_INLINE RgbLanes<D> SelectColour(Mask<D> m, const RgbLanes<D>& p,
                                                 const RgbLanes<D>& q) {
    return {Select<D>(m, p.red, q.red), Select<D>(m, p.green, q.green),
            Select<D>(m, p.blue, q.blue)};
}

// SetLum: each clip applied where its condition holds and its divisor is
// not zero (the quotient of the other lanes is discarded). Both clips take
// the limits found before either, so a colour rarely needs both: one
// division serves the lanes that need either, and only lanes that need
// both (where any) divide again for the second.
template <typename D>
TRELLISANT_PIXEL_INLINE RgbLanes<D> SetLum(const RgbLanes<D>& colour, D l) {
    const D d = l - Lum(colour);
    RgbLanes<D> c{d + colour.red, d + colour.green, d + colour.blue};
    const D lum = Lum(c);
    const D low = MinChannel(c);
    const D high = MaxChannel(c);
    const D below = lum - low;
    const D above = high - lum;
    const Mask<D> lift = (low < 0.0) & (below != 0.0);
    const Mask<D> pull = (high > 1.0) & (above != 0.0);
    // Divided whether any lane clips or not: which ones do is too mixed to
    // predict, and a missed branch costs more than the division.
    const D pull_k = 1.0 - lum;
    const D k = Select<D>(lift, lum, pull_k) / Select<D>(lift, below, above);
    c = SelectColour<D>(lift | pull, ScaleAbout<D>(c, lum, k), c);
    const Mask<D> both = lift & pull;
    if (AnyLane(both)) [[unlikely]] {
        c = SelectColour<D>(both, ScaleAbout<D>(c, lum, pull_k / above), c);
    }
    return c;
}

// BlendColor lane by lane for operator kOp (0..15), with the line as the
// source (Hue takes its roles from kLineMin, kLineMid and line_sat).
template <int kOp, int kLineMin, int kLineMid, typename D>
TRELLISANT_PIXEL_INLINE RgbLanes<D> BlendLanes(const RgbLanes<D>& backdrop,
                                               const RgbLanes<D>& source,
                                               const LineSat<D>& line_sat, D c) {
    if constexpr (NonSeparableKind(kOp)) {
        RgbLanes<D> blended;
        if constexpr (kOp == BLEND_HUE) {
            blended = SetLum<D>(SetLineSat<kLineMin, kLineMid, D>(line_sat, Sat(backdrop)),
                                Lum(backdrop));
        } else if constexpr (kOp == BLEND_SATURATION) {
            blended = SetLum<D>(SetSat<D>(backdrop, Sat(source)), Lum(backdrop));
        } else if constexpr (kOp == BLEND_COLOR) {
            blended = SetLum<D>(source, Lum(backdrop));
        } else if constexpr (kOp == BLEND_LUMINOSITY) {
            blended = SetLum<D>(backdrop, Lum(source));
        } else {
            static_assert(blend_detail::kNoRuleFor<kOp>,
                          "a whole-colour operator without its rule");
        }
        return {(1.0 - c) * backdrop.red + blended.red * c,
                (1.0 - c) * backdrop.green + blended.green * c,
                (1.0 - c) * backdrop.blue + blended.blue * c};
    } else {
        return {BlendChannelLanes<kOp, D>(backdrop.red, source.red, c),
                BlendChannelLanes<kOp, D>(backdrop.green, source.green, c),
                BlendChannelLanes<kOp, D>(backdrop.blue, source.blue, c)};
    }
}

// Each lane's entry of table at its level (0..255). Formed whole from the
// loads: set lane by lane, GCC builds the register through the stack, and
// reading it back whole waits for the stores.
template <typename D>
TRELLISANT_PIXEL_INLINE D LookUp(const double* table, typename LaneTypes<D>::Int level) {
    static_assert(kLaneCount<D> == 2 || kLaneCount<D> == 4);
    if constexpr (kLaneCount<D> == 2) {
        return D{table[level[0]], table[level[1]]};
    } else {
        return D{table[level[0]], table[level[1]], table[level[2]], table[level[3]]};
    }
}

// BlendChannelLanes of Soft Light for the three channels, SoftLightValue
// looked up by each channel's level.
template <typename D, PixelBytes kBytes>
TRELLISANT_PIXEL_INLINE RgbLanes<D> SoftLightFromTables(const SpanTables& tables,
                                                        typename LaneTypes<D>::Unsigned pixels,
                                                        const RgbLanes<D>& backdrop, D c) {
    const D keep = 1.0 - c;
    const D red = LookUp<D>(tables.soft_light[0], ChannelLevel<D>(pixels, kBytes.red));
    const D green = LookUp<D>(tables.soft_light[1], ChannelLevel<D>(pixels, kBytes.green));
    const D blue = LookUp<D>(tables.soft_light[2], ChannelLevel<D>(pixels, kBytes.blue));
    return {keep * backdrop.red + red * c, keep * backdrop.green + green * c,
            keep * backdrop.blue + blue * c};
}

}  // namespace
}  // namespace trellisant

#endif
