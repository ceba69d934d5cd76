// Per-pixel functions that do nothing, compiled apart from the benchmark
// loop so that the call cannot be inlined: the cost floor of iterating a
// buffer the way a host iterator does.
#pragma once

#include "host_api/host_api.h"

namespace trellisant::bench {

PF_Err EmptyPixelFunc8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
PF_Err EmptyPixelFunc16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
PF_Err EmptyPixelFuncFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);

}  // namespace trellisant::bench
