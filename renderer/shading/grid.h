// Distance from a pixel's centre to the nearest grid line, and the stroke
// coverage there, for all four geometries in one header: the per-pixel and
// the row paths inline it whole, and the geometries share its rules.
// Shared rules:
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

#include "renderer/shading/pixel_math.h"
#include "renderer/shading/render_settings.h"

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

// The stroke's share of a pixel at distance w from the nearest line, for
// half_width > 0. A distance that is not a number counts as far from every
// line.
TRELLISANT_PIXEL_INLINE double CoverageAtDistance(const RenderSettings& settings, double w) {
    const double half_width = settings.half_width;
    if (settings.antialias != 0) {
        // One-pixel ramp centred on the stroke's edge.
        const double t = (half_width + 0.5) - w;
        return ClampUnitNanToZero(t);
    }
    return w <= half_width ? 1.0 : 0.0;
}

// The coverage times line opacity and opacity.
TRELLISANT_PIXEL_INLINE double WeightedCoverage(const RenderSettings& settings, double coverage) {
    return (coverage * settings.line_opacity) * settings.opacity;
}

// The stroke's share of pixel (x, y), times line opacity and opacity.
TRELLISANT_PIXEL_INLINE double StrokeCoverage(const RenderSettings& settings, A_long x, A_long y) {
    double coverage = 0.0;
    if (settings.half_width > 0.0)
        coverage = CoverageAtDistance(settings, GridDistance(settings, x, y));
    return WeightedCoverage(settings, coverage);
}

// Skipping uncovered pixels along a row.
//
// Every geometry's distance w is bounded below by the smallest of up to three
// family terms, each continuous along a row and changing by at most a fixed
// rate R_f per pixel:
//  - Square, Diamond, Triangle: term f is the distance of the level L_f to
//    the nearest integer times family_scale[f] (cell_u, cell_v for Square).
//    Square's and Diamond's w is their minimum; Triangle's w measures to the
//    three lines around the lattice triangle, each no nearer than the
//    nearest line of its family.
//  - Hex: term f is the distance to the nearer of the owning hexagon's two
//    edge lines of family f; w measures to two of the six. While every term
//    stays positive the pixel stays in that hexagon, so the terms stay
//    valid along the run.
// Term f moves by |dL_f/dx| * family_scale[f] per pixel. Computed values
// differ from the exact ones by a few units in the last place of the
// magnitudes involved (pixel positions, origin, lattice coordinates times
// scales); kRunErrorScale covers them many times over. Along the row a term
// is the distance of a linear function to the nearer of two bounds, so at
// pixel x + j it is at least the smaller of its value at x and its distance
// ahead (to the bound the function moves towards) less j * R_f. So when
// every term at pixel x, less twice that error, exceeds the reach, and so
// does every distance ahead less j * R_f, the computed w of pixel x + j
// exceeds the reach too and its coverage is 0.
namespace grid_detail {

inline constexpr double kRunErrorScale = 0x1p-30;
inline constexpr int64_t kLongestRun = 65536;

TRELLISANT_PIXEL_INLINE double Larger(double p, double q) { return p > q ? p : q; }

// Distance of t to the nearest integer (nearest) and to the next integer it
// meets when moving in `direction` (ahead; the nearest one when it does not
// move), from one floor. For FitsLatticeIndex(t).
struct IntegerDistances {
    double nearest;
    double ahead;
};

TRELLISANT_PIXEL_INLINE IntegerDistances ToIntegers(double t, double direction) {
    const double f = t - FloorIndex(t);
    const double nearest = MinOf(f, 1.0 - f);
    return {nearest, direction > 0.0 ? 1.0 - f : (direction < 0.0 ? f : nearest)};
}

}  // namespace grid_detail

// The distance from a line within which a pixel may get coverage: coverage
// 0 needs w >= half_width + 0.5 (antialiased) or w > half_width.
TRELLISANT_PIXEL_INLINE double StrokeReach(const RenderSettings& s) {
    return s.antialias != 0 ? s.half_width + 0.5 : s.half_width;
}

