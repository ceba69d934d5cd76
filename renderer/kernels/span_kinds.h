// The kinds of span composite function: each record's composite class or
// blend operator, and for Hue the order of the line colour's channels, as a
// compile-time parameter of its own function, chosen once for a row so
// that no pixel pays a dispatch. The instruction-set files (renderer/isa/)
// build one table of functions each from these kinds; everything here has
// internal linkage, so each keeps the copies built for its own instruction
// set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "renderer/kernels/blend_span.h"
#include "renderer/shading/blend_ops.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {
namespace {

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

}  // namespace
}  // namespace trellisant
