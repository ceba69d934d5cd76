// What is known ahead about pixels along a row: a run proven to get
// coverage 0, and a span whose coverage was measured. The per-pixel
// functions note them per thread, the row functions keep them per row.
// Private to the renderer's pixel access.
#pragma once

#include <cstdint>

#include "renderer/isa/span_functions.h"
#include "renderer/shading/grid.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

// What every pixel of a run gets, settled when the run starts.
// kLayerFromInput, the common case, is the layer pixel the host passes,
// stored as it is; kTransparent is transparent black; for float layers,
// kLayerFromInputIfInRange is the layer pixel passed as it is where its
// colour channels are in range (Depth::BlendsToItselfUncovered).
// kLayerFromWindow and kLayerFromWindowIfInRange are the same for a run or
// span whose layer pixels all lie inside the input window, read from the
// row of window pixels noted with it. Those are stored inline, the others
// shaded out of line: kLayer and kLayerIfInRange read the layer through the
// window pixel by pixel.
enum class RunFill : uint8_t {
    kLayerFromInput,
    kTransparent,
    kLayerFromInputIfInRange,
    kLayerFromWindow,
    kLayerFromWindowIfInRange,
    kLayer,
    kLayerIfInRange,
    kComposite
};

// The fill of a run or span whose layer pixels all lie inside the input
// window, for the fill of its row: read from the window pixels in a row.
inline RunFill FillInsideWindow(RunFill row_fill) {
    switch (row_fill) {
        case RunFill::kLayer: return RunFill::kLayerFromWindow;
        case RunFill::kLayerIfInRange: return RunFill::kLayerFromWindowIfInRange;
        default: return row_fill;
    }
}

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
    // The run's fill, and the row's (what runs get outside the window).
    RunFill fill = RunFill::kComposite;
    RunFill row_fill = RunFill::kComposite;
    // Whether the row's grid has its lines far apart: there a pixel further
    // from the lines than its left neighbour is moving away from the
    // nearest one, and a run may start right at the stroke's edge.
    bool note_measured = false;
};

// Pixels start_x .. start_x + length - 1 of one row whose weighted coverage
// was measured ahead (MeasureSpan), and what those with coverage exactly 0
// get: the fills stored inline (StoreUncoveredInline) are settled for the
// span; any other fill means shading them in full. Sixteen pixels, so that
// more of the strokes a row crosses fit one span: measured on an AMD EPYC,
// dense grids 9-14 % faster per pixel than with 8 and the others alike; 24
// was slower again.
inline constexpr int kNotedSpan = 16;

struct MeasuredSpan {
    int64_t start_x = 0;
    uint64_t length = 0;
    // Layer pixel of column start_x, when the whole span reads the input
    // window inside its bounds; null otherwise.
    const void* window_layer = nullptr;
    // The span's fill at coverage 0, and the row's (outside the window).
    RunFill uncovered = RunFill::kComposite;
    RunFill row_uncovered = RunFill::kComposite;
    // The record blends Normal and the span's layer pixels are the ones
    // passed in or its row of window pixels: 8-bit pixels with coverage
    // take the short way through that one blend.
    bool blend_normal = false;
    double weighted[kNotedSpan] = {};
};

// What a row's spans are measured and its runs proven with, settled once
// for the row (a row function's, or the row a thread's note is on): the
// record's proof constants, and the measuring and proving functions of the
// record and the instruction set in use.
struct RowTools {
    RunProof proof;
    MeasureSpanFn measure;
    ProveRunFn prove;
};

inline RowTools RowToolsFor(const RenderSettings& settings) {
    return {MakeRunProof(settings), MeasureSpanFor(settings), ProveRunFor(settings)};
}

}  // namespace trellisant
