// Shading whole rows of pixels in the layouts hosts hand over: the module's
// own (alpha, red, green, blue at 8 bits, 16 bits of full scale 32768, and
// float) and red, green, blue, alpha at 8 bits, 16 bits of full scale 65535
// and float. Every pixel is the one the per-pixel functions give for the
// same record and position: read by its layout's scale (8-bit v / 255,
// 16-bit v / full scale, float widened), shaded, and stored transparent
// where alpha is not above 0, else clamped, times full scale, plus 0.5,
// truncated (float: narrowed, unclamped).
#pragma once

#include <cstdint>

#include "host_api/host_api.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

enum class RowLayout { kArgb8, kArgb16, kArgbFloat, kRgba8, kRgba16, kRgbaFloat };

// Bytes one pixel of the layout takes.
constexpr int64_t BytesPerPixel(RowLayout layout) {
    switch (layout) {
        case RowLayout::kArgb8:
        case RowLayout::kRgba8: return 4;
        case RowLayout::kArgb16:
        case RowLayout::kRgba16: return 8;
        default: return 16;
    }
}

// Rows y .. y + rows - 1, each of pixels x .. x + count - 1 (x, y: the
// first pixel's position in the layer, all positions within the 32-bit
// range). Row r of each buffer starts r times its row bytes after its
// first, which may be negative (bottom-up images). in and out may be the
// same memory, each row exactly over its own; 16-bit and float channels
// lie on their natural alignment in the module's layouts. A record with an
// input window takes the layer through it, as the per-pixel functions do.
void ShadeRows(const RenderSettings& settings, RowLayout layout, A_long x, A_long y, A_long rows,
               A_long count, const void* in, int64_t in_row_bytes, void* out,
               int64_t out_row_bytes);

}  // namespace trellisant
