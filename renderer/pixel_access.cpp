#include "renderer/pixel_access.h"

#include <cstdint>

#include "renderer/composite.h"
#include "renderer/pixel_traits.h"
#include "renderer/render_settings.h"

namespace trellisant {
namespace {

// The layer pixel under output pixel (x, y) when the layer comes from the
// smart render's checked-out buffer; transparent black outside the window.
// Positions are formed in 64 bits: x - window_x may not fit 32.
template <typename Pixel>
Pixel LayerPixelThroughWindow(const RenderSettings& settings, A_long x, A_long y) {
    const int64_t column = int64_t{x} - settings.window_x;
    const int64_t row = int64_t{y} - settings.window_y;
    const PF_EffectWorld* world = settings.input_world;
    if (column < 0 || column >= settings.window_width || row < 0 || row >= settings.window_height ||
        world == nullptr || world->data == nullptr) {
        return Pixel{};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(world->data);
    const int64_t offset = row * world->rowbytes + column * static_cast<int64_t>(sizeof(Pixel));
    return *reinterpret_cast<const Pixel*>(bytes + offset);
}

template <typename Depth>
inline PF_Err ShadeOutputPixel(void* refcon, A_long x, A_long y, const typename Depth::Pixel* in,
                               typename Depth::Pixel* out) {
    using Pixel = typename Depth::Pixel;
    if (refcon == nullptr) return PF_Err_NONE;
    const RenderSettings& settings = *static_cast<const RenderSettings*>(refcon);
    const Pixel layer =
        settings.use_input_window != 0 ? LayerPixelThroughWindow<Pixel>(settings, x, y) : *in;
    const double c = StrokeCoverage(settings, x, y);
    if (c == 0.0) {
        // Most pixels lie away from the lines; where the result is known to
        // be transparent or the layer itself, skip compositing. The stored
        // pixel is the same as through the full path.
        const UncoveredResult uncovered = UncoveredPixel(settings);
        if (uncovered == UncoveredResult::kTransparent) {
            *out = Pixel{};
            return PF_Err_NONE;
        }
        if (uncovered == UncoveredResult::kLayer || Depth::kChannelsNonNegativeFinite) {
            Depth::StoreLayer(layer, out);
            return PF_Err_NONE;
        }
    }
    const WorkPixel shaded =
        CompositePixel(Depth::Read(layer.red), Depth::Read(layer.green), Depth::Read(layer.blue),
                       Depth::Read(layer.alpha), c, x, y, settings);
    if (!(shaded.alpha > 0.0)) {
        *out = Pixel{};
        return PF_Err_NONE;
    }
    Depth::Store(shaded, out);
    return PF_Err_NONE;
}

}  // namespace

PF_Err PixelFunc8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out) {
    return ShadeOutputPixel<Depth8>(refcon, x, y, in, out);
}

PF_Err PixelFunc16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out) {
    return ShadeOutputPixel<Depth16>(refcon, x, y, in, out);
}

PF_Err PixelFuncFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out) {
    return ShadeOutputPixel<DepthFloat>(refcon, x, y, in, out);
}

}  // namespace trellisant
