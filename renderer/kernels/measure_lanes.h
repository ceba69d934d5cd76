// The measuring of spans in vector lanes, written once for every lane count
// (lanes.h): MeasureLanes and the choice of its instantiation for a record.
// Private to the renderer's span functions, which instantiate it in each
// instruction set's file (renderer/isa/). Everything here has internal
// linkage, so each keeps the copies built for its own instruction set.
#pragma once

#include <cstring>

#include "renderer/kernels/lanes.h"
#include "renderer/kernels/span_signatures.h"
#include "renderer/shading/grid.h"
#include "renderer/shading/render_settings.h"

#if defined(TRELLISANT_SPAN_VECTORS)

namespace trellisant {
namespace {

using namespace lanes;

template <typename D>
TRELLISANT_PIXEL_INLINE Mask<D> FitsLatticeIndex(D t) {
    return Abs(t) < 2147483647.0;
}

// grid_detail::FloorIndex for the lanes in `fits`; lanes outside convert 0
// instead, and their result is never used.
template <typename D>
TRELLISANT_PIXEL_INLINE D FloorIndex(D t, Mask<D> fits) {
    return FloorOfIndex(Select<D>(fits, t, Splat<D>(0.0)));
}

template <typename D>
TRELLISANT_PIXEL_INLINE D SquareDistance(const RenderSettings& s, D u, D v, Mask<D> fits) {
    const D cell_u = Splat<D>(s.cell_u);
    const D cell_v = Splat<D>(s.cell_v);
    const D tu = (u - FloorIndex(u, fits)) * cell_u;
    const D du = MinOf(cell_u - tu, tu);
    const D tv = (v - FloorIndex(v, fits)) * cell_v;
    const D dv = MinOf(cell_v - tv, tv);
    return MinOf(du, dv);
}

template <typename D>
TRELLISANT_PIXEL_INLINE D DiamondDistance(const RenderSettings& s, D sum, D diff, Mask<D> fits) {
    const D one = Splat<D>(1.0);
    const D p = sum - FloorIndex(sum, fits);
    const D d0 = MinOf(p, one - p) * s.family_scale[0];
    const D q = diff - FloorIndex(diff, fits);
    const D d1 = MinOf(q, one - q) * s.family_scale[1];
    return MinOf(d0, d1);
}

template <typename D>
TRELLISANT_PIXEL_INLINE D TriangleDistance(const RenderSettings& s, D a, D b, Mask<D> fits) {
    const D one = Splat<D>(1.0);
    D fa = a - FloorIndex(a, fits);
    D fb = b - FloorIndex(b, fits);
    const D sum = fa + fb;
    const Mask<D> upper = sum >= 1.0;
    fa = Select<D>(upper, fa - 1.0, fa);
    fb = Select<D>(upper, fb - 1.0, fb);
    const D da = Abs(fa) * s.family_scale[0];
    const D db = Abs(fb) * s.family_scale[1];
    const D dab = Abs(sum - one) * s.family_scale[2];
    return MinOf(MinOf(db, dab), da);
}

template <typename D>
TRELLISANT_PIXEL_INLINE D HexEdgeDistance(D u, D v, D xn, D yn, D xk, D yk, D scale) {
    const D ex = xk - xn;
    const D ey = yk - yn;
    const D mx = xn + 0.5 * ex;
    const D my = yn + 0.5 * ey;
    return Abs((v - my) * ey + (u - mx) * ex) * scale;
}

// grid_detail::HexDistance with its branches turned into lane selections:
// each lane measures the same edges from the same corners.
template <typename D>
TRELLISANT_PIXEL_INLINE D HexDistance(const RenderSettings& s, D u, D v, D a, D b, Mask<D> fits) {
    const D col = FloorIndex(a, fits);
    const D row = FloorIndex(b, fits);
    const D fa = a - col;
    const D fb = b - row;
    const Mask<D> lower = fa + fb < 1.0;

    const D base_x = col + 0.5 * row;
    const D row_y = row * kHalfSqrt3;
    const D next_row_y = (row + 1.0) * kHalfSqrt3;
    const D x0 = Select<D>(lower, base_x, base_x + 1.0);
    const D y0 = row_y;
    const D x1 = Select<D>(lower, base_x + 1.0, base_x + 0.5);
    const D y1 = Select<D>(lower, row_y, next_row_y);
    const D x2 = Select<D>(lower, base_x + 0.5, base_x + 1.5);
    const D y2 = next_row_y;

    const D f0 = Splat<D>(s.family_scale[0]);
    const D f2 = Splat<D>(s.family_scale[2]);
    const D scale01 = Select<D>(lower, f0, f2);
    const D scale02 = Splat<D>(s.family_scale[1]);
    const D scale12 = Select<D>(lower, f2, f0);

    const D d0 = (v - y0) * (v - y0) + (u - x0) * (u - x0);
    const D d1 = (v - y1) * (v - y1) + (u - x1) * (u - x1);
    const D d2 = (v - y2) * (v - y2) + (u - x2) * (u - x2);

    // Owner n and the two corners k, l measured from it, with their scales:
    // n = 1: edges to 0 (scale01) and 2 (scale12); n = 0: to 1 (scale01) and
    // 2 (scale02); n = 2: to 0 (scale02) and 1 (scale12).
    const Mask<D> one_nearer = d1 < d0;
    const Mask<D> not_two = ((d2 >= d1) & one_nearer) | ((d2 >= d0) & ~one_nearer);
    const Mask<D> is_one = not_two & one_nearer;
    const Mask<D> is_zero = not_two & ~one_nearer;
    const D xn = Select<D>(is_one, x1, Select<D>(is_zero, x0, x2));
    const D yn = Select<D>(is_one, y1, Select<D>(is_zero, y0, y2));
    const D xk = Select<D>(is_zero, x1, x0);
    const D yk = Select<D>(is_zero, y1, y0);
    const D scale_k = Select<D>(not_two, scale01, scale02);
    const D xl = Select<D>(not_two, x2, x1);
    const D yl = Select<D>(not_two, y2, y1);
    const D scale_l = Select<D>(is_zero, scale02, scale12);
    const D first = HexEdgeDistance(u, v, xn, yn, xk, yk, scale_k);
    const D second = HexEdgeDistance(u, v, xn, yn, xl, yl, scale_l);
    const D w = MinOf(first, Splat<D>(kNoLineDistance));
    return MinOf(second, w);
}

// The distance lanes of one geometry; values other than Diamond, Triangle
// and Hex measure as Square.
template <typename D, int32_t kGeometry>
TRELLISANT_PIXEL_INLINE D DistanceLanes(const RenderSettings& s, D u, D v) {
    const D no_line = Splat<D>(kNoLineDistance);
    if constexpr (kGeometry == DIAMOND) {
        const D sum = u + v;
        const D diff = v - u;
        const Mask<D> fits = FitsLatticeIndex(sum) & FitsLatticeIndex(diff);
        return Select<D>(fits, DiamondDistance(s, sum, diff, fits), no_line);
    } else if constexpr (kGeometry == TRIANGLE || kGeometry == HEX) {
        const D a = u - v * kInvSqrt3;
        const D b = v * kTwoInvSqrt3;
        const Mask<D> fits = FitsLatticeIndex(a) & FitsLatticeIndex(b);
        D w;
        if constexpr (kGeometry == HEX) {
            w = HexDistance(s, u, v, a, b, fits);
        } else {
            w = TriangleDistance(s, a, b, fits);
        }
        return Select<D>(fits, w, no_line);
    } else {
        const Mask<D> fits = FitsLatticeIndex(u) & FitsLatticeIndex(v);
        return Select<D>(fits, SquareDistance(s, u, v, fits), no_line);
    }
}

// GridCoordinates, CoverageAtDistance and WeightedCoverage lane by lane,
// for a record with a stroke, its geometry and antialiasing settled at
// compile time so that the loop holds no branch. The products with dy are
// the same for every lane, so they are formed once.
template <typename D, int32_t kGeometry, bool kAntialias>
TRELLISANT_PIXEL_INLINE void MeasureLanes(const RenderSettings& s, A_long x, A_long y, int count,
                                          double* distance, double* weighted) {
    constexpr int kLanes = kLaneCount<D>;
    const double dy = (static_cast<double>(y) + 0.5) - s.origin_y;
    const D sin_dy = Splat<D>(s.sin_rotation * dy);
    const D cos_dy = Splat<D>(s.cos_rotation * dy);
    const D cos_rotation = Splat<D>(s.cos_rotation);
    const D sin_rotation = Splat<D>(s.sin_rotation);
    const D origin_x = Splat<D>(s.origin_x);
    const D inv_cell_u = Splat<D>(s.inv_cell_u);
    const D inv_cell_v = Splat<D>(s.inv_cell_v);
    const D ramp_top = Splat<D>(s.half_width + 0.5);
    const D half_width = Splat<D>(s.half_width);
    const D zero = Splat<D>(0.0);
    const D one = Splat<D>(1.0);
    const D line_opacity = Splat<D>(s.line_opacity);
    const D opacity = Splat<D>(s.opacity);
    D lane{};
    for (int i = 0; i < kLanes; ++i) lane[i] = i;
    for (int i = 0; i < count; i += kLanes) {
        // Columns are integers well within 2^53: the sums are exact, the
        // same doubles as each column converted.
        const D column = Splat<D>(static_cast<double>(x) + i) + lane;
        const D dx = (column + 0.5) - origin_x;
        const D u = (cos_rotation * dx + sin_dy) * inv_cell_u;
        const D v = (cos_dy - sin_rotation * dx) * inv_cell_v;
        const D w = DistanceLanes<D, kGeometry>(s, u, v);
        D coverage;
        if constexpr (kAntialias) {
            coverage = MinOf(MaxOf(ramp_top - w, zero), one);
        } else {
            coverage = Select<D>(w <= half_width, one, zero);
        }
        const D c = (coverage * line_opacity) * opacity;
        std::memcpy(distance + i, &w, sizeof w);
        std::memcpy(weighted + i, &c, sizeof c);
    }
}

// The measuring function of one record with a stroke (half_width above 0;
// those without one measure pixel by pixel), its geometry and antialiasing
// settled at compile time; Kernels::Run<kGeometry, kAntialias> measures in
// one instruction set.
template <typename Kernels>
MeasureSpanFn ChooseMeasureLanes(const RenderSettings& settings) {
    const bool antialias = settings.antialias != 0;
    switch (settings.geometry) {
        case DIAMOND:
            return antialias ? &Kernels::template Run<DIAMOND, true>
                             : &Kernels::template Run<DIAMOND, false>;
        case TRIANGLE:
            return antialias ? &Kernels::template Run<TRIANGLE, true>
                             : &Kernels::template Run<TRIANGLE, false>;
        case HEX:
            return antialias ? &Kernels::template Run<HEX, true>
                             : &Kernels::template Run<HEX, false>;
        default:
            return antialias ? &Kernels::template Run<SQUARE, true>
                             : &Kernels::template Run<SQUARE, false>;
    }
}

// Whole registers: lanes past the end measure columns past it, harmlessly
// (their positions are only compared and truncated when in range).
template <typename D>
struct MeasureKernels {
    template <int32_t kGeometry, bool kAntialias>
    static void Run(const RenderSettings& settings, A_long x, A_long y, int count, double* distance,
                    double* weighted) {
        MeasureLanes<D, kGeometry, kAntialias>(settings, x, y, count, distance, weighted);
    }
};

}  // namespace

}  // namespace trellisant

#endif
