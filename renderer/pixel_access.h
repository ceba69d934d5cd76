// The per-pixel functions the host's iterate suites call, one per depth,
// and the row functions the frei0r filter calls.
//
// The run path, and what the host may do:
//  - refcon is the render's RenderSettings record. The functions only read
//    it; every call returns PF_Err_NONE, and a null refcon leaves the output
//    alone.
//  - Each thread keeps one note (thread_note.h): a record's address and
//    render_stamp, a row, and a run of that row's pixels proven to get
//    coverage 0 (grid.h, UncoveredPixelsAfter). The proof is about
//    positions only, never about the order of calls.
//  - A run is trusted only when the call's record address, the record's
//    stamp and the row all match the note, and the column lies in the run;
//    such a pixel only stores its uncovered result. Any other call measures
//    its pixel in full, shades it, and replaces the note (with a new run
//    where one can be proven). A record without a stamp (render_stamp 0) is
//    shaded in full and leaves no note.
//  - So the host may call pixels in any order, from any number of threads
//    at once with the same record, and free a record and fill a new one at
//    the same address: every call gives the same pixel as the plain rules
//    (tests/renderer/reference_shading.h) would.
//  - The row functions keep their run per row, on the caller's stack.
// Proofs: tests/renderer/uncovered_run_test.cpp (proven runs really are
// uncovered; any order, two threads, a reused address, records without a
// stamp; long rows of every depth against the plain rules; the row
// functions) and tests/renderer/pixel_access_test.cpp.
#pragma once

#include <cstdint>

#include "host_api/host_api.h"
#include "renderer/render_settings.h"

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

}  // namespace trellisant
