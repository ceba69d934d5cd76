// Shading rows of the OpenFX images: four channels red, green, blue, alpha
// at 8 bits, 16 bits (full scale 65535) or float, x and y the first pixel's
// position in the layer (y down), row bytes of either sign.
#pragma once

#include <cstdint>

#include "renderer/render_settings.h"

namespace trellisant::ofx {

enum class RgbaDepth { k8, k16, kFloat };

int BytesPerPixel(RgbaDepth depth);

// Rows y .. y + rows - 1, count pixels from x each. in_row_bytes may be 0:
// every row then reads the same pixels.
void ShadeRgbaRows(const RenderSettings& settings, RgbaDepth depth, A_long x, A_long y, A_long rows,
                   A_long count, const void* in, int64_t in_row_bytes, void* out,
                   int64_t out_row_bytes);

}  // namespace trellisant::ofx
