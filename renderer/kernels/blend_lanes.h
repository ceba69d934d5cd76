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
#include "renderer/shading/whole_colour.h"

#if defined(TRELLISANT_SPAN_VECTORS)

namespace trellisant {
namespace {

using namespace lanes;

// A separable operator lane by lane; Soft Light is looked up instead
// (SoftLightFromTables).
template <int kOp, typename D>
TRELLISANT_PIXEL_INLINE D BlendChannelLanes(D a, D b, D c) {
    static_assert(kOp != BLEND_SOFT_LIGHT);
    return blend_detail::BlendChannelOp<kOp, LaneMath<D>>(a, b, c);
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
TRELLISANT_PIXEL_INLINE Rgb<D> SetLineSat(const LineSat<D>& line, D s) {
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

// BlendColor lane by lane for operator kOp (0..15), with the line as the
// source (Hue takes its roles from kLineMin, kLineMid and line_sat).
template <int kOp, int kLineMin, int kLineMid, typename D>
TRELLISANT_PIXEL_INLINE Rgb<D> BlendLanes(const Rgb<D>& backdrop, const Rgb<D>& source,
                                          const LineSat<D>& line_sat, D c) {
    if constexpr (NonSeparableKind(kOp)) {
        using M = LaneMath<D>;
        if constexpr (kOp == BLEND_HUE) {
            const Rgb<D> blended = blend_detail::SetLum<M>(
                SetLineSat<kLineMin, kLineMid, D>(line_sat, blend_detail::Sat<M>(backdrop)),
                blend_detail::Lum(backdrop));
            return blend_detail::WeightWholeColour(backdrop, blended, c);
        } else {
            return blend_detail::BlendWholeColourOp<kOp, M>(backdrop, source, c);
        }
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
TRELLISANT_PIXEL_INLINE Rgb<D> SoftLightFromTables(const SpanTables& tables,
                                                   typename LaneTypes<D>::Unsigned pixels,
                                                   const Rgb<D>& backdrop, D c) {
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
