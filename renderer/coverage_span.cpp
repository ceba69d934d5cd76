#include "renderer/coverage_span.h"

#include <atomic>
#include <cstring>

#include "renderer/blend_span.h"
#include "renderer/composite.h"
#include "renderer/grid.h"
#include "renderer/lanes.h"
#include "renderer/layer_pixels.h"
#include "renderer/pixel_math.h"
#include "renderer/pixel_traits.h"

// The vector code (lanes.h) is written once and compiled twice: for SSE2
// (two doubles a register, every x86-64 processor) and, in functions built
// for AVX2, four a register (see BestSpanIsa). TRELLISANT_PORTABLE_ONLY keeps
// the scalar code only.

namespace trellisant {
namespace {

void MeasureSpanScalar(const RenderSettings& settings, A_long x, A_long y, int count,
                       double* distance, double* weighted) {
    for (int i = 0; i < count; ++i) {
        const A_long column = static_cast<A_long>(int64_t{x} + i);
        double coverage = 0.0;
        double w = kNoLineDistance;
        if (settings.half_width > 0.0) {
            w = GridDistance(settings, column, y);
            coverage = CoverageAtDistance(settings, w);
        }
        distance[i] = w;
        weighted[i] = WeightedCoverage(settings, coverage);
    }
}

int64_t ProveRunScalar(const RenderSettings& s, const RunProof& proof, A_long x, A_long y,
                       double w) {
    return UncoveredPixelsAfter(s, proof, x, y, w);
}

#if !defined(TRELLISANT_SPAN_VECTORS)
void StoreLayerPixelsScalar(const uint8_t* in, uint8_t* out, int64_t count, int alpha_byte) {
    StoreLayerPixelsOneByOne(in, out, count, alpha_byte);
}
#endif

#if defined(TRELLISANT_SPAN_VECTORS)

using namespace lanes;

void StoreLayerPixelsSse2(const uint8_t* in, uint8_t* out, int64_t count, int alpha_byte) {
    StoreLayerPixelLanes<16>(in, out, count, alpha_byte);
}

__attribute__((target("avx2"))) void StoreLayerPixelsAvx2(const uint8_t* in, uint8_t* out,
                                                          int64_t count, int alpha_byte) {
    StoreLayerPixelLanes<32>(in, out, count, alpha_byte);
}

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

// The measuring function of one record, its geometry and antialiasing
// settled at compile time; Kernels::Run<kGeometry, kAntialias> measures in
// one instruction set. Records without a stroke measure pixel by pixel.
template <typename Kernels>
MeasureSpanFn ChooseMeasure(const RenderSettings& settings) {
    if (!(settings.half_width > 0.0)) return MeasureSpanScalar;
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
struct Sse2Measure {
    template <int32_t kGeometry, bool kAntialias>
    static void Run(const RenderSettings& settings, A_long x, A_long y, int count, double* distance,
                    double* weighted) {
        MeasureLanes<Double2, kGeometry, kAntialias>(settings, x, y, count, distance, weighted);
    }
};

struct Avx2Measure {
    template <int32_t kGeometry, bool kAntialias>
    __attribute__((target("avx2"))) static void Run(const RenderSettings& settings, A_long x,
                                                    A_long y, int count, double* distance,
                                                    double* weighted) {
        MeasureLanes<Double4, kGeometry, kAntialias>(settings, x, y, count, distance, weighted);
    }
};

static_assert(kSpanStep % kLaneCount<Double2> == 0 && kSpanStep % kLaneCount<Double4> == 0);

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
// it. Its registers are passed by reference: by value, a call from the
// AVX2 proof to a function built for the baseline would pass them
// differently (compilers refuse that even where the call is inlined).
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
// one.
template <int32_t kGeometry>
__attribute__((target("avx2"))) int64_t ProveRunAvx2(const RenderSettings& s, const RunProof& proof,
                                                     A_long x, A_long y, double w) {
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

ProveRunFn ChooseProveAvx2(const RenderSettings& settings) {
    switch (settings.geometry) {
        case DIAMOND: return ProveRunAvx2<DIAMOND>;
        case TRIANGLE: return ProveRunAvx2<TRIANGLE>;
        case HEX: return ProveRunAvx2<HEX>;
        default: return ProveRunAvx2<SQUARE>;
    }
}

MeasureSpanFn ChooseMeasureSse2(const RenderSettings& settings) {
    return ChooseMeasure<Sse2Measure>(settings);
}

MeasureSpanFn ChooseMeasureAvx2(const RenderSettings& settings) {
    return ChooseMeasure<Avx2Measure>(settings);
}

#endif

MeasureSpanFn ChooseMeasureScalar(const RenderSettings&) { return MeasureSpanScalar; }

ProveRunFn ChooseProveScalar(const RenderSettings&) { return ProveRunScalar; }

struct SpanFunctions {
    MeasureSpanFn (*choose_measure)(const RenderSettings&);
    ProveRunFn (*choose_prove)(const RenderSettings&);
    ChooseSpanCompositeFn choose_composite;
    StoreLayerPixelsFn store_layers;
};

#if defined(TRELLISANT_SPAN_VECTORS)
// Without AVX2, whole pixels still go four at a time: integer lanes cost no
// conversions, unlike the spans' doubles.
constexpr SpanFunctions kScalarFunctions{ChooseMeasureScalar, ChooseProveScalar,
                                         ChooseSpanCompositeScalar, StoreLayerPixelsSse2};
// Two lanes do not pay for proofs: SSE2 has no rounding instruction.
constexpr SpanFunctions kSse2Functions{ChooseMeasureSse2, ChooseProveScalar,
                                       ChooseSpanCompositeSse2, StoreLayerPixelsSse2};
constexpr SpanFunctions kAvx2Functions{ChooseMeasureAvx2, ChooseProveAvx2, ChooseSpanCompositeAvx2,
                                       StoreLayerPixelsAvx2};
#else
constexpr SpanFunctions kScalarFunctions{ChooseMeasureScalar, ChooseProveScalar,
                                         ChooseSpanCompositeScalar, StoreLayerPixelsScalar};
#endif

const SpanFunctions* FunctionsFor(SpanIsa isa) {
    switch (isa) {
#if defined(TRELLISANT_SPAN_VECTORS)
        case SpanIsa::kAvx2: return &kAvx2Functions;
        case SpanIsa::kSse2: return &kSse2Functions;
#endif
        default: return &kScalarFunctions;
    }
}

// The functions in use; null until the first span chooses them.
std::atomic<const SpanFunctions*> g_functions{nullptr};

const SpanFunctions& Functions() {
    const SpanFunctions* functions = g_functions.load(std::memory_order_relaxed);
    if (functions == nullptr) {
        functions = FunctionsFor(BestSpanIsa());
        g_functions.store(functions, std::memory_order_relaxed);
    }
    return *functions;
}

}  // namespace

bool SpanIsaAvailable(SpanIsa isa) {
    switch (isa) {
        case SpanIsa::kScalar: return true;
#if defined(TRELLISANT_SPAN_VECTORS)
        case SpanIsa::kSse2: return true;
        case SpanIsa::kAvx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2") != 0;
#endif
        default: return false;
    }
}

// AVX2 where present. Two doubles a register do not pay: measured on an
// AMD EPYC, the SSE2 spans cost more than the scalar code (the conversions
// and masks of two lanes cost as much as the lanes save), so without AVX2
// the scalar code measures the spans; SSE2 stays for tests and benchmarks.
SpanIsa BestSpanIsa() {
    return SpanIsaAvailable(SpanIsa::kAvx2) ? SpanIsa::kAvx2 : SpanIsa::kScalar;
}

bool UseSpanIsa(SpanIsa isa) {
    if (!SpanIsaAvailable(isa)) return false;
    g_functions.store(FunctionsFor(isa), std::memory_order_relaxed);
    return true;
}

void MeasureSpan(const RenderSettings& settings, A_long x, A_long y, int count, double* distance,
                 double* weighted) {
    MeasureSpanFor(settings)(settings, x, y, count, distance, weighted);
}

MeasureSpanFn MeasureSpanFor(const RenderSettings& settings) {
    return Functions().choose_measure(settings);
}

ProveRunFn ProveRunFor(const RenderSettings& settings) {
    return Functions().choose_prove(settings);
}

SpanCompositeFn CompositeSpan8For(const RenderSettings& settings, PixelBytes bytes) {
    return Functions().choose_composite(settings, bytes);
}

void StoreLayerPixels8(const uint8_t* in, uint8_t* out, int64_t count, int alpha_byte) {
    Functions().store_layers(in, out, count, alpha_byte);
}

StoreLayerPixelsFn StoreLayerPixels8Fn() { return Functions().store_layers; }

}  // namespace trellisant
