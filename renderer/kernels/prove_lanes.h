// UncoveredPixelsAfter (grid.h) with the families of a record in the lanes
// of one four-double register. Internal linkage, like every kernel: only
// isa/avx2.cpp instantiates it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "renderer/kernels/lanes.h"
#include "renderer/kernels/span_signatures.h"
#include "renderer/shading/grid.h"
#include "renderer/shading/render_settings.h"

#if defined(TRELLISANT_SPAN_VECTORS)

namespace trellisant {
namespace {

using namespace lanes;

// The family terms (FamilyTermsAt in grid.h) of the pixel at grid position
// p, family f in lane f, each lane doing the scalar code's operations for
// its family, so every value is the scalar one; lanes past the families
// hold 0. false outside the lattice range.
template <int32_t kGeometry>
TRELLISANT_PIXEL_INLINE bool FamilyTermLanes(const RunProof& proof, const GridPoint& p,
                                             Double4* term, Double4* ahead) {
    using namespace grid_detail;
    Double4 direction;
    Double4 scale;
    std::memcpy(&direction, proof.direction, sizeof direction);
    std::memcpy(&scale, proof.scale, sizeof scale);
    if constexpr (kGeometry == HEX) {
        const auto [a, b] = ToLattice(p.u, p.v);
        if (!grid_detail::FitsLatticeIndex(a) || !grid_detail::FitsLatticeIndex(b)) return false;
        const HexProjections owner = HexOwnerProjections(p.u, p.v, a, b);
        const Double4 along{owner.along[0], owner.along[1], owner.along[2], 0.0};
        const Double4 half = Splat<Double4>(0.5);
        const Double4 nearest = half - Abs(along);
        *term = nearest * scale;
        *ahead = Select<Double4>(direction > 0.0, half - along,
                                 Select<Double4>(direction < 0.0, half + along, nearest)) *
                 scale;
        return true;
    } else {
        Double4 level;
        if constexpr (kGeometry == DIAMOND) {
            level = Double4{p.u + p.v, p.v - p.u, 0.0, 0.0};
        } else if constexpr (kGeometry == TRIANGLE) {
            const auto [a, b] = ToLattice(p.u, p.v);
            level = Double4{a, b, a + b, 0.0};
        } else {
            level = Double4{p.u, p.v, 0.0, 0.0};
        }
        if (!AllLanes(FitsLatticeIndex(level))) return false;
        const Double4 one = Splat<Double4>(1.0);
        const Double4 f = level - FloorOfIndex(level);
        const Double4 nearest = MinOf(f, one - f);
        *term = nearest * scale;
        *ahead = Select<Double4>(direction > 0.0, one - f,
                                 Select<Double4>(direction < 0.0, f, nearest)) *
                 scale;
        return true;
    }
}

// The run's length from the families' terms and distances ahead (lanes
// 0 .. kFamilies - 1) and the margin, as UncoveredPixelsAfter's loop forms
// it.
template <int kFamilies>
TRELLISANT_PIXEL_INLINE int64_t RunOfTermLanes(const RunProof& proof, const Double4& term,
                                               const Double4& ahead, double margin) {
    const Double4 budget = ahead - margin;
    constexpr Mask<Double4> kFamily{-1, -1, kFamilies > 2 ? -1 : 0, 0};
    if (!AllLanes(((term - margin > 0.0) & (budget > 0.0)) | ~kFamily)) return 0;
    Double4 inverse_step;
    std::memcpy(&inverse_step, proof.inverse_step, sizeof inverse_step);
    // No lane is NaN here, so the smallest is the same in any order.
    const Double4 pixels =
        Select<Double4>(kFamily, budget * inverse_step,
                        Splat<Double4>(static_cast<double>(grid_detail::kLongestRun)));
    const Double4 pairs = MinOf(pixels, Double4{pixels[2], pixels[3], pixels[0], pixels[1]});
    // At most kLongestRun (a lane past the families holds it), above 0.
    return static_cast<int64_t>(MinOf(pairs, Double4{pairs[1], pairs[0], pairs[3], pairs[2]})[0]);
}

// UncoveredPixelsAfter with the record's families in the lanes of one
// register (FamilyTermLanes): every value, and the count, is the scalar
// one. Only for code built for AVX2 (isa/avx2.cpp): SSE2 has no rounding
// instruction, and two lanes do not pay for proofs.
template <int32_t kGeometry>
int64_t ProveRunLanes(const RenderSettings& s, const RunProof& proof, A_long x, A_long y,
                      double w) {
    using namespace grid_detail;
    if (proof.no_stroke) return kLongestRun;
    const double reach = proof.reach;
    if (!(w > reach) || !proof.provable) return 0;
    const GridPoint p = GridCoordinates(s, x, y);
    Double4 term;
    Double4 ahead;
    if (!FamilyTermLanes<kGeometry>(proof, p, &term, &ahead)) return 0;
    const double positions = std::fabs(static_cast<double>(x)) + std::fabs(static_cast<double>(y)) +
                             proof.fixed_positions;
    const double magnitude = (2.0 * (std::fabs(p.u) + std::fabs(p.v)) + 2.0) * proof.largest_scale +
                             positions * (1.0 + proof.largest_rate) + reach;
    const double margin = reach + 2.0 * kRunErrorScale * magnitude;
    constexpr int kFamilies = kGeometry == TRIANGLE || kGeometry == HEX ? 3 : 2;
    return RunOfTermLanes<kFamilies>(proof, term, ahead, margin);
}

ProveRunFn ChooseProveLanes(const RenderSettings& settings) {
    switch (settings.geometry) {
        case DIAMOND: return ProveRunLanes<DIAMOND>;
        case TRIANGLE: return ProveRunLanes<TRIANGLE>;
        case HEX: return ProveRunLanes<HEX>;
        default: return ProveRunLanes<SQUARE>;
    }
}

}  // namespace
}  // namespace trellisant

#endif
