// What the span composite kernels share whatever the instruction set: which
// records they take, and Soft Light's tables.
#include "renderer/kernels/blend_span.h"

#include "renderer/kernels/composite_span.h"
#include "renderer/shading/blend.h"
#include "renderer/shading/pixel_traits.h"

namespace trellisant {

bool CompositesInSpans(const RenderSettings& settings) {
    if (settings.use_input_window != 0) return false;
    // Any class but these three blends, as in KindOf's default case; the three ignore blend_op, so
    // a dither operator left in such a record does not rule it out.
    const bool blends = settings.composite_class != COMPOSITE_NONE &&
                        settings.composite_class != COMPOSITE_STENCIL &&
                        settings.composite_class != COMPOSITE_SILHOUETTE;
    return !(blends &&
             (settings.blend_op == BLEND_DITHER || settings.blend_op == BLEND_DITHER_ONLY));
}

void FillSpanTables(const RenderSettings& settings, SpanTables* tables) {
    // For other kinds the tables stay unwritten; only the Soft Light lane kernel reads them.
    if (KindOf(settings) != BLEND_SOFT_LIGHT) return;
    const double line[3] = {settings.line_red, settings.line_green, settings.line_blue};
    // Red, green, blue, whatever the pixel's byte order: SoftLightFromTables picks the table by
    // channel.
    for (int channel = 0; channel < 3; ++channel) {
        for (int level = 0; level < 256; ++level) {
            // Coverage is left out, since it varies by pixel; SoftLightFromTables weights the
            // entry by it afterwards.
            tables->soft_light[channel][level] = blend_detail::SoftLightValue(
                Depth8::Read(static_cast<A_u_char>(level)), line[channel]);
        }
    }
}

}  // namespace trellisant
