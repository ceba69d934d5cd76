// The signatures of the span functions chosen once for a record (a row, or
// a thread's note): what span_functions.h hands out, and what the files that
// build them for each instruction set return, with the types they take
// (PixelBytes, SpanTables). Below both, and below the kernels and
// blend_span.h, so that none has to include another.
#pragma once

#include <cstdint>

#include "host_api/host_api.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

// Measures pixels x .. x + count - 1 of row y (MeasureSpan).
using MeasureSpanFn = void (*)(const RenderSettings& settings, A_long x, A_long y, int count,
                               double* distance, double* weighted);

// Proves the run after pixel (x, y) at distance w (UncoveredPixelsAfter).
struct RunProof;
using ProveRunFn = int64_t (*)(const RenderSettings& settings, const RunProof& proof, A_long x,
                               A_long y, double w);

// Stores count 4-byte layer pixels (StoreLayerPixels8).
using StoreLayerPixelsFn = void (*)(const uint8_t* in, uint8_t* out, int64_t count, int alpha_byte);

// Where the channels of a 4-byte pixel lie: the host's 8-bit pixel (alpha,
// red, green, blue) or RGBA bytes. A compile-time parameter of the span
// functions, so that their byte shifts are constants.
struct PixelBytes {
    int alpha;
    int red;
    int green;
    int blue;
};
inline constexpr PixelBytes kArgbBytes{0, 1, 2, 3};
inline constexpr PixelBytes kRgbaBytes{3, 0, 1, 2};

// Soft Light's value at each 8-bit level of a channel against the line
// colour's (blend_detail::SoftLightValue of the level read the Depth8 way):
// a layer channel takes only 256 values, and the vector kernels look them
// up instead of forming the square root estimate and polynomial pixel by
// pixel. Filled by FillSpanTables (blend_span.h) for records that blend Soft
// Light, once for many spans; no other kernel reads it.
struct SpanTables {
    double soft_light[3][256];
};

// A span composite function for one record and byte order (its composite
// class, blend operator and byte order built in): the 8-bit pixels i <
// count whose weighted coverage weighted[i] is not 0, composited from the
// layer pixels `layer` and stored to `out` as the per-pixel path stores
// them (transparent where the shaded alpha is not above 0); the others are
// left alone. layer holds SpanArraySize(count) pixels, weighted as many
// values; out may not overlap layer. It reads the record's tables as
// FillSpanTables filled them. Chosen with the instruction set in use by
// CompositeSpan8For (renderer/isa/span_functions.h).
using SpanCompositeFn = void (*)(const RenderSettings& settings, const SpanTables& tables,
                                 const uint8_t* layer, const double* weighted, int count,
                                 uint8_t* out);

}  // namespace trellisant
