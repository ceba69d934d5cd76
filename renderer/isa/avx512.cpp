// The eight-lane measuring, built for AVX-512 as a whole file
// (CMakeLists.txt); it only runs where the processor has that
// (SpanIsaAvailable).
#include "renderer/isa/isa_builds.h"
#include "renderer/kernels/measure_lanes.h"

#if defined(TRELLISANT_SPAN_VECTORS)

#if !defined(__AVX512F__) || !defined(__AVX512DQ__)
#error "avx512.cpp is built for AVX-512 F and DQ"
#endif

namespace trellisant::isa_avx512 {

MeasureSpanFn ChooseMeasure(const RenderSettings& settings) {
    return ChooseMeasureLanes<MeasureKernels<lanes::Double8>>(settings);
}

}  // namespace trellisant::isa_avx512

#endif
