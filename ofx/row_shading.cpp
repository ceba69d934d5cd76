#include "ofx/row_shading.h"

#include <cstring>

#include "renderer/composite.h"
#include "renderer/pixel_access.h"

namespace trellisant::ofx {
namespace {

// 16-bit channels at full scale 65535: read as v / 65535, written clamped
// to 0..1, times 65535, plus 0.5, truncated; a pixel whose alpha is not
// above 0 is stored transparent black, as in every depth of the module.
double Unit16(uint16_t v) { return v / 65535.0; }
uint16_t Level16(double v) {
    const double clamped = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;  // NaN gives 0
    return static_cast<uint16_t>(clamped * 65535.0 + 0.5);
}

void ShadeRow16(const RenderSettings& settings, A_long x, A_long y, A_long count,
                const uint16_t* in, uint16_t* out) {
    for (A_long i = 0; i < count; ++i, in += 4, out += 4) {
        const WorkPixel p = ShadePixel(Unit16(in[0]), Unit16(in[1]), Unit16(in[2]), Unit16(in[3]),
                                       x + i, y, settings);
        if (!(p.alpha > 0.0)) {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
        }
        out[0] = Level16(p.red);
        out[1] = Level16(p.green);
        out[2] = Level16(p.blue);
        out[3] = Level16(p.alpha);
    }
}

void ShadeRowFloat(const RenderSettings& settings, A_long x, A_long y, A_long count,
                   const float* in, float* out) {
    void* refcon = const_cast<RenderSettings*>(&settings);  // read only
    for (A_long i = 0; i < count; ++i, in += 4, out += 4) {
        PF_PixelFloat layer{in[3], in[0], in[1], in[2]};
        PF_PixelFloat result{};
        PixelFuncFloat(refcon, x + i, y, &layer, &result);
        out[0] = result.red;
        out[1] = result.green;
        out[2] = result.blue;
        out[3] = result.alpha;
    }
}

}  // namespace

int BytesPerPixel(RgbaDepth depth) {
    switch (depth) {
        case RgbaDepth::k8: return 4;
        case RgbaDepth::k16: return 8;
        default: return 16;
    }
}

void ShadeRgbaRows(const RenderSettings& settings, RgbaDepth depth, A_long x, A_long y, A_long rows,
                   A_long count, const void* in, int64_t in_row_bytes, void* out,
                   int64_t out_row_bytes) {
    // Each row's address from the first: stepping past the last row of a
    // bottom-up image would leave the buffer.
    const auto* in_first = static_cast<const unsigned char*>(in);
    auto* out_first = static_cast<unsigned char*>(out);
    for (A_long r = 0; r < rows; ++r) {
        const unsigned char* in_row = in_first + r * in_row_bytes;
        unsigned char* out_row = out_first + r * out_row_bytes;
        switch (depth) {
            case RgbaDepth::k8: ShadeRowRgba8(settings, x, y + r, count, in_row, out_row); break;
            case RgbaDepth::k16:
                ShadeRow16(settings, x, y + r, count, reinterpret_cast<const uint16_t*>(in_row),
                           reinterpret_cast<uint16_t*>(out_row));
                break;
            case RgbaDepth::kFloat:
                ShadeRowFloat(settings, x, y + r, count, reinterpret_cast<const float*>(in_row),
                              reinterpret_cast<float*>(out_row));
                break;
        }
    }
}

}  // namespace trellisant::ofx
