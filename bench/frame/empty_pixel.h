// A per-pixel function that does nothing: the floor of the host's iteration.
#pragma once

#include "host_api/host_api.h"

PF_Err EmptyPixelFunc(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
