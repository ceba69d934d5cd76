// The per-pixel functions the host's iterate suites call, one per depth.
// refcon is the render's RenderSettings record (read only); every call
// returns PF_Err_NONE.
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
