// The kernels that composite a span of covered 8-bit pixels, for every
// operator kind: pixel by pixel with the scalar rules (ScalarKernels), and
// over a lane type, a lane a pixel (LaneKernels<D>). One file so that a
// span's kind, its blend and its store read in one place: the kinds and
// their choice, the blends lane by lane (the separable ones through their
// one text in blend.h, the whole-colour ones through whole_colour.h, Soft
// Light looked up), and the composite and store. The instruction-set files
// (renderer/isa/) instantiate them; everything here has internal linkage,
// so each keeps the copies built for its own instruction set.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "renderer/kernels/lanes.h"
#include "renderer/kernels/span_signatures.h"
#include "renderer/shading/blend.h"
#include "renderer/shading/blend_ops.h"
#include "renderer/shading/composite.h"
#include "renderer/shading/pixel_traits.h"
#include "renderer/shading/render_settings.h"
#include "renderer/shading/whole_colour.h"

namespace trellisant {
namespace {

// ---- The kinds of span function, and the choice of one for a record.
//
// Each record's composite class or blend operator, and for Hue the order
// of the line colour's channels, is a compile-time parameter of its own
// function, chosen once for a row so that no pixel pays a dispatch.

// The blend operators 0..15 of COMPOSITE_BLEND (as in CompositePixel, any
// other class value blends too, and operators past Luminosity other than
// the dither ones blend as Normal), then the classes that ignore the
// operator, then Hue once more for each order of the line colour's channels
// (LineOrderOf): the blends choose those, so that the constant colour's
// roles in SetSat are settled with the choice of function.
constexpr int kKindNone = kColourBlendCount;
constexpr int kKindStencil = kKindNone + 1;
constexpr int kKindSilhouette = kKindNone + 2;
constexpr int kKindHueInOrder = kKindNone + 3;
constexpr int kLineOrders = 6;
constexpr int kKindCount = kKindHueInOrder + kLineOrders;

// The line colour's roles in SetSat by channel (0 red, 1 green, 2 blue):
// its minimum and its middle, for each order.
struct LineRoles {
    int min;
    int mid;
};
constexpr std::array<LineRoles, kLineOrders> kLineRoles = {
    {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}}};

// The order of the line colour's channels as SetSat ranks them: the first
// channel no greater than both others is the minimum; of the other two, the
// later one is the maximum where it is no less than the earlier.
inline int LineOrderOf(const RenderSettings& s) {
    const double r = s.line_red;
    const double g = s.line_green;
    const double b = s.line_blue;
    if (r <= g && r <= b) return b >= g ? 0 : 1;
    if (g <= r && g <= b) return b >= r ? 2 : 3;
    return g >= r ? 4 : 5;
}

constexpr int BlendOpOfKind(int kind) {
    return kind >= kKindHueInOrder ? static_cast<int>(BLEND_HUE) : kind;
}

inline int KindOf(const RenderSettings& s) {
    switch (s.composite_class) {
        case COMPOSITE_NONE: return kKindNone;
        case COMPOSITE_STENCIL: return kKindStencil;
        case COMPOSITE_SILHOUETTE: return kKindSilhouette;
        default:
            if (s.blend_op == BLEND_HUE) return kKindHueInOrder + LineOrderOf(s);
            return s.blend_op < static_cast<uint32_t>(kColourBlendCount)
                       ? static_cast<int>(s.blend_op)
                       : static_cast<int>(BLEND_NORMAL);
    }
}

constexpr bool NonSeparableKind(int kind) {
    return kind >= kKindHueInOrder ||
           (kind < kColourBlendCount && kBlendOps[kind].rule == BlendRule::kWholeColour);
}

constexpr bool SameBytes(PixelBytes p, PixelBytes q) {
    return p.alpha == q.alpha && p.red == q.red && p.green == q.green && p.blue == q.blue;
}

using KernelTable = std::array<SpanCompositeFn, kKindCount>;

template <typename Kernels, PixelBytes kBytes, int... kKinds>
constexpr KernelTable TableOf(std::integer_sequence<int, kKinds...>) {
    return KernelTable{&Kernels::template Run<kKinds, kBytes>...};
}

// The span function of the record's kind and the byte order, from the
// instruction set's Kernels.
template <typename Kernels>
SpanCompositeFn ChooseFrom(const RenderSettings& s, PixelBytes bytes) {
    static constexpr KernelTable kArgb =
        TableOf<Kernels, kArgbBytes>(std::make_integer_sequence<int, kKindCount>{});
    static constexpr KernelTable kRgba =
        TableOf<Kernels, kRgbaBytes>(std::make_integer_sequence<int, kKindCount>{});
    const auto kind = static_cast<std::size_t>(KindOf(s));
    return SameBytes(bytes, kArgbBytes) ? kArgb[kind] : kRgba[kind];
}

// ---- Pixel by pixel, with the scalar rules.

// CompositePixel for one kind, its choice made at compile time.
template <int kKind>
TRELLISANT_PIXEL_INLINE WorkPixel CompositeOfKind(const RenderSettings& s, double red, double green,
                                                  double blue, double alpha, double c) {
    if constexpr (kKind == kKindNone) {
        return {s.line_red, s.line_green, s.line_blue, c * alpha};
    } else if constexpr (kKind == kKindStencil) {
        return {red, green, blue, c * alpha};
    } else if constexpr (kKind == kKindSilhouette) {
        return {red, green, blue, (1.0 - c) * alpha};
    } else {
        const RgbColor backdrop{red, green, blue};
        const RgbColor source{s.line_red, s.line_green, s.line_blue};
        RgbColor blended;
        if constexpr (NonSeparableKind(kKind)) {
            blended = BlendNonSeparable(backdrop, source, BlendOpOfKind(kKind), c);
        } else {
            blended = blend_detail::BlendSeparable<kKind>(backdrop, source, c);
        }
        return {blended.red, blended.green, blended.blue, alpha};
    }
}

// The depth whose pixel has kBytes' order.
template <PixelBytes kBytes>
using Depth8Of = std::conditional_t<SameBytes(kBytes, kArgbBytes), Depth8, Depth8Rgba>;
static_assert(offsetof(PF_Pixel, alpha) == kArgbBytes.alpha &&
              offsetof(PF_Pixel, red) == kArgbBytes.red &&
              offsetof(PixelRgba8, alpha) == kRgbaBytes.alpha &&
              offsetof(PixelRgba8, red) == kRgbaBytes.red &&
              offsetof(PixelRgba8, blue) == kRgbaBytes.blue);

template <int kKind, PixelBytes kBytes>
void CompositeSpanScalarOf(const RenderSettings& s, const uint8_t* layer, const double* weighted,
                           int count, uint8_t* out) {
    for (int i = 0; i < count; ++i) {
        const double c = weighted[i];
        if (c == 0.0) continue;
        const uint8_t* source = layer + 4 * i;
        typename Depth8Of<kBytes>::Pixel pixel;
        StoreShaded<Depth8Of<kBytes>>(CompositeOfKind<kKind>(s, Depth8::Read(source[kBytes.red]),
                                                             Depth8::Read(source[kBytes.green]),
                                                             Depth8::Read(source[kBytes.blue]),
                                                             Depth8::Read(source[kBytes.alpha]), c),
                                      &pixel);
        std::memcpy(out + 4 * i, &pixel, sizeof pixel);
    }
}

struct ScalarKernels {
    template <int kKind, PixelBytes kBytes>
    static void Run(const RenderSettings& s, const SpanTables& /*tables*/, const uint8_t* layer,
                    const double* weighted, int count, uint8_t* out) {
        CompositeSpanScalarOf<kKind, kBytes>(s, layer, weighted, count, out);
    }
};

#if defined(TRELLISANT_SPAN_VECTORS)

using namespace lanes;

// ---- The blends lane by lane: each lane does the operations blend.h and
// whole_colour.h do for one pixel, in the same order.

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

// ---- The composite and store lane by lane.

// CompositeOfKind and the 8-bit store lane by lane (a lane a pixel), for
// the pixels whose coverage is not 0. Whole registers are stored where
// they end within the span (the other lanes keep what out holds), the last
// lanes one by one; registers without coverage are skipped.
//
// Where the alpha is kept (the blends) and for the colour of Stencil and
// Silhouette, Depth8's store of the read byte v / 255 is v itself (proved
// for every byte by the tests), so those bytes are copied; the alpha is
// above 0 where its byte is.
template <typename D, int kKind, PixelBytes kBytes, int kLineMin = 0, int kLineMid = 1>
TRELLISANT_PIXEL_INLINE void CompositeLanes(const RenderSettings& s, const SpanTables& tables,
                                            const uint8_t* layer, const double* weighted, int count,
                                            uint8_t* out, const LineSat<D>& line_sat) {
    using Int = typename LaneTypes<D>::Int;
    using Unsigned = typename LaneTypes<D>::Unsigned;
    constexpr int kLanes = kLaneCount<D>;
    constexpr uint32_t kAlphaMask = 0xFFu << (8 * kBytes.alpha);
    const Rgb<D> line{Splat<D>(s.line_red), Splat<D>(s.line_green), Splat<D>(s.line_blue)};
    const uint32_t line_bytes = uint32_t{Depth8::Write(s.line_red)} << (8 * kBytes.red) |
                                uint32_t{Depth8::Write(s.line_green)} << (8 * kBytes.green) |
                                uint32_t{Depth8::Write(s.line_blue)} << (8 * kBytes.blue);
    for (int i = 0; i < count; i += kLanes) {
        D c;
        std::memcpy(&c, weighted + i, sizeof c);
        const Mask<D> covered_lanes = c != 0.0;
        if (!AnyLane(covered_lanes)) continue;
        Unsigned pixels;
        std::memcpy(&pixels, layer + 4 * i, sizeof pixels);
        Unsigned shaded;
        Unsigned visible;
        if constexpr (kKind >= kKindNone) {
            const D alpha = ReadChannel<D>(pixels, kBytes.alpha);
            const D opacity = kKind == kKindSilhouette ? (1.0 - c) * alpha : c * alpha;
            const Unsigned colour =
                kKind == kKindNone ? (Unsigned{} | line_bytes) : (pixels & ~kAlphaMask);
            shaded = colour | QuantisedByte<D>(opacity) << (8 * kBytes.alpha);
            visible = reinterpret_cast<Unsigned>(__builtin_convertvector(opacity > 0.0, Int));
        } else {
            const Unsigned alpha_in_place = pixels & kAlphaMask;
            const Rgb<D> backdrop{ReadChannel<D>(pixels, kBytes.red),
                                  ReadChannel<D>(pixels, kBytes.green),
                                  ReadChannel<D>(pixels, kBytes.blue)};
            Rgb<D> blended;
            if constexpr (kKind == BLEND_SOFT_LIGHT) {
                blended = SoftLightFromTables<D, kBytes>(tables, pixels, backdrop, c);
            } else {
                blended = BlendLanes<kKind, kLineMin, kLineMid, D>(backdrop, line, line_sat, c);
            }
            shaded = alpha_in_place | QuantisedByte<D>(blended.red) << (8 * kBytes.red) |
                     QuantisedByte<D>(blended.green) << (8 * kBytes.green) |
                     QuantisedByte<D>(blended.blue) << (8 * kBytes.blue);
            visible = reinterpret_cast<Unsigned>(alpha_in_place != 0u);
        }
        const Unsigned result = shaded & visible;
        const Unsigned covered =
            reinterpret_cast<Unsigned>(__builtin_convertvector(covered_lanes, Int));
        if (i + kLanes <= count) {
            Unsigned held;
            std::memcpy(&held, out + 4 * i, sizeof held);
            const Unsigned merged = (result & covered) | (held & ~covered);
            std::memcpy(out + 4 * i, &merged, sizeof merged);
            continue;
        }
        for (int l = 0; i + l < count; ++l) {
            if (covered[l] == 0) continue;
            const uint32_t pixel = result[l];
            std::memcpy(out + 4 * (i + l), &pixel, sizeof pixel);
        }
    }
}

// CompositeLanes; for Hue, with its line's roles in SetSat.
template <typename D, int kKind, PixelBytes kBytes>
TRELLISANT_PIXEL_INLINE void CompositeLanesOfKind(const RenderSettings& s, const SpanTables& tables,
                                                  const uint8_t* layer, const double* weighted,
                                                  int count, uint8_t* out) {
    if constexpr (kKind >= kKindHueInOrder) {
        constexpr LineRoles kRoles = kLineRoles[kKind - kKindHueInOrder];
        const double channels[3] = {s.line_red, s.line_green, s.line_blue};
        const double low = channels[kRoles.min];
        const double mid = channels[kRoles.mid];
        const double high = channels[3 - kRoles.min - kRoles.mid];
        const double spread = high - low;
        const double inverse = ExactReciprocal(spread);
        const LineSat<D> line{Splat<D>(mid - low), Splat<D>(spread), Splat<D>(inverse), high > low,
                              inverse != 0.0};
        CompositeLanes<D, BLEND_HUE, kBytes, kRoles.min, kRoles.mid>(s, tables, layer, weighted,
                                                                     count, out, line);
    } else {
        CompositeLanes<D, kKind, kBytes>(s, tables, layer, weighted, count, out, LineSat<D>{});
    }
}

// The composite kernels over lane type D, for ChooseFrom.
template <typename D>
struct LaneKernels {
    template <int kKind, PixelBytes kBytes>
    static void Run(const RenderSettings& s, const SpanTables& tables, const uint8_t* layer,
                    const double* weighted, int count, uint8_t* out) {
        CompositeLanesOfKind<D, kKind, kBytes>(s, tables, layer, weighted, count, out);
    }
};

#endif

}  // namespace
}  // namespace trellisant
