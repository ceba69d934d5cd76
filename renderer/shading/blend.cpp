#include "renderer/shading/blend.h"

#include "renderer/shading/whole_colour.h"

namespace trellisant {
namespace {

// B(backdrop, source) of a whole-colour operator, weighted. Over the
// enumeration, without a default: an operator without its case does not
// build (-Wswitch). The others are never passed; like any other value, they
// take Luminosity's.
TRELLISANT_PIXEL_INLINE RgbColor WholeColourBlend(const RgbColor& backdrop, const RgbColor& source,
                                                  uint32_t op, double c) {
    using blend_detail::BlendWholeColourOp;
    switch (static_cast<BlendOp>(op)) {
        case BLEND_HUE: return BlendWholeColourOp<BLEND_HUE>(backdrop, source, c);
        case BLEND_SATURATION: return BlendWholeColourOp<BLEND_SATURATION>(backdrop, source, c);
        case BLEND_COLOR: return BlendWholeColourOp<BLEND_COLOR>(backdrop, source, c);
        case BLEND_LUMINOSITY: break;
        case BLEND_NORMAL:
        case BLEND_ADD:
        case BLEND_NEGATIVE_ADD:
        case BLEND_MULTIPLY:
        case BLEND_SCREEN:
        case BLEND_OVERLAY:
        case BLEND_HARD_LIGHT:
        case BLEND_LIGHTEN:
        case BLEND_DARKEN:
        case BLEND_DIFFERENCE:
        case BLEND_SOFT_LIGHT:
        case BLEND_LINEAR_LIGHT:
        case BLEND_DITHER:
        case BLEND_DITHER_ONLY: break;
    }
    return BlendWholeColourOp<BLEND_LUMINOSITY>(backdrop, source, c);
}

}  // namespace

RgbColor BlendNonSeparable(const RgbColor& backdrop, const RgbColor& source, uint32_t op,
                           double c) {
    return WholeColourBlend(backdrop, source, op, c);
}

}  // namespace trellisant
