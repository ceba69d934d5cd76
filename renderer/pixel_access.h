// The per-pixel functions the host's iterate suites call, one per depth.
// refcon is the render's RenderSettings record (read only); every call
// returns PF_Err_NONE.
#pragma once

#include "host_api/host_api.h"

namespace trellisant {

PF_Err PixelFunc8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
PF_Err PixelFunc16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
PF_Err PixelFuncFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);

}  // namespace trellisant
