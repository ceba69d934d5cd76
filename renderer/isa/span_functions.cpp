// The span functions with the instruction set in use: the one table that
// chooses it (BestSpanIsa, UseSpanIsa), and the scalar code every build
// has. The vector code (renderer/kernels/) is written once over a lane type
// and built in one file per instruction set: sse2.cpp (two doubles a
// register), avx2.cpp (four) and avx512.cpp (eight, measuring only), each
// compiled whole with its own flags. TRELLISANT_PORTABLE_ONLY keeps the
// scalar code only.
#include "renderer/isa/span_functions.h"

#include <atomic>

#include "renderer/isa/isa_builds.h"
#include "renderer/kernels/composite_span.h"
#include "renderer/kernels/layer_pixels.h"
#include "renderer/shading/grid.h"
#include "renderer/shading/pixel_math.h"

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

MeasureSpanFn ChooseMeasureScalar(const RenderSettings&) { return MeasureSpanScalar; }

ProveRunFn ChooseProveScalar(const RenderSettings&) { return ProveRunScalar; }

SpanCompositeFn ChooseCompositeScalar(const RenderSettings& settings, PixelBytes bytes) {
    return ChooseFrom<ScalarKernels>(settings, bytes);
}

struct SpanFunctions {
    MeasureSpanFn (*choose_measure)(const RenderSettings&);  // a record with a stroke
    ProveRunFn (*choose_prove)(const RenderSettings&);
    SpanCompositeFn (*choose_composite)(const RenderSettings&, PixelBytes);
    StoreLayerPixelsFn store_layers;
};

#if defined(TRELLISANT_SPAN_VECTORS)
// Without AVX2, whole pixels still go four at a time: integer lanes cost no
// conversions, unlike the spans' doubles.
constexpr SpanFunctions kScalarFunctions{ChooseMeasureScalar, ChooseProveScalar,
                                         ChooseCompositeScalar, isa_sse2::StoreLayerPixels};
// Two lanes do not pay for proofs: SSE2 has no rounding instruction.
constexpr SpanFunctions kSse2Functions{isa_sse2::ChooseMeasure, ChooseProveScalar,
                                       isa_sse2::ChooseComposite, isa_sse2::StoreLayerPixels};
constexpr SpanFunctions kAvx2Functions{isa_avx2::ChooseMeasure, isa_avx2::ChooseProve,
                                       isa_avx2::ChooseComposite, isa_avx2::StoreLayerPixels};
// AVX-512 only measures, eight lanes at a time; the rest is AVX2's.
constexpr SpanFunctions kAvx512Functions{isa_avx512::ChooseMeasure, isa_avx2::ChooseProve,
                                         isa_avx2::ChooseComposite, isa_avx2::StoreLayerPixels};
#else
void StoreLayerPixelsScalar(const uint8_t* in, uint8_t* out, int64_t count, int alpha_byte) {
    StoreLayerPixelsOneByOne(in, out, count, alpha_byte);
}

constexpr SpanFunctions kScalarFunctions{ChooseMeasureScalar, ChooseProveScalar,
                                         ChooseCompositeScalar, StoreLayerPixelsScalar};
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

void CompositeSpan8(const RenderSettings& settings, const uint8_t* layer, const double* weighted,
                    int count, uint8_t* out, PixelBytes bytes) {
    SpanTables tables;
    FillSpanTables(settings, &tables);
    CompositeSpan8For(settings, bytes)(settings, tables, layer, weighted, count, out);
}

}  // namespace trellisant
