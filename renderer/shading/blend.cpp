#include "renderer/shading/blend.h"

#include "renderer/shading/pixel_math.h"

namespace trellisant {
namespace {

// Rec. 601 luma.
TRELLISANT_PIXEL_INLINE double Lum(const RgbColor& c) {
    return (0.587 * c.green + 0.299 * c.red) + 0.114 * c.blue;
}

TRELLISANT_PIXEL_INLINE double MinChannel(const RgbColor& c) {
    const double low = c.red < c.green ? c.red : c.green;
    return low < c.blue ? low : c.blue;
}

TRELLISANT_PIXEL_INLINE double MaxChannel(const RgbColor& c) {
    const double high = c.red > c.green ? c.red : c.green;
    return high > c.blue ? high : c.blue;
}

TRELLISANT_PIXEL_INLINE double Sat(const RgbColor& c) { return MaxChannel(c) - MinChannel(c); }

// A colour's middle and largest channel at saturation s, from its
// smallest, middle and largest; the smallest becomes 0.
struct MidAndMax {
    double mid;
    double max;
};

TRELLISANT_PIXEL_INLINE MidAndMax Saturated(double min, double mid, double max, double s) {
    if (max > min) return {((mid - min) * s) / (max - min), s};
    return {0.0, 0.0};
}

// The channels ordered by comparisons, ties to the first in red, green,
// blue order as the smallest; kept in registers, one case per order.
TRELLISANT_PIXEL_INLINE RgbColor SetSat(const RgbColor& c, double s) {
    const double r = c.red;
    const double g = c.green;
    const double b = c.blue;
    if (r <= g && r <= b) {
        if (b >= g) {
            const MidAndMax m = Saturated(r, g, b, s);
            return {0.0, m.mid, m.max};
        }
        const MidAndMax m = Saturated(r, b, g, s);
        return {0.0, m.max, m.mid};
    }
    if (g <= r && g <= b) {
        if (b >= r) {
            const MidAndMax m = Saturated(g, r, b, s);
            return {m.mid, 0.0, m.max};
        }
        const MidAndMax m = Saturated(g, b, r, s);
        return {m.max, 0.0, m.mid};
    }
    if (g >= r) {
        const MidAndMax m = Saturated(b, r, g, s);
        return {m.mid, m.max, 0.0};
    }
    const MidAndMax m = Saturated(b, g, r, s);
    return {m.max, m.mid, 0.0};
}

// Moves every channel by k about the luminosity L.
TRELLISANT_PIXEL_INLINE void ScaleAbout(RgbColor& c, double lum, double k) {
    c.red = (c.red - lum) * k + lum;
    c.green = (c.green - lum) * k + lum;
    c.blue = (c.blue - lum) * k + lum;
}

// Shifts c to luminosity l, then pulls channels below 0 or above 1 towards
// the luminosity. A clip whose divisor is zero is skipped: that only happens
// for a grey whose luminosity itself lies outside 0..1 (float layers), which
// no scaling about that luminosity can bring into range; the grey is kept
// instead of turning into infinities or NaN.
TRELLISANT_PIXEL_INLINE RgbColor SetLum(RgbColor c, double l) {
    const double d = l - Lum(c);
    c.red = d + c.red;
    c.green = d + c.green;
    c.blue = d + c.blue;
    const double lum = Lum(c);
    const double low = MinChannel(c);
    const double high = MaxChannel(c);
    if (low < 0.0) {
        const double divisor = lum - low;
        if (divisor != 0.0) ScaleAbout(c, lum, lum / divisor);
    }
    if (high > 1.0) {
        const double divisor = high - lum;
        if (divisor != 0.0) ScaleAbout(c, lum, (1.0 - lum) / divisor);
    }
    return c;
}

// B(backdrop, source) of a whole-colour operator. Over the enumeration,
// without a default: an operator without its case does not build
// (-Wswitch). The others are never passed; like any other value, they take
// Luminosity's.
TRELLISANT_PIXEL_INLINE RgbColor WholeColourBlend(const RgbColor& backdrop, const RgbColor& source,
                                                  uint32_t op) {
    switch (static_cast<BlendOp>(op)) {
        case BLEND_HUE: return SetLum(SetSat(source, Sat(backdrop)), Lum(backdrop));
        case BLEND_SATURATION: return SetLum(SetSat(backdrop, Sat(source)), Lum(backdrop));
        case BLEND_COLOR: return SetLum(source, Lum(backdrop));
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
    return SetLum(backdrop, Lum(source));
}

}  // namespace

RgbColor BlendNonSeparable(const RgbColor& backdrop, const RgbColor& source, uint32_t op,
                           double c) {
    const RgbColor blended = WholeColourBlend(backdrop, source, op);
    return {(1.0 - c) * backdrop.red + blended.red * c,
            (1.0 - c) * backdrop.green + blended.green * c,
            (1.0 - c) * backdrop.blue + blended.blue * c};
}

}  // namespace trellisant
