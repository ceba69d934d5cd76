// Builds the host's parameter array for the renderer from plain values, the
// way a host delivers them at render time (16.16 fixed point for the point
// and the angle, percentages for the scales and opacities). Shared by the
// renderer tests and benchmarks.
#pragma once

#include <array>
#include <cstdint>

#include "host_api/host_api.h"
#include "host_api/param_values.h"
#include "renderer/shading/render_settings.h"

namespace trellisant::testing {

struct EffectValues {
    int32_t geometry = SQUARE;
    double center_x = 0.0;  // layer pixels
    double center_y = 0.0;
    int32_t anchor = VERTEX;
    double rotation_degrees = 0.0;
    double cell_size = 100.0;
    double cell_scale_u = 100.0;
    double cell_scale_v = 100.0;
    double line_width = 2.0;
    PF_Pixel line_color{255, 255, 255, 255};  // alpha, red, green, blue
    double line_opacity = 100.0;
    int32_t blend_mode = blend_mode::kNone;
    double opacity = 100.0;
    int32_t antialiasing = 1;
    int32_t dither_seed = 1000;
};

struct RenderContext {
    A_long output_origin_x = 0;
    A_long output_origin_y = 0;
    A_long downsample_num = 1;
    A_u_long downsample_den = 1;
};

// The parameter array of one render; entries point into defs.
struct EffectParams {
    std::array<PF_ParamDef, PARAM_COUNT> defs{};
    std::array<PF_ParamDef*, PARAM_COUNT> list{};

    explicit EffectParams(const EffectValues& values) {
        for (std::size_t i = 0; i < list.size(); ++i) list[i] = &defs[i];
        list[INPUT] = nullptr;  // the layer; never read by resolution
        defs[GRID_GEOMETRY].u.pd.value = values.geometry;
        defs[GRID_CENTER].u.td.x_value = ToFixed(values.center_x);
        defs[GRID_CENTER].u.td.y_value = ToFixed(values.center_y);
        defs[GRID_ANCHOR].u.pd.value = values.anchor;
        defs[GRID_ROTATION].u.ad.value = ToFixed(values.rotation_degrees);
        defs[CELL_SIZE].u.fs_d.value = values.cell_size;
        defs[CELL_SCALE_U].u.fs_d.value = values.cell_scale_u;
        defs[CELL_SCALE_V].u.fs_d.value = values.cell_scale_v;
        defs[LINE_WIDTH].u.fs_d.value = values.line_width;
        defs[LINE_COLOR].u.cd.value = values.line_color;
        defs[LINE_OPACITY].u.fs_d.value = values.line_opacity;
        defs[BLEND_MODE].u.pd.value = values.blend_mode;
        defs[OPACITY].u.fs_d.value = values.opacity;
        defs[ANTIALIASING].u.bd.value = values.antialiasing;
        defs[DITHER_SEED].u.sd.value = values.dither_seed;
    }
};

inline PF_InData MakeInData(const RenderContext& context) {
    PF_InData in_data{};
    in_data.output_origin_x = context.output_origin_x;
    in_data.output_origin_y = context.output_origin_y;
    in_data.downsample_x = {context.downsample_num, context.downsample_den};
    in_data.downsample_y = {1, 1};
    return in_data;
}

// A zero-filled record resolved from the values (the single-call render's
// state: no input window, tile origin 0, 0).
inline RenderSettings Resolve(const EffectValues& values, const RenderContext& context = {}) {
    EffectParams params(values);
    const PF_InData in_data = MakeInData(context);
    RenderSettings settings{};
    ResolveRenderSettings(&in_data, params.list.data(), &settings);
    return settings;
}

}  // namespace trellisant::testing
