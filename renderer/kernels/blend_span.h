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

#include "renderer/kernels/span_signatures.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

// Whether CompositeSpan8 composites this record's pixels: no input window
// and no dither operator.
bool CompositesInSpans(const RenderSettings& settings);

// Fills the record's SpanTables (span_signatures.h): Soft Light's, for
// records that blend Soft Light; nothing for the others.
void FillSpanTables(const RenderSettings& settings, SpanTables* tables);

}  // namespace trellisant
