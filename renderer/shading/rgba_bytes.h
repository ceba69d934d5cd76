// Pixels stored as bytes in the order red, green, blue, alpha (frei0r's
// RGBA8888) against the host's 8-bit pixel (alpha, red, green, blue).
#pragma once

#include <cstdint>

#include "host_api/host_api.h"
#include "renderer/shading/pixel_math.h"

namespace trellisant {

TRELLISANT_PIXEL_INLINE PF_Pixel PixelFromRgba(const uint8_t* rgba) {
    return {rgba[3], rgba[0], rgba[1], rgba[2]};
}

TRELLISANT_PIXEL_INLINE void StoreRgba(const PF_Pixel& pixel, uint8_t* rgba) {
    rgba[0] = pixel.red;
    rgba[1] = pixel.green;
    rgba[2] = pixel.blue;
    rgba[3] = pixel.alpha;
}

}  // namespace trellisant
