// The per-pixel shader: stroke coverage (grid.h), then the layer pixel and
// the line colour combined by the record's composite class and blend
// operator. Colours are doubles, nominally 0..1, taken as the host delivers
// them (no premultiplication is undone or applied). Inline for the
// per-pixel functions; pure and stateless, so any thread may call it.
#pragma once

#include <cstdint>

#include "renderer/shading/blend.h"
#include "renderer/shading/grid.h"
#include "renderer/shading/pixel_math.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

struct WorkPixel {
    double red;
    double green;
    double blue;
    double alpha;
};

// Position hash of the dither modes, 0..1. x, y are output-buffer positions;
// the tile origin turns them into layer positions so that a layer pixel's
// threshold does not depend on the rectangle being rendered. All integer
// steps wrap modulo 2^32.
TRELLISANT_PIXEL_INLINE double DitherThreshold(A_long x, A_long y, const RenderSettings& settings) {
    constexpr uint32_t kGolden = 0x9E3779B1u;
    constexpr uint32_t kMix = 0x45D9F3Bu;
    const uint32_t layer_x = static_cast<uint32_t>(x) + settings.tile_x;
    const uint32_t layer_y = static_cast<uint32_t>(y) + settings.tile_y;
    uint32_t h = (layer_x * kGolden) ^ settings.dither_seed;
    h ^= h >> 16;
    h *= kMix;
    uint32_t k = (layer_y * kGolden) ^ (h >> 16) ^ h;
    k ^= k >> 16;
    k *= kMix;
    k ^= k >> 16;
    return static_cast<double>(k & 0x7FFFFFFFu) / 2147483647.0;
}

// The dither modes' choice: the line colour where the coverage exceeds the
// threshold. Thresholds are never negative, so a pixel without coverage
// skips the hash.
TRELLISANT_PIXEL_INLINE bool LineWinsDither(double c, A_long x, A_long y,
                                            const RenderSettings& settings) {
    return c > 0.0 && c > DitherThreshold(x, y, settings);
}

// The second stage of the shader: the output pixel from the layer pixel
// (red, green, blue, alpha) and the stroke coverage c at output position
// (x, y). Never more opaque than the layer pixel. kWithNonSeparable: as for
// BlendColor.
template <bool kWithNonSeparable = true>
TRELLISANT_PIXEL_INLINE WorkPixel CompositePixel(double red, double green, double blue,
                                                 double alpha, double c, A_long x, A_long y,
                                                 const RenderSettings& settings) {
    switch (settings.composite_class) {
        case COMPOSITE_NONE:
            return {settings.line_red, settings.line_green, settings.line_blue, c * alpha};
        case COMPOSITE_STENCIL: return {red, green, blue, c * alpha};
        case COMPOSITE_SILHOUETTE: return {red, green, blue, (1.0 - c) * alpha};
        default: break;
    }
    switch (settings.blend_op) {
        case BLEND_DITHER:
            if (LineWinsDither(c, x, y, settings)) {
                return {settings.line_red, settings.line_green, settings.line_blue, alpha};
            }
            return {red, green, blue, alpha};
        case BLEND_DITHER_ONLY:
            if (LineWinsDither(c, x, y, settings)) {
                return {settings.line_red, settings.line_green, settings.line_blue, alpha};
            }
            return {0.0, 0.0, 0.0, 0.0};
        default: {
            const RgbColor blended = BlendColor<kWithNonSeparable>(
                {red, green, blue}, {settings.line_red, settings.line_green, settings.line_blue},
                settings.blend_op, c);
            return {blended.red, blended.green, blended.blue, alpha};
        }
    }
}

// Output pixel for the layer pixel (red, green, blue, alpha) at output
// position (x, y): coverage, then compositing.
TRELLISANT_PIXEL_INLINE WorkPixel ShadePixel(double red, double green, double blue, double alpha,
                                             A_long x, A_long y, const RenderSettings& settings) {
    return CompositePixel(red, green, blue, alpha, StrokeCoverage(settings, x, y), x, y, settings);
}

// What CompositePixel makes of a pixel without coverage (c = 0), most pixels
// of a render, decided from the record alone:
//  - transparent: None and Stencil (alpha 0 times A) and Dither Only;
//  - the layer pixel: Silhouette ((1 - 0) A = A) and Dither;
//  - the layer pixel where its colour channels are in range: every blend
//    operator gives (1 - 0) a + B 0 = a for a finite B, or clamp(a) for Add
//    and Negative Add. 8- and 16-bit channels are never negative and the
//    integer store clamps anyway; float channels qualify in 0..1 without a
//    negative zero (-0 + 0 is +0), where B is finite for every operator.
//    Other float layers take the full path.
enum class UncoveredResult { kTransparent, kLayer, kLayerIfInRange };

TRELLISANT_PIXEL_INLINE UncoveredResult UncoveredPixel(const RenderSettings& settings) {
    switch (settings.composite_class) {
        case COMPOSITE_NONE:
        case COMPOSITE_STENCIL: return UncoveredResult::kTransparent;
        case COMPOSITE_SILHOUETTE: return UncoveredResult::kLayer;
        default: break;
    }
    switch (settings.blend_op) {
        case BLEND_DITHER: return UncoveredResult::kLayer;
        case BLEND_DITHER_ONLY: return UncoveredResult::kTransparent;
        default: return UncoveredResult::kLayerIfInRange;
    }
}

}  // namespace trellisant
