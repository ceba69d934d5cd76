#include "renderer/isa/coverage_span.h"

#include <atomic>
#include <cstring>

#include "renderer/kernels/blend_span.h"
#include "renderer/kernels/lanes.h"
#include "renderer/kernels/layer_pixels.h"
#include "renderer/kernels/measure_lanes.h"
#include "renderer/shading/composite.h"
#include "renderer/shading/grid.h"
#include "renderer/shading/pixel_math.h"
#include "renderer/shading/pixel_traits.h"

// The vector code (lanes.h) is written once and compiled twice here: for
// SSE2 (two doubles a register, every x86-64 processor) and, in functions
// built for AVX2, four a register (see BestSpanIsa); measuring is compiled
// once more, eight lanes for AVX-512, in coverage_span_avx512.cpp.
// TRELLISANT_PORTABLE_ONLY keeps the scalar code only.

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

static_assert(kSpanStep % kLaneCount<Double2> == 0 && kSpanStep % kLaneCount<Double4> == 0 &&
              kSpanStep % kLaneCount<Double8> == 0);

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
    return ChooseMeasureLanes<Sse2Measure>(settings);
}

MeasureSpanFn ChooseMeasureAvx2(const RenderSettings& settings) {
    return ChooseMeasureLanes<Avx2Measure>(settings);
}

#endif

MeasureSpanFn ChooseMeasureScalar(const RenderSettings&) { return MeasureSpanScalar; }

ProveRunFn ChooseProveScalar(const RenderSettings&) { return ProveRunScalar; }

struct SpanFunctions {
    MeasureSpanFn (*choose_measure)(const RenderSettings&);  // a record with a stroke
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
// AVX-512 only measures, eight lanes at a time; the rest is AVX2's.
constexpr SpanFunctions kAvx512Functions{ChooseMeasureLanesAvx512, ChooseProveAvx2,
                                         ChooseSpanCompositeAvx2, StoreLayerPixelsAvx2};
#else
constexpr SpanFunctions kScalarFunctions{ChooseMeasureScalar, ChooseProveScalar,
                                         ChooseSpanCompositeScalar, StoreLayerPixelsScalar};
#endif

const SpanFunctions* FunctionsFor(SpanIsa isa) {
    switch (isa) {
#if defined(TRELLISANT_SPAN_VECTORS)
        case SpanIsa::kAvx512: return &kAvx512Functions;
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
        case SpanIsa::kAvx512:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("avx512f") != 0 &&
                   __builtin_cpu_supports("avx512dq") != 0;
#endif
        default: return false;
    }
}

// AVX2 where present. Two doubles a register do not pay: measured on an
// AMD EPYC, the SSE2 spans cost more than the scalar code (the conversions
// and masks of two lanes cost as much as the lanes save), so without AVX2
// the scalar code measures the spans; SSE2 stays for tests and benchmarks.
//
// AVX-512 where its eight-lane measuring pays: it halves the measuring's
// instructions, measured 10-30 % faster per row on an AMD EPYC (Zen 5).
// Processors from before AVX512-VBMI2 (Intel's Skylake and Cascade Lake
// server parts) lower their clock for 512-bit arithmetic, for every
// instruction around it too, so there AVX2 stays.
SpanIsa BestSpanIsa() {
#if defined(TRELLISANT_SPAN_VECTORS)
    if (SpanIsaAvailable(SpanIsa::kAvx512) && __builtin_cpu_supports("avx512vbmi2") != 0)
        return SpanIsa::kAvx512;
#endif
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

// Records without a stroke measure pixel by pixel, in every instruction set.
MeasureSpanFn MeasureSpanFor(const RenderSettings& settings) {
    if (!(settings.half_width > 0.0)) return MeasureSpanScalar;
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
