/*
 * Resolves an effect's parameters into render settings and runs the renderer's per-pixel functions
 * over a whole buffer, one pixel after another on the calling thread, to give an image to compare
 * with.
 */
#include "tests/host/direct_render.h"

#include <gtest/gtest.h>

#include "renderer/access/pixel_access.h"

namespace trellisant::testing {

RenderSettings Resolved(TestEffect& effect) {
    RenderSettings settings{};
    EXPECT_EQ(ResolveRenderSettings(&effect.in_data, effect.params.data(), &settings), PF_Err_NONE);
    return settings;
}

std::vector<unsigned char> RenderDirectly(const RenderSettings& settings, TestWorld* source,
                                          A_long width, A_long height, PF_PixelFormat format) {
    TestWorld out(width, height, format);
    auto* refcon = const_cast<RenderSettings*>(&settings);
    // Without a source, in and out are the same world, so each call gets one address as both input
    // and output pixel.
    TestWorld& in = source != nullptr ? *source : out;
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            switch (format) {
                case PF_PixelFormat_ARGB128:
                    PixelFuncFloat(refcon, x, y, &in.At<PF_PixelFloat>(x, y),
                                   &out.At<PF_PixelFloat>(x, y));
                    break;
                case PF_PixelFormat_ARGB64:
                    PixelFunc16(refcon, x, y, &in.At<PF_Pixel16>(x, y), &out.At<PF_Pixel16>(x, y));
                    break;
                // Formats other than the two above are handled as 8-bit pixels.
                default:
                    PixelFunc8(refcon, x, y, &in.At<PF_Pixel>(x, y), &out.At<PF_Pixel>(x, y));
                    break;
            }
        }
    }
    return out.PixelBytes();
}

}  // namespace trellisant::testing
