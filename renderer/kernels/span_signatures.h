// The signatures of the span functions chosen once for a record (a row, or
// a thread's note): what span_functions.h hands out, and what the files that
// build them for each instruction set return. Below both, so that neither
// has to include the other.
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

}  // namespace trellisant
