// Coverage of a span of pixels along a row, computed ahead a few pixels at
// a time in vector registers. A pixel's coverage depends only on its
// position, so the per-pixel functions and the row functions compute it
// for the pixels ahead of the one they are asked for (pixel_access.h).
//
// Every value is bit for bit what the scalar rules of grid.h give for that
// pixel: the same operations in the same order on each lane, no contraction
// into fused multiply-adds (the renderer is built with -ffp-contract=off),
// and no lane ever converts a value outside the 32-bit range to an integer.
// Proved by tests/renderer/isa/span_functions_test.cpp on every instruction set
// the machine has.
#pragma once

#include <cstdint>

#include "host_api/host_api.h"
#include "renderer/kernels/blend_span.h"
#include "renderer/kernels/span_signatures.h"
#include "renderer/shading/pixel_math.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

// Spans are measured in whole vector registers: the arrays a span is
// measured into hold its length rounded up to a multiple of kSpanStep, and
// the values past the length are unspecified.
inline constexpr int kSpanStep = 8;

TRELLISANT_PIXEL_INLINE constexpr int SpanArraySize(int count) {
    return (count + kSpanStep - 1) / kSpanStep * kSpanStep;
}

// For pixels x .. x + count - 1 of row y (count at least 1, the columns
// within the 32-bit range): distance[i] as GridDistance gives it
// (kNoLineDistance where the record has no stroke, as the per-pixel path
// measures it) and weighted[i] as StrokeCoverage gives it. Both arrays hold
// SpanArraySize(count) values.
void MeasureSpan(const RenderSettings& settings, A_long x, A_long y, int count, double* distance,
                 double* weighted);

// MeasureSpan for one record, chosen once for many spans (a row, or a
// thread's note): the record's geometry and antialiasing are built into the
// function, and the instruction set is the one in use when it is chosen.
MeasureSpanFn MeasureSpanFor(const RenderSettings& settings);

// Depth8::StoreLayer over count 4-byte pixels whose alpha is byte
// alpha_byte: each pixel copied, or zeroed where its alpha is 0. in and out
// may be the same buffer, not otherwise overlapping.
void StoreLayerPixels8(const uint8_t* in, uint8_t* out, int64_t count, int alpha_byte);

// UncoveredPixelsAfter (grid.h) for one record, chosen once for many
// proofs: the same count, with the instruction set in use when chosen.
ProveRunFn ProveRunFor(const RenderSettings& settings);

// StoreLayerPixels8 with the instruction set in use, chosen once for many
// runs.
StoreLayerPixelsFn StoreLayerPixels8Fn();

// For a record CompositesInSpans accepts: the 8-bit pixels i < count of a
// span whose weighted coverage weighted[i] is not 0, composited from the
// layer pixels `layer` and stored to `out` as the per-pixel path stores
// them (transparent where the shaded alpha is not above 0); the others are
// left alone. layer holds SpanArraySize(count) pixels, weighted as many
// values; out may not overlap layer. bytes is kArgbBytes or kRgbaBytes.
// Fills the record's tables for this one span.
void CompositeSpan8(const RenderSettings& settings, const uint8_t* layer, const double* weighted,
                    int count, uint8_t* out, PixelBytes bytes);

// CompositeSpan8 for one record and byte order, chosen once for many spans
// (a row): SpanCompositeFn (blend_span.h).
SpanCompositeFn CompositeSpan8For(const RenderSettings& settings, PixelBytes bytes);

// The instruction sets MeasureSpan, ProveRunFor, CompositeSpan8 and
// StoreLayerPixels8 can use.
// kScalar is the scalar code pixel by pixel; kAvx2 is chosen at run time
// where the processor has it, and kAvx512 (AVX2's, measuring eight lanes at
// a time) where it has that too and it pays; kSse2 (every x86-64
// processor) is measured slower than kScalar and only used when asked for
// (BestSpanIsa).
enum class SpanIsa : int { kScalar = 0, kSse2 = 1, kAvx2 = 2, kAvx512 = 3 };

bool SpanIsaAvailable(SpanIsa isa);

// The instruction set they use from now on, in every thread; false
// (and nothing changed) if the processor lacks it. For tests and
// benchmarks: the results are the same with each.
bool UseSpanIsa(SpanIsa isa);

// The one they choose by themselves: kAvx512 or kAvx2 where present, else
// kScalar.
SpanIsa BestSpanIsa();

}  // namespace trellisant