// What proving runs needs of a record, the same for every pixel of it
// (MakeRunProof): the rows keep it, so that each proof only measures the
// family terms of its own pixel.
//  - direction[f]: how fast the level of family f changes per pixel along
//    a row (its sign picks the line ahead). Times the family's scale, it is
//    the rate at which the term changes; inverse_step[f] is the reciprocal
//    of that rate padded for rounding: pixels = budget * inverse_step is
//    at most the exact budget / rate, as the padding (2^-20 relative) far
//    exceeds the two roundings of the reciprocal and the product.
//  - Kept small: the per-pixel functions keep one in each thread's note.
//  - provable is false where no run can be proven for any pixel: no family
//    rate is a usable number.
struct RunProof {
    bool no_stroke = false;  // half_width not above 0: every pixel is uncovered
    bool provable = false;
    int32_t geometry = SQUARE;
    int count = 0;
    double reach = 0.0;
    // Per family; four wide, the last ones 0, so that they load as one
    // register of four lanes (renderer/kernels/prove_lanes.h).
    double direction[4] = {};
    double inverse_step[4] = {};
    double scale[4] = {};  // the family's term per unit of its level
    double largest_scale = 0.0;
    double largest_rate = 0.0;
    // |origin_x| + |origin_y| + kLongestRun + 1: the part of the positions'
    // magnitude that is the same for every pixel.
    double fixed_positions = 0.0;
};

inline RunProof MakeRunProof(const RenderSettings& s) {
    using namespace grid_detail;
    RunProof proof;
    proof.geometry = s.geometry;
    proof.no_stroke = !(s.half_width > 0.0);
    proof.reach = StrokeReach(s);
    const double du = s.cos_rotation * s.inv_cell_u;  // grid steps per pixel along a row
    const double dv = -(s.sin_rotation * s.inv_cell_v);
    double scale[3] = {s.family_scale[0], s.family_scale[1], s.family_scale[2]};
    switch (s.geometry) {
        case DIAMOND:
            proof.count = 2;
            proof.direction[0] = du + dv;
            proof.direction[1] = dv - du;
            break;
        case TRIANGLE: {
            const double da = du - dv * kInvSqrt3;
            const double db = dv * kTwoInvSqrt3;
            proof.count = 3;
            proof.direction[0] = da;
            proof.direction[1] = db;
            proof.direction[2] = da + db;
            break;
        }
        case HEX:
            // The owner's edge lines lie half a lattice step from it along
            // the neighbour directions (1, 0), (1/2, sqrt(3)/2) and
            // (-1/2, sqrt(3)/2).
            proof.count = 3;
            proof.direction[0] = du;
            proof.direction[1] = 0.5 * du + kHalfSqrt3 * dv;
            proof.direction[2] = kHalfSqrt3 * dv - 0.5 * du;
            break;
        default:
            proof.count = 2;
            proof.direction[0] = du;
            proof.direction[1] = dv;
            scale[0] = s.cell_u;
            scale[1] = s.cell_v;
            break;
    }
    proof.provable = true;
    for (int f = 0; f < proof.count; ++f) {
        const double rate = std::fabs(proof.direction[f]) * scale[f];
        proof.largest_rate = Larger(proof.largest_rate, rate);
        proof.largest_scale = Larger(proof.largest_scale, scale[f]);
        proof.scale[f] = scale[f];
        const double step = rate * (1.0 + 0x1p-20) + 0x1p-40;
        // Not a number anywhere fails the comparison: nothing provable.
        if (!(step < 1e300)) proof.provable = false;
        proof.inverse_step[f] = 1.0 / step;
    }
    proof.fixed_positions =
        std::fabs(s.origin_x) + std::fabs(s.origin_y) + static_cast<double>(kLongestRun) + 1.0;
    return proof;
}

namespace grid_detail {

// The family terms of one pixel at grid position (u, v): term[f] its
// distance to the nearest line of family f, ahead[f] to the line of family
// f the row moves towards (the term itself only grows until the row has
// passed the point between the two lines, so a run can last until that line
// comes within reach). false outside the lattice range.
struct FamilyTerms {
    double term[3];
    double ahead[3];
};

// For a Hex pixel at grid position (u, v), lattice position (a, b) within
// the lattice range: its offset from the owner, the nearest corner of its
// lattice triangle, projected on the three neighbour directions (1, 0),
// (1/2, sqrt(3)/2) and (-1/2, sqrt(3)/2). The owner's edge lines of family
// i lie at projection +-1/2.
struct HexProjections {
    double along[3];
};

TRELLISANT_PIXEL_INLINE HexProjections HexOwnerProjections(double u, double v, double a, double b) {
    const double col = FloorIndex(a);
    const double row = FloorIndex(b);
    const bool lower = (a - col) + (b - row) < 1.0;
    const double corner_x[3] = {lower ? 0.0 : 1.0, lower ? 1.0 : 0.5, lower ? 0.5 : 1.5};
    const double corner_y[3] = {0.0, lower ? 0.0 : kHalfSqrt3, kHalfSqrt3};
    const double base_x = col + 0.5 * row;
    const double base_y = row * kHalfSqrt3;
    double best = 1e300;
    double pu = 0.0;
    double pv = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double cu = u - (base_x + corner_x[i]);
        const double cv = v - (base_y + corner_y[i]);
        const double d = cu * cu + cv * cv;
        if (d < best) {
            best = d;
            pu = cu;
            pv = cv;
        }
    }
    return {{pu, 0.5 * pu + kHalfSqrt3 * pv, kHalfSqrt3 * pv - 0.5 * pu}};
}

