// Render records drawn at random for the renderer's tests.
#pragma once

#include <cstdint>
#include <random>

#include "host_api/host_api.h"
#include "renderer/shading/render_settings.h"
#include "tests/renderer/effect_params.h"

namespace trellisant::testing {

// Settings drawn at random: every geometry, any rotation, unequal cell
// scales, fractional centres, thin and wide lines, antialiasing on and off,
// horizontal downsampling and output origins.
// A blend_mode other than 0 is used instead of the random one (drawn all the
// same, so that the other values stay those of the same seed).
inline RenderSettings RandomSettings(std::mt19937& rng, int32_t geometry, int32_t blend_mode = 0) {
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(rng);
    };
    EffectValues values;
    values.geometry = geometry;
    values.anchor = 1 + static_cast<int32_t>(rng() % 2);
    values.center_x = uniform(-300, 300);
    values.center_y = uniform(-300, 300);
    values.rotation_degrees =
        rng() % 4 == 0 ? 90.0 * static_cast<double>(rng() % 4) : uniform(-360, 360);
    values.cell_size = uniform(4, 160);
    values.cell_scale_u = uniform(30, 300);
    values.cell_scale_v = rng() % 3 == 0 ? values.cell_scale_u : uniform(30, 300);
    values.line_width = rng() % 5 == 0 ? uniform(0, 0.3) : uniform(0.5, 9);
    values.line_color = {255, static_cast<A_u_char>(rng()), static_cast<A_u_char>(rng()),
                         static_cast<A_u_char>(rng())};
    values.line_opacity = rng() % 6 == 0 ? 0.0 : uniform(10, 100);
    values.blend_mode = 1 + static_cast<int32_t>(rng() % kBlendModeCount);
    if (blend_mode != 0) values.blend_mode = blend_mode;
    values.opacity = uniform(20, 100);
    values.antialiasing = static_cast<int32_t>(rng() % 2);
    RenderContext context;
    context.output_origin_x = static_cast<A_long>(rng() % 200) - 100;
    context.output_origin_y = static_cast<A_long>(rng() % 200) - 100;
    context.downsample_num = 1;
    context.downsample_den = static_cast<A_u_long>(1 + rng() % 3);
    RenderSettings s = Resolve(values, context);
    s.tile_x = static_cast<uint32_t>(rng());
    s.tile_y = static_cast<uint32_t>(rng());
    return s;
}

}  // namespace trellisant::testing
