// The span functions with two doubles a register (SSE2, every x86-64
// processor), built with the baseline flags.
#include "renderer/isa/isa_builds.h"
#include "renderer/kernels/composite_span.h"
#include "renderer/kernels/layer_pixels.h"
#include "renderer/kernels/measure_lanes.h"

#if defined(TRELLISANT_SPAN_VECTORS)

namespace trellisant::isa_sse2 {

MeasureSpanFn ChooseMeasure(const RenderSettings& settings) {
    return ChooseMeasureLanes<MeasureKernels<lanes::Double2>>(settings);
}

SpanCompositeFn ChooseComposite(const RenderSettings& settings, PixelBytes bytes) {
    return ChooseFrom<LaneKernels<lanes::Double2>>(settings, bytes);
}

void StoreLayerPixels(const uint8_t* in, uint8_t* out, int64_t count, int alpha_byte) {
    StoreLayerPixelLanes<16>(in, out, count, alpha_byte);
}

}  // namespace trellisant::isa_sse2

#endif
