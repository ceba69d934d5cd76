// What each instruction set's file builds, for the table in
// span_functions.cpp. Each file is compiled whole for its instruction set
// (CMakeLists.txt) and only runs where the processor has it; the kernels it
// instantiates have internal linkage (renderer/kernels/), so no code built
// for one instruction set stands in for another file's. Only for x86-64
// builds with vector lanes (TRELLISANT_SPAN_VECTORS).
#pragma once

#include <cstdint>

#include "renderer/kernels/blend_span.h"
#include "renderer/kernels/span_signatures.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

// sse2.cpp: two doubles a register, every x86-64 processor.
namespace isa_sse2 {
MeasureSpanFn ChooseMeasure(const RenderSettings& settings);
SpanCompositeFn ChooseComposite(const RenderSettings& settings, PixelBytes bytes);
void StoreLayerPixels(const uint8_t* in, uint8_t* out, int64_t count, int alpha_byte);
}  // namespace isa_sse2

// avx2.cpp: four doubles a register.
namespace isa_avx2 {
MeasureSpanFn ChooseMeasure(const RenderSettings& settings);
ProveRunFn ChooseProve(const RenderSettings& settings);
SpanCompositeFn ChooseComposite(const RenderSettings& settings, PixelBytes bytes);
void StoreLayerPixels(const uint8_t* in, uint8_t* out, int64_t count, int alpha_byte);
}  // namespace isa_avx2

// avx512.cpp: eight doubles a register, measuring only.
namespace isa_avx512 {
MeasureSpanFn ChooseMeasure(const RenderSettings& settings);
}  // namespace isa_avx512

}  // namespace trellisant
