// The shading rules written out literally, as a yardstick for the per-pixel
// code: library floor, lattice indices and a generic candidate loop for the
// distance, division for 8-bit normalisation, no shortcuts. The tests compare
// the renderer with it; the benchmark times it next to the renderer.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host_api/host_api.h"
#include "renderer/access/row_functions.h"
#include "renderer/shading/composite.h"
#include "renderer/shading/pixel_traits.h"
#include "renderer/shading/render_settings.h"

namespace trellisant::testing {

// The distance rules written out literally, for grid coordinates within the
// 32-bit range.
inline double ReferenceGridDistance(const RenderSettings& s, A_long x, A_long y) {
    // Taken at the pixel's centre and relative to the grid origin. Adding 0.5 makes the sum a
    // double, so not even the largest x can overflow.
    const double dx = x + 0.5 - s.origin_x;
    const double dy = y + 0.5 - s.origin_y;
    // Turns the offset into the grid's own axes and scales it to cells, so that whole numbers of u
    // and v lie one cell apart.
    const double u = (s.cos_rotation * dx + s.sin_rotation * dy) * s.inv_cell_u;
    const double v = (s.cos_rotation * dy - s.sin_rotation * dx) * s.inv_cell_v;
    // Casting a floor outside the 32-bit range is undefined, hence the limit on the grid
    // coordinates. Floor rather than truncation keeps frac non-negative left of the origin: -0.25
    // has floor -1 and frac 0.75.
    auto floor_int = [](double t) { return static_cast<int32_t>(std::floor(t)); };
    auto frac = [&](double t) { return t - floor_int(t); };
    auto min = [](double p, double q) { return p <= q ? p : q; };
    // Coordinates in the skewed lattice with unit steps (1, 0) and (0.5, 0.866), the inverse of
    // the cx, cy formulas under HEX. For example u = 0.5, v = 0.866 gives a = 0, b = 1.
    const double a = u - v * 0.5773502691896257;
    const double b = v * 1.1547005383792515;
    switch (s.geometry) {
        case DIAMOND: {
            // The lines lie where u + v or v - u is a whole number. min(p, 1 - p) is the way to
            // the nearer one, and the family's scale turns it into the unit of half_width.
            const double p = frac(u + v);
            const double d0 = min(p, 1 - p) * s.family_scale[0];
            const double q = frac(v - u);
            const double d1 = min(q, 1 - q) * s.family_scale[1];
            return min(d0, d1);
        }
        case TRIANGLE: {
            double fa = frac(a);
            double fb = frac(b);
            // The lines lie where a, b or a + b is whole, and the sum tells which half of the
            // lattice cell holds the point. In the upper half the nearest sides are at fa = 1 and
            // fb = 1, hence the shift by one. With fa = 0.7, fb = 0.6 the three distances before
            // scaling are 0.3, 0.4 and 0.3. The sum must stay the one from before the shift, or
            // the third would come out as 1.7.
            const double sum = fa + fb;
            if (sum >= 1) {
                fa = fa - 1;
                fb = fb - 1;
            }
            const double da = std::fabs(fa) * s.family_scale[0];
            const double db = std::fabs(fb) * s.family_scale[1];
            const double dab = std::fabs(sum - 1) * s.family_scale[2];
            double w = db;
            if (dab < w) w = dab;
            if (da < w) w = da;
            return w;
        }
        case HEX: {
            // The lattice points are the cell centres, and the lines run midway between
            // neighbouring centres. The candidates are the three corners of the lattice triangle
            // around the point.
            const int32_t I = floor_int(a);
            const int32_t G = floor_int(b);
            const double fa = a - I;
            const double fb = b - G;
            int32_t ci[3], cj[3];
            if (fa + fb < 1) {
                ci[0] = I, cj[0] = G, ci[1] = I + 1, cj[1] = G, ci[2] = I, cj[2] = G + 1;
            } else {
                ci[0] = I + 1, cj[0] = G, ci[1] = I, cj[1] = G + 1, ci[2] = I + 1, cj[2] = G + 1;
            }
            double cx[3], cy[3];
            for (int k = 0; k < 3; ++k) {
                cx[k] = ci[k] + 0.5 * cj[k];
                cy[k] = cj[k] * 0.8660254037844386;
            }
            double best = 1e30;
            int n = 0;
            for (int k = 0; k < 3; ++k) {
                const double d = (v - cy[k]) * (v - cy[k]) + (u - cx[k]) * (u - cx[k]);
                // The comma keeps both assignments under the if. On a tie the first centre stays,
                // which does no harm: the point is then on the line between the two and the
                // distance is 0 either way.
                if (d < best) best = d, n = k;
            }
            double w = 1e30;
            for (int k = 0; k < 3; ++k) {
                if (k == n) continue;
                // Neighbours in the same row (equal j) give family 0, equal i family 1, and the
                // remaining diagonal family 2.
                const int family = cj[k] == cj[n] ? 0 : (ci[k] == ci[n] ? 1 : 2);
                const double ex = cx[k] - cx[n];
                const double ey = cy[k] - cy[n];
                const double mx = cx[n] + 0.5 * ex;
                const double my = cy[n] + 0.5 * ey;
                // Projects the offset from the midpoint onto the step between the centres. That
                // step has length 1, so no division is needed. For u = 0.3, v = 0 the centres (0,
                // 0) and (1, 0) give 0.2 and the third gives 0.35, so the result is 0.2 times
                // family_scale[0].
                const double d = std::fabs((v - my) * ey + (u - mx) * ex) * s.family_scale[family];
                if (d < w) w = d;
            }
            return w;
        }
        // Any other geometry value is a rectangular grid, with the distance to the nearer side
        // taken along each axis.
        default: {
            const double tu = frac(u) * s.cell_u;
            const double du = min(s.cell_u - tu, tu);
            const double tv = frac(v) * s.cell_v;
            const double dv = min(s.cell_v - tv, tv);
            return min(du, dv);
        }
    }
}

inline double ReferenceStrokeCoverage(const RenderSettings& s, A_long x, A_long y) {
    double coverage = 0.0;
    // Without this test an antialiased line of zero width would still show, with coverage 0.5 at
    // its centre.
    if (s.half_width > 0) {
        const double w = ReferenceGridDistance(s, x, y);
        if (s.antialias != 0) {
            // A ramp one unit wide, centred on the line's edge: with half_width 2 the coverage is
            // 1 at w = 1.5, 0.5 at 2 and 0 at 2.5. A half_width below 0.5 never reaches 1; 0.1
            // peaks at 0.6.
            const double t = s.half_width + 0.5 - w;
            coverage = t <= 0 ? 0.0 : (1.0 <= t ? 1.0 : t);
        } else {
            coverage = w <= s.half_width ? 1.0 : 0.0;
        }
    }
    return coverage * s.line_opacity * s.opacity;
}

// The channel rules of each depth written out plainly: reading divides by
// full scale (widens, for float); writing clamps to 0..1, scales, adds 0.5
// and truncates, NaN giving 0 (narrows to nearest, for float).
inline double ReferenceClampedUnit(double v) {
    // Has to come first: NaN fails both comparisons below and would reach the integer cast, which
    // is undefined for it.
    if (std::isnan(v)) return 0.0;
    return v < 0 ? 0.0 : (1.0 <= v ? 1.0 : v);
}

struct PlainRules8 {
    using Pixel = PF_Pixel;
    static double Read(A_u_char v) { return v / 255.0; }
    static A_u_char Write(double v) {
        // Rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and 1.0 becomes 255.5, cut to 255.
        return static_cast<A_u_char>(ReferenceClampedUnit(v) * 255 + 0.5);
    }
};

struct PlainRules16 {
    using Pixel = PF_Pixel16;
    // Full scale is 32768, so a stored value above it reads as more than 1; Write clamps it back
    // to 32768.
    static double Read(A_u_short v) { return v / 32768.0; }
    static A_u_short Write(double v) {
        return static_cast<A_u_short>(ReferenceClampedUnit(v) * 32768 + 0.5);
    }
};

struct PlainRules16Full {
    using Pixel = PF_Pixel16;
    static double Read(A_u_short v) { return v / 65535.0; }
    static A_u_short Write(double v) {
        return static_cast<A_u_short>(ReferenceClampedUnit(v) * 65535 + 0.5);
    }
};

struct PlainRulesFloat {
    using Pixel = PF_PixelFloat;
    static double Read(PF_FpShort v) { return v; }
    // No clamp here, so values beyond 0..1 survive.
    static PF_FpShort Write(double v) { return static_cast<PF_FpShort>(v); }
};

// A per-pixel function built the plain way from the rules, for the depth of
// Rules. The layer pixel is *in (no input window).
template <typename Rules>
PF_Err ReferencePixelFunc(void* refcon, A_long x, A_long y, typename Rules::Pixel* in,
                          typename Rules::Pixel* out) {
    // Leaves *out unwritten, so a caller must not read it after passing null.
    if (refcon == nullptr) return PF_Err_NONE;
    const RenderSettings& s = *static_cast<const RenderSettings*>(refcon);
    // Distance, coverage and channel conversion are the plain ones, but the compositing is the
    // renderer's own CompositePixel. A comparison with this function therefore cannot reveal a
    // mistake in that step.
    const WorkPixel p =
        CompositePixel(Rules::Read(in->red), Rules::Read(in->green), Rules::Read(in->blue),
                       Rules::Read(in->alpha), ReferenceStrokeCoverage(s, x, y), x, y, s);
    // Written as a negation so that a NaN alpha also ends as a pixel of zeros.
    if (!(p.alpha > 0)) {
        *out = typename Rules::Pixel{};
        return PF_Err_NONE;
    }
    *out = {Rules::Write(p.alpha), Rules::Write(p.red), Rules::Write(p.green),
            Rules::Write(p.blue)};
    return PF_Err_NONE;
}

// One pixel of a row in either channel order: alpha, red, green, blue, or
// red, green, blue, alpha; channels copied as bytes.
template <typename Rules>
void ReferenceRowPixel(const RenderSettings& s, bool rgba, A_long x, A_long y, const void* in,
                       void* out) {
    using Pixel = typename Rules::Pixel;
    decltype(Pixel::alpha) c[4];
    // Copying bytes works at any alignment, and since the whole pixel is read before anything is
    // stored, in and out may be the same pixel.
    std::memcpy(c, in, sizeof c);
    Pixel layer = rgba ? Pixel{c[3], c[0], c[1], c[2]} : Pixel{c[0], c[1], c[2], c[3]};
    Pixel shaded;
    // The cast only fits the void* parameter; the settings are read, not changed. As the pointer
    // is never null, shaded is always filled.
    ReferencePixelFunc<Rules>(const_cast<RenderSettings*>(&s), x, y, &layer, &shaded);
    const decltype(Pixel::alpha) stored[4] = {
        rgba ? shaded.red : shaded.alpha, rgba ? shaded.green : shaded.red,
        rgba ? shaded.blue : shaded.green, rgba ? shaded.alpha : shaded.blue};
    std::memcpy(out, stored, sizeof stored);
}

// ShadeRows the plain way: pixel by pixel, by the rules of the layout's
// depth and scale (16-bit: 32768 in the module's order, 65535 in RGBA).
inline void ReferenceShadeRows(const RenderSettings& s, RowLayout layout, A_long x, A_long y,
                               A_long rows, A_long count, const void* in, int64_t in_row_bytes,
                               void* out, int64_t out_row_bytes) {
    const bool rgba = layout == RowLayout::kRgba8 || layout == RowLayout::kRgba16 ||
                      layout == RowLayout::kRgbaFloat;
    const int64_t bytes = BytesPerPixel(layout);
    for (A_long r = 0; r < rows; ++r) {
        for (A_long i = 0; i < count; ++i) {
            // The strides are 64-bit and signed, so large offsets do not overflow and a negative
            // stride walks the rows upwards.
            const auto* from = static_cast<const std::byte*>(in) + r * in_row_bytes + i * bytes;
            auto* to = static_cast<std::byte*>(out) + r * out_row_bytes + i * bytes;
            // Added in 64 bits because x + i could overflow A_long, which is undefined for signed
            // integers.
            const auto px = static_cast<A_long>(int64_t{x} + i);
            const auto py = static_cast<A_long>(int64_t{y} + r);
            switch (layout) {
                case RowLayout::kArgb8:
                case RowLayout::kRgba8:
                    ReferenceRowPixel<PlainRules8>(s, rgba, px, py, from, to);
                    break;
                case RowLayout::kArgb16:
                    ReferenceRowPixel<PlainRules16>(s, rgba, px, py, from, to);
                    break;
                case RowLayout::kRgba16:
                    ReferenceRowPixel<PlainRules16Full>(s, rgba, px, py, from, to);
                    break;
                case RowLayout::kArgbFloat:
                case RowLayout::kRgbaFloat:
                    ReferenceRowPixel<PlainRulesFloat>(s, rgba, px, py, from, to);
                    break;
            }
        }
    }
}

inline PF_Err ReferencePixelFunc8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out) {
    return ReferencePixelFunc<PlainRules8>(refcon, x, y, in, out);
}

}  // namespace trellisant::testing
