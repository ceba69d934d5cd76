// Distance from a pixel's centre to the nearest grid line, and the stroke
// coverage there. Shared rules:
//  - x, y are the pixel's column and row in the output buffer; its centre is
//    at x + 0.5, y + 0.5. Everything else comes from the read-only record.
//  - Distances are output-buffer pixels. kNoLineDistance (1e30) means "no
//    line near": it is what a pixel gets whose grid coordinates lie beyond
//    the range of the 32-bit lattice indices (NaN and infinities included),
//    so no such value is ever converted to an integer.
//  - Per pixel: multiplications, additions, comparisons and two
//    truncations; no division, square root, trigonometry or library call.
//  - Defined inline so that the per-pixel functions can inline the whole
//    shader; the arithmetic order is part of the contract (results are
//    compared bit for bit), so the code must be built without contraction
//    into fused multiply-adds.
#pragma once

#include <cmath>
#include <cstdint>

#include "renderer/pixel_math.h"
#include "renderer/render_settings.h"

namespace trellisant {

inline constexpr double kNoLineDistance = 1e30;

namespace grid_detail {

// Largest magnitude whose floor, and that floor plus one (Hex's neighbour
// index), fit a 32-bit signed integer. One compare; false for NaN.
TRELLISANT_PIXEL_INLINE bool FitsLatticeIndex(double t) { return std::fabs(t) < 2147483647.0; }

// floor(t) as a 32-bit index, returned as the (exact) double, for
// FitsLatticeIndex(t): truncate, then step down for negative non-integers.
// Same value as std::floor, without the library call.
TRELLISANT_PIXEL_INLINE double FloorIndex(double t) {
    const double truncated = static_cast<double>(static_cast<int32_t>(t));
    return truncated > t ? truncated - 1.0 : truncated;
}

// Lattice coordinates (a, b) of grid position (u, v), for Triangle and Hex:
// lattice point (i, j) lies at u = i + j / 2, v = j * sqrt(3) / 2.
struct LatticePosition {
    double a;
    double b;
};

TRELLISANT_PIXEL_INLINE LatticePosition ToLattice(double u, double v) {
    return {u - v * kInvSqrt3, v * kTwoInvSqrt3};
}

TRELLISANT_PIXEL_INLINE double SquareDistance(const RenderSettings& s, double u, double v) {
    if (!FitsLatticeIndex(u) || !FitsLatticeIndex(v)) return kNoLineDistance;
    const double tu = (u - FloorIndex(u)) * s.cell_u;
    const double du = MinOf(s.cell_u - tu, tu);
    const double tv = (v - FloorIndex(v)) * s.cell_v;
    const double dv = MinOf(s.cell_v - tv, tv);
    return MinOf(du, dv);
}

TRELLISANT_PIXEL_INLINE double DiamondDistance(const RenderSettings& s, double u, double v) {
    const double sum = u + v;
    const double diff = v - u;
    if (!FitsLatticeIndex(sum) || !FitsLatticeIndex(diff)) return kNoLineDistance;
    const double p = sum - FloorIndex(sum);
    const double d0 = MinOf(p, 1.0 - p) * s.family_scale[0];
    const double q = diff - FloorIndex(diff);
    const double d1 = MinOf(q, 1.0 - q) * s.family_scale[1];
    return MinOf(d0, d1);
}

TRELLISANT_PIXEL_INLINE double TriangleDistance(const RenderSettings& s, double u, double v) {
    const auto [a, b] = ToLattice(u, v);
    if (!FitsLatticeIndex(a) || !FitsLatticeIndex(b)) return kNoLineDistance;
    double fa = a - FloorIndex(a);
    double fb = b - FloorIndex(b);
    const double sum = fa + fb;
    if (sum >= 1.0) {  // upper triangle of the lattice rhombus
        fa -= 1.0;
        fb -= 1.0;
    }
    const double da = std::fabs(fa) * s.family_scale[0];
    const double db = std::fabs(fb) * s.family_scale[1];
    const double dab = std::fabs(sum - 1.0) * s.family_scale[2];
    return MinOf(MinOf(db, dab), da);
}

// Distance across the edge between the hexagons of lattice points n and k,
// given by their grid positions.
TRELLISANT_PIXEL_INLINE double HexEdgeDistance(double u, double v, double xn, double yn, double xk,
                                               double yk, double scale) {
    const double ex = xk - xn;
    const double ey = yk - yn;
    const double mx = xn + 0.5 * ex;
    const double my = yn + 0.5 * ey;
    return std::fabs((v - my) * ey + (u - mx) * ex) * scale;
}

// Hexagons are the cells of a triangular lattice. Of the three corners of
// the lattice triangle holding the pixel, the nearest owns the pixel; the
// distance is to the nearer of its edges with the other two. Which family
// each corner pair belongs to is fixed by the triangle's orientation, so no
// index comparisons are needed.
TRELLISANT_PIXEL_INLINE double HexDistance(const RenderSettings& s, double u, double v) {
    const auto [a, b] = ToLattice(u, v);
    if (!FitsLatticeIndex(a) || !FitsLatticeIndex(b)) return kNoLineDistance;
    const double col = FloorIndex(a);
    const double row = FloorIndex(b);
    const double fa = a - col;
    const double fb = b - row;
    const bool lower = fa + fb < 1.0;

    // Candidates P0, P1, P2 in the documented order. Lower triangle:
    // (I, G), (I+1, G), (I, G+1); upper: (I+1, G), (I, G+1), (I+1, G+1).
    // A lattice point (i, j) lies at x = i + 0.5 j, exact in doubles for
    // 32-bit indices (so offsets from base_x are exact too), and at
    // y = j * sqrt(3)/2, rounded once.
    const double base_x = col + 0.5 * row;
    const double row_y = row * kHalfSqrt3;
    const double next_row_y = (row + 1.0) * kHalfSqrt3;
    const double x0 = lower ? base_x : base_x + 1.0;
    const double y0 = row_y;
    const double x1 = lower ? base_x + 1.0 : base_x + 0.5;
    const double y1 = lower ? row_y : next_row_y;
    const double x2 = lower ? base_x + 0.5 : base_x + 1.5;
    const double y2 = next_row_y;

    // Families of the pairs (0,1), (0,2), (1,2): same row 0, same column 1,
    // else 2.
    const double scale01 = lower ? s.family_scale[0] : s.family_scale[2];
    const double scale02 = s.family_scale[1];
    const double scale12 = lower ? s.family_scale[2] : s.family_scale[0];

    const double d0 = (v - y0) * (v - y0) + (u - x0) * (u - x0);
    const double d1 = (v - y1) * (v - y1) + (u - x1) * (u - x1);
    const double d2 = (v - y2) * (v - y2) + (u - x2) * (u - x2);

    // Nearest by strict comparison in index order: ties go to the lower
    // index. The other two are measured in index order; the first wins ties.
    double first;
    double second;
    if (d1 < d0 ? d2 >= d1 : d2 >= d0) {
        if (d1 < d0) {  // n = 1: edges to 0 and 2
            first = HexEdgeDistance(u, v, x1, y1, x0, y0, scale01);
            second = HexEdgeDistance(u, v, x1, y1, x2, y2, scale12);
        } else {  // n = 0: edges to 1 and 2
            first = HexEdgeDistance(u, v, x0, y0, x1, y1, scale01);
            second = HexEdgeDistance(u, v, x0, y0, x2, y2, scale02);
        }
    } else {  // n = 2: edges to 0 and 1
        first = HexEdgeDistance(u, v, x2, y2, x0, y0, scale02);
        second = HexEdgeDistance(u, v, x2, y2, x1, y1, scale12);
    }
    double w = kNoLineDistance;
    if (first < w) w = first;
    if (second < w) w = second;
    return w;
}

}  // namespace grid_detail

// Position of the centre of pixel (x, y) in cells along the grid's axes.
struct GridPoint {
    double u;
    double v;
};

TRELLISANT_PIXEL_INLINE GridPoint GridCoordinates(const RenderSettings& settings, A_long x,
                                                  A_long y) {
    const double dx = (static_cast<double>(x) + 0.5) - settings.origin_x;
    const double dy = (static_cast<double>(y) + 0.5) - settings.origin_y;
    return {(settings.cos_rotation * dx + settings.sin_rotation * dy) * settings.inv_cell_u,
            (settings.cos_rotation * dy - settings.sin_rotation * dx) * settings.inv_cell_v};
}

// Distance in output pixels from the centre of pixel (x, y) to the nearest
// line of the grid; geometry values other than Diamond, Triangle and Hex
// measure as Square.
TRELLISANT_PIXEL_INLINE double GridDistance(const RenderSettings& settings, A_long x, A_long y) {
    const GridPoint p = GridCoordinates(settings, x, y);
    switch (settings.geometry) {
        case DIAMOND: return grid_detail::DiamondDistance(settings, p.u, p.v);
        case TRIANGLE: return grid_detail::TriangleDistance(settings, p.u, p.v);
        case HEX: return grid_detail::HexDistance(settings, p.u, p.v);
        default: return grid_detail::SquareDistance(settings, p.u, p.v);
    }
}

// The stroke's share of pixel (x, y), times line opacity and opacity. A
// distance that is not a number counts as far from every line.
TRELLISANT_PIXEL_INLINE double StrokeCoverage(const RenderSettings& settings, A_long x, A_long y) {
    double coverage = 0.0;
    const double half_width = settings.half_width;
    if (half_width > 0.0) {
        const double w = GridDistance(settings, x, y);
        if (settings.antialias != 0) {
            // One-pixel ramp centred on the stroke's edge.
            const double t = (half_width + 0.5) - w;
            coverage = ClampUnitNanToZero(t);
        } else {
            coverage = w <= half_width ? 1.0 : 0.0;
        }
    }
    return (coverage * settings.line_opacity) * settings.opacity;
}

}  // namespace trellisant
