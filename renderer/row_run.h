// A run of pixels along a row that are proven to get coverage 0: what the
// per-pixel functions note per thread and the row functions keep per row.
// Private to the renderer's pixel access.
#pragma once

#include <cstdint>

namespace trellisant {

// What every pixel of a run gets, settled when the run starts.
// kLayerFromInput, the common case, is the layer pixel the host passes,
// stored as it is; the others are shaded out of line.
enum class RunFill : uint8_t { kLayerFromInput, kTransparent, kLayer, kLayerIfInRange, kComposite };

// Pixels start_x .. start_x + length - 1 of one row are proven to get
// coverage 0 (UncoveredPixelsAfter) with one record; the holder keeps the
// row and the record with the run. The proof is about positions, so those
// pixels may be visited in any order. Where their layer pixels lie, when
// they come from the input window, is settled with the run too.
struct UncoveredRun {
    int64_t start_x = 0;
    uint64_t length = 0;
    // Layer pixel of column start_x, when the whole run reads the input
    // window inside its bounds; null otherwise (LayerPixel per pixel).
    const void* window_layer = nullptr;
    RunFill fill = RunFill::kComposite;
    // On grids whose lines lie far apart, the last pixel measured in full
    // along the row and its distance: a pixel further from the lines than
    // its left neighbour is moving away from the nearest one, and a run may
    // start right at the stroke's edge.
    bool note_measured = false;
    int64_t measured_x = kNoPixelMeasured;
    double measured_w = 0.0;
    static constexpr int64_t kNoPixelMeasured = int64_t{1} << 40;
};

}  // namespace trellisant
