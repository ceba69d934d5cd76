// The eight-lane measuring, in a file of its own: the build compiles it for
// AVX-512 (CMakeLists.txt), and its functions only run where the processor
// has that (SpanIsaAvailable). Everything else it instantiates is either
// eight lanes wide, which only this file uses, or has internal linkage
// (measure_lanes.h), so no code built for AVX-512 stands in for another
// file's.
#include "renderer/kernels/measure_lanes.h"

#if defined(TRELLISANT_SPAN_VECTORS)

namespace trellisant {
namespace {

struct Avx512Measure {
    template <int32_t kGeometry, bool kAntialias>
    static void Run(const RenderSettings& settings, A_long x, A_long y, int count, double* distance,
                    double* weighted) {
        MeasureLanes<Double8, kGeometry, kAntialias>(settings, x, y, count, distance, weighted);
    }
};

}  // namespace

MeasureSpanFn ChooseMeasureLanesAvx512(const RenderSettings& settings) {
    return ChooseMeasureLanes<Avx512Measure>(settings);
}

}  // namespace trellisant

#endif
