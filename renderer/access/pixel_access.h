// The per-pixel functions the host's iterate suites call, one per depth,
// and the row functions the frei0r filter calls.
//
// The run path, and what the host may do:
//  - refcon is the render's RenderSettings record. The functions only read
//    it; every call returns PF_Err_NONE, and a null refcon leaves the output
//    alone.
//  - A pixel's coverage depends only on its position. So each thread keeps
//    one note (thread_note.h) about one row of one record: the record's
//    address, its key (render_stamp and the depth shaded), the row, a span
//    of pixels whose coverage was measured ahead, a few at a time in vector
//    registers (renderer/isa/span_functions.h), and a run of pixels proven to get
//    coverage 0 (grid.h, UncoveredPixelsAfter). Both are about positions
//    only, never about the order of calls.
//  - The note is trusted only when the call's record address, the record's
//    key and the row all match it, and the column lies in the run or the
//    span; such a pixel is only composited (in the run: its uncovered result
//    stored). Any other call measures the span from its pixel, proves a run
//    from the span where it can, shades the pixel and replaces the note. A
//    record without a stamp (render_stamp 0) is shaded in full and leaves no
//    note.
//  - So the host may call pixels in any order, from any number of threads
//    at once with the same record, free a record and fill a new one at the
//    same address, or shade one record in two depths: every call gives the
//    same pixel as the plain rules (tests/renderer/reference_shading.h).
//  - The row functions keep their span and run per row, on the caller's
//    stack, and store runs whole.
// Proofs: tests/renderer/uncovered_run_test.cpp (proven runs really are
// uncovered; any order, two threads, a reused address, records without a
// stamp, two depths; long rows of every depth and the row functions against
// the plain rules, with every instruction set the spans can use),
// tests/renderer/isa/span_functions_test.cpp (spans against the scalar rules,
// every instruction set) and tests/renderer/pixel_access_test.cpp.
#pragma once

#include <cstdint>

#include "host_api/host_api.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

PF_Err PixelFunc8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
PF_Err PixelFunc16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
PF_Err PixelFuncFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);

// Pixels x .. x + count - 1 of row y (all within the 32-bit range), the
// same as PixelFunc8 on each; in and out point at the first of count
// pixels and may be the same buffer. Pixels that are provably uncovered are
// found faster when shaded a row at a time.
void ShadeRow8(const RenderSettings& settings, A_long x, A_long y, A_long count, const PF_Pixel* in,
               PF_Pixel* out);

// The same for pixels stored as bytes in the order red, green, blue, alpha.
void ShadeRowRgba8(const RenderSettings& settings, A_long x, A_long y, A_long count,
                   const uint8_t* in, uint8_t* out);

// ShadeRowRgba8 for rows y .. y + rows - 1 (all within the 32-bit range),
// each row_bytes after the last in both buffers. What the rows of a record
// share (its functions, Soft Light's table of levels) is settled once for
// them all, where the one-row functions settle it a row: a band of a frame
// goes in one call.
void ShadeRowsRgba8(const RenderSettings& settings, A_long x, A_long y, A_long rows, A_long count,
                    const uint8_t* in, uint8_t* out, int64_t row_bytes);

// Rows of 8-bit pixels in the host's order (rgba false) or as RGBA bytes,
// the rows of each buffer its own row bytes apart (either may be negative).
// row_functions.h has the entry for every layout.
void ShadeRows8(const RenderSettings& settings, bool rgba, A_long x, A_long y, A_long rows,
                A_long count, const void* in, int64_t in_row_bytes, void* out,
                int64_t out_row_bytes);

}  // namespace trellisant
