// Per-render settings: the effect's parameter values resolved once, before any
// pixel is touched, into the form the per-pixel code reads.
#pragma once

#include <cstdint>

#include "host_api/host_api.h"
#include "params/param_layout.h"

namespace trellisant {

// The triangular lattice of the Triangle and Hex grids, in grid coordinates:
// 1/sqrt(3), 2/sqrt(3) and sqrt(3)/2 as the doubles the arithmetic uses.
inline constexpr double kInvSqrt3 = 0.5773502691896257;
inline constexpr double kTwoInvSqrt3 = 1.1547005383792515;
inline constexpr double kHalfSqrt3 = 0.8660254037844386;

// One render's constants. Lengths are output-buffer pixels (after the
// horizontal downsample factor). Fields 21..28 belong to the smart render.
struct RenderSettings {
    int32_t geometry;
    double origin_x;
    double origin_y;
    double cos_rotation;
    double sin_rotation;
    double cell_u;
    double cell_v;
    int32_t antialias;
    double inv_cell_u;
    double inv_cell_v;
    double family_scale[3];
    double half_width;
    double line_red;
    double line_green;
    double line_blue;
    double line_opacity;
    uint32_t composite_class;
    uint32_t blend_op;
    double opacity;
    uint32_t dither_seed;
    int32_t use_input_window;
    const PF_EffectWorld* input_world;
    int32_t window_x;
    int32_t window_y;
    int32_t window_width;
    int32_t window_height;
    uint32_t tile_x;
    uint32_t tile_y;
    // Different for every record ResolveRenderSettings fills in this process
    // (0 in a record it never filled): what a thread notes between pixel
    // calls belongs to one record, even when a later record of another
    // render lands at the same address.
    uint64_t render_stamp;
};

// Fills fields 1..20 of a zero-filled record from the parameter values and
// the render context (output origin, horizontal downsample factor), and gives
// it a fresh render_stamp. params is indexed by ParamIndex; entry 0 is never
// read.
PF_Err ResolveRenderSettings(const PF_InData* in_data, PF_ParamDef* const* params,
                             RenderSettings* settings);

// Output pixels per unit of the level function a*u + b*v; 1e30 when that
// would overflow. Reads cell_u and cell_v of the record.
double LineFamilyScale(const RenderSettings& settings, double a, double b);

}  // namespace trellisant
