// Per-render settings: the effect's parameter values resolved once, before any
// pixel is touched, into the form the per-pixel code reads.
#pragma once

#include <cstdint>

#include "host_api/host_api.h"

namespace trellisant {

// Index of each parameter in the host's parameter array.
enum ParamIndex : int {
    INPUT = 0,
    GRID_GROUP_START = 1,
    GRID_GEOMETRY = 2,
    GRID_CENTER = 3,
    GRID_ANCHOR = 4,
    GRID_ROTATION = 5,
    CELL_SIZE = 6,
    CELL_SCALE_U = 7,
    CELL_SCALE_V = 8,
    GRID_GROUP_END = 9,
    STROKE_GROUP_START = 10,
    LINE_WIDTH = 11,
    LINE_COLOR = 12,
    LINE_OPACITY = 13,
    BLEND_MODE = 14,
    OPACITY = 15,
    STROKE_GROUP_END = 16,
    RENDERING_GROUP_START = 17,
    ANTIALIASING = 18,
    DITHER_SEED = 19,
    RENDERING_GROUP_END = 20,
    PARAM_COUNT = 21
};

// Values of "Grid Geometry"; anything other than 2, 3, 4 draws as Square.
enum GridGeometry : int32_t { SQUARE = 1, DIAMOND = 2, TRIANGLE = 3, HEX = 4 };

// Values of "Grid Anchor"; anything other than 2 acts as Vertex.
enum GridAnchor : int32_t { VERTEX = 1, FACE = 2 };

enum CompositeClass : uint32_t {
    COMPOSITE_NONE = 0,
    COMPOSITE_STENCIL = 1,
    COMPOSITE_BLEND = 2,
    COMPOSITE_SILHOUETTE = 3
};

enum BlendOp : uint32_t {
    BLEND_NORMAL = 0,
    BLEND_ADD = 1,
    BLEND_NEGATIVE_ADD = 2,
    BLEND_MULTIPLY = 3,
    BLEND_SCREEN = 4,
    BLEND_OVERLAY = 5,
    BLEND_HARD_LIGHT = 6,
    BLEND_LIGHTEN = 7,
    BLEND_DARKEN = 8,
    BLEND_DIFFERENCE = 9,
    BLEND_SOFT_LIGHT = 10,
    BLEND_LINEAR_LIGHT = 11,
    BLEND_HUE = 12,
    BLEND_SATURATION = 13,
    BLEND_COLOR = 14,
    BLEND_LUMINOSITY = 15,
    BLEND_DITHER = 16,
    BLEND_DITHER_ONLY = 17
};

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
};

// Fills fields 1..20 of a zero-filled record from the parameter values and
// the render context (output origin, horizontal downsample factor). params is
// indexed by ParamIndex; entry 0 is never read.
PF_Err ResolveRenderSettings(const PF_InData* in_data, PF_ParamDef* const* params,
                             RenderSettings* settings);

// Output pixels per unit of the level function a*u + b*v; 1e30 when that
// would overflow. Reads cell_u and cell_v of the record.
double LineFamilyScale(const RenderSettings& settings, double a, double b);

}  // namespace trellisant
