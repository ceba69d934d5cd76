// The renderer called directly, without the host side, as the reference the
// render commands are compared with.
#pragma once

#include <vector>

#include "renderer/shading/render_settings.h"
#include "tests/host/test_host.h"

namespace trellisant::testing {

// The effect's parameter values resolved against its in_data.
RenderSettings Resolved(TestEffect& effect);

// Calls the per-pixel function of the format for every pixel of a fresh
// width x height buffer and returns its pixel bytes. With source, each pixel
// reads the source pixel at its position; without, the output pixel is
// handed over as the source, as in the smart render.
std::vector<unsigned char> RenderDirectly(const RenderSettings& settings, TestWorld* source,
                                          A_long width, A_long height, PF_PixelFormat format);

}  // namespace trellisant::testing