TRELLISANT_PIXEL_INLINE bool FamilyTermsAt(const RenderSettings& s, const RunProof& proof, double u,
                                           double v, FamilyTerms* t) {
    const double* f = s.family_scale;
    const double* direction = proof.direction;
    const auto levels = [&](const double* level, const double* scale, int count) {
        for (int i = 0; i < count; ++i) {
            const IntegerDistances d = ToIntegers(level[i], direction[i]);
            t->term[i] = d.nearest * scale[i];
            t->ahead[i] = d.ahead * scale[i];
        }
    };
    switch (proof.geometry) {
        case DIAMOND: {
            const double level[2] = {u + v, v - u};
            if (!FitsLatticeIndex(level[0]) || !FitsLatticeIndex(level[1])) return false;
            levels(level, f, 2);
            return true;
        }
        case TRIANGLE: {
            const auto [a, b] = ToLattice(u, v);
            const double level[3] = {a, b, a + b};
            if (!FitsLatticeIndex(a) || !FitsLatticeIndex(b) || !FitsLatticeIndex(level[2]))
                return false;
            levels(level, f, 3);
            return true;
        }
        case HEX: {
            const auto [a, b] = ToLattice(u, v);
            if (!FitsLatticeIndex(a) || !FitsLatticeIndex(b)) return false;
            const HexProjections owner = HexOwnerProjections(u, v, a, b);
            for (int i = 0; i < 3; ++i) {
                // The edge ahead: at +1/2 when the projection grows, -1/2
                // when it shrinks.
                const double p = owner.along[i];
                const double rate = direction[i];
                const double ahead =
                    rate > 0.0 ? 0.5 - p : (rate < 0.0 ? 0.5 + p : 0.5 - std::fabs(p));
                t->term[i] = (0.5 - std::fabs(p)) * f[i];
                t->ahead[i] = ahead * f[i];
            }
            return true;
        }
        default: {
            if (!FitsLatticeIndex(u) || !FitsLatticeIndex(v)) return false;
            const double level[2] = {u, v};
            const double scale[2] = {s.cell_u, s.cell_v};
            levels(level, scale, 2);
            return true;
        }
    }
}

}  // namespace grid_detail

// How many pixels after (x, y) along its row are certain to get coverage 0,
// for a pixel (x, y) at computed distance w that got coverage 0 itself;
// proof is MakeRunProof(s). 0 where nothing can be proven (positions beyond
// the lattice range, NaN or infinite settings, w not beyond the reach: the
// terms are no larger than w); at most kLongestRun.
inline int64_t UncoveredPixelsAfter(const RenderSettings& s, const RunProof& proof, A_long x,
                                    A_long y, double w) {
    using namespace grid_detail;
    if (proof.no_stroke) return kLongestRun;  // no stroke at all
    const double reach = proof.reach;
    if (!(w > reach) || !proof.provable) return 0;
    const GridPoint p = GridCoordinates(s, x, y);
    FamilyTerms terms;
    if (!FamilyTermsAt(s, proof, p.u, p.v, &terms)) return 0;
    const double positions = std::fabs(static_cast<double>(x)) + std::fabs(static_cast<double>(y)) +
                             proof.fixed_positions;
    const double magnitude = (2.0 * (std::fabs(p.u) + std::fabs(p.v)) + 2.0) * proof.largest_scale +
                             positions * (1.0 + proof.largest_rate) + reach;
    const double margin = reach + 2.0 * kRunErrorScale * magnitude;
    double pixels = static_cast<double>(kLongestRun);
    for (int f = 0; f < proof.count; ++f) {
        // The term never drops below the smaller of its value now and its
        // distance ahead less the distance travelled.
        const double budget = terms.ahead[f] - margin;
        if (!(terms.term[f] - margin > 0.0) || !(budget > 0.0)) return 0;
        pixels = MinOf(budget * proof.inverse_step[f], pixels);
    }
    return static_cast<int64_t>(pixels);
}

// The same, for one pixel of a record on its own.
inline int64_t UncoveredPixelsAfter(const RenderSettings& s, A_long x, A_long y, double w) {
    return UncoveredPixelsAfter(s, MakeRunProof(s), x, y, w);
}

}  // namespace trellisant
