// The kernels that composite a span of covered 8-bit pixels, for every
// operator kind: pixel by pixel with the scalar rules (ScalarKernels), and
// over a lane type (LaneKernels<D>). The instruction-set files
// (renderer/isa/) instantiate them; everything here has internal linkage,
// so each keeps the copies built for its own instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "renderer/kernels/blend_lanes.h"
#include "renderer/kernels/blend_span.h"
#include "renderer/kernels/lanes.h"
#include "renderer/kernels/span_kinds.h"
#include "renderer/shading/blend.h"
#include "renderer/shading/composite.h"
#include "renderer/shading/pixel_traits.h"

namespace trellisant {
namespace {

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
