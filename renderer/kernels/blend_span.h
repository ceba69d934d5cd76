// Compositing a span of 8-bit pixels whose coverage was measured ahead
// (renderer/isa/span_functions.h), a few pixels at a time in vector registers: every
// composite class and blend operator but the dither ones, whose threshold
// depends on the position (they stay on the per-pixel path).
//
// Every stored byte is what the per-pixel path stores for that pixel: each
// lane does the operations of blend.h, blend.cpp, composite.h and
// pixel_traits.h in the same order (the renderer is built without fused
// multiply-adds); branches become selections between both sides, computed
// in full (IEEE arithmetic: an unselected division by zero is harmless).
// Proved by tests/renderer/blend_span_test.cpp on every instruction set the
// machine has.
#pragma once

#include <cstdint>

#include "renderer/shading/render_settings.h"

namespace trellisant {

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

// Whether CompositeSpan8 composites this record's pixels: no input window
// and no dither operator.
bool CompositesInSpans(const RenderSettings& settings);

// Soft Light's value at each 8-bit level of a channel against the line
// colour's (blend_detail::SoftLightValue of the level read the Depth8 way):
// a layer channel takes only 256 values, and the vector kernels look them
// up instead of forming the square root estimate and polynomial pixel by
// pixel. Filled by FillSpanTables for records that blend Soft Light, once
// for many spans; no other kernel reads it.
struct SpanTables {
    double soft_light[3][256];
};

void FillSpanTables(const RenderSettings& settings, SpanTables* tables);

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
