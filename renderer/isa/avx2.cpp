// The span functions with four doubles a register, built for AVX2 as a
// whole file (CMakeLists.txt): its kernels take the one-instruction forms
// of lanes.h. They only run where the processor has AVX2
// (SpanIsaAvailable).
#include "renderer/isa/isa_builds.h"
#include "renderer/kernels/composite_span.h"
#include "renderer/kernels/layer_pixels.h"
#include "renderer/kernels/measure_lanes.h"
#include "renderer/kernels/prove_lanes.h"

#if defined(TRELLISANT_SPAN_VECTORS)

#if !defined(__AVX2__)
#error "avx2.cpp is built for AVX2"
#endif

namespace trellisant::isa_avx2 {

MeasureSpanFn ChooseMeasure(const RenderSettings& settings) {
    return ChooseMeasureLanes<MeasureKernels<lanes::Double4>>(settings);
}

ProveRunFn ChooseProve(const RenderSettings& settings) { return ChooseProveLanes(settings); }

SpanCompositeFn ChooseComposite(const RenderSettings& settings, PixelBytes bytes) {
    return ChooseFrom<LaneKernels<lanes::Double4>>(settings, bytes);
}

void StoreLayerPixels(const uint8_t* in, uint8_t* out, int64_t count, int alpha_byte) {
    StoreLayerPixelLanes<32>(in, out, count, alpha_byte);
}

}  // namespace trellisant::isa_avx2

#endif
