/*
 * Turns the effect's parameter values and the host's render context into one filled RenderSettings
 * record. ResolveRenderSettings checks its pointers, then works out rotation and cell size, from
 * these the origin and the reciprocals, and after them the line-family scales, which read the cell
 * sizes or reciprocals already stored in the record, so that order must hold. The only state
 * shared between calls is an atomic counter that gives each successful call its own stamp.
 */
#include "renderer/shading/render_settings.h"

#include <atomic>
#include <cmath>

namespace trellisant {
namespace {

constexpr double kFixedToDouble = 1.0 / 65536.0;  // 2^-16, exact
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kMinCellSize = 0.001;
// Distance factor of a family whose level function hardly changes across
// pixels: large enough to keep that family out of every minimum.
constexpr double kNoFamily = 1e30;

// Counted in cells: the caller multiplies u by cell_u and v by cell_v before rotating.
struct AnchorOffset {
    double u;
    double v;
};

// Hex uses Triangle's pair the other way round, because the centres of the triangles are the
// corners of hexagons centred on the same lattice. An anchor other than FACE gets the second
// offset, and an unknown geometry gets no offset.
AnchorOffset AnchorOffsetFor(int32_t geometry, int32_t anchor) {
    const bool face = anchor == FACE;
    switch (geometry) {
        case SQUARE: return face ? AnchorOffset{0.5, 0.5} : AnchorOffset{0.0, 0.0};
        case DIAMOND: return face ? AnchorOffset{0.0, 0.5} : AnchorOffset{0.0, 0.0};
        case TRIANGLE: return face ? AnchorOffset{1.0, kInvSqrt3} : AnchorOffset{0.0, 0.0};
        case HEX: return face ? AnchorOffset{0.0, 0.0} : AnchorOffset{1.0, kInvSqrt3};
        default: return {0.0, 0.0};
    }
}

// Stamps handed out so far; 64 bits never wrap within a process.
std::atomic<uint64_t> g_render_stamps{0};

double ReciprocalOrNoFamily(double rate) { return rate < 1e-12 ? kNoFamily : 1.0 / rate; }

// The null check in ResolveRenderSettings covers these entries alone, so a parameter newly read
// there must be added here too.
constexpr ParamIndex kParamsRead[] = {
    GRID_GEOMETRY, GRID_CENTER, GRID_ANCHOR,  GRID_ROTATION, CELL_SIZE, CELL_SCALE_U, CELL_SCALE_V,
    LINE_WIDTH,    LINE_COLOR,  LINE_OPACITY, BLEND_MODE,    OPACITY,   ANTIALIASING, DITHER_SEED};

}  // namespace

// The level function's gradient is (a / cell_u, b / cell_v) per pixel, and the result is one over
// its length. With 40-pixel cells, a = 1 and b = 1/sqrt(3), the length is 1.1547 / 40, so one unit
// of level spans 34.64 pixels.
double LineFamilyScale(const RenderSettings& settings, double a, double b) {
    const double along_v = b / settings.cell_v;
    const double along_u = a / settings.cell_u;
    return ReciprocalOrNoFamily(std::sqrt(along_v * along_v + along_u * along_u));
}

PF_Err ResolveRenderSettings(const PF_InData* in_data, PF_ParamDef* const* params,
                             RenderSettings* settings) {
    // A refused parameter checkout leaves its entry empty; nothing is written
    // unless every value can be read.
    if (in_data == nullptr || params == nullptr || settings == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    for (const ParamIndex index : kParamsRead) {
        if (params[index] == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    }
    RenderSettings& s = *settings;

    // Horizontal downsample factor; a zero denominator counts as 1, as in the
    // pre-render.
    const A_u_long den = in_data->downsample_x.den < 1 ? 1u : in_data->downsample_x.den;
    const double f = static_cast<double>(in_data->downsample_x.num) / static_cast<double>(den);

    s.geometry = params[GRID_GEOMETRY]->u.pd.value;

    const PF_PointDef& center = params[GRID_CENTER]->u.td;
    // 16.16 fixed point: a raw 6553600 is 100 pixels, then taken relative to the output origin.
    const double cx = static_cast<double>(center.x_value) * kFixedToDouble -
                      static_cast<double>(in_data->output_origin_x);
    const double cy = static_cast<double>(center.y_value) * kFixedToDouble -
                      static_cast<double>(in_data->output_origin_y);

    const double theta =
        static_cast<double>(params[GRID_ROTATION]->u.ad.value) * kFixedToDouble * kDegreesToRadians;
    const double cos_theta = std::cos(theta);
    const double sin_theta = std::sin(theta);
    s.cos_rotation = cos_theta;
    s.sin_rotation = sin_theta;

    double base_size = f * params[CELL_SIZE]->u.fs_d.value;
    if (kMinCellSize > base_size) base_size = kMinCellSize;
    s.cell_u = base_size * params[CELL_SCALE_U]->u.fs_d.value / 100.0;
    s.cell_v = base_size * params[CELL_SCALE_V]->u.fs_d.value / 100.0;
    // Clamped again because a small percentage can bring a valid base size back under the minimum;
    // the reciprocals below need a divisor above 0.
    if (kMinCellSize > s.cell_u) s.cell_u = kMinCellSize;
    if (kMinCellSize > s.cell_v) s.cell_v = kMinCellSize;

    const AnchorOffset anchor = AnchorOffsetFor(s.geometry, params[GRID_ANCHOR]->u.pd.value);
    const double ou = anchor.u * s.cell_u;
    const double ov = anchor.v * s.cell_v;
    // Subtracting the rotated offset puts the chosen anchor, not grid point (0, 0), on the centre.
    // Square, FACE, 40-pixel cells, no rotation and centre (100, 100) give the origin (80, 80).
    s.origin_x = cx - (ou * cos_theta - ov * sin_theta);
    s.origin_y = cy - (ou * sin_theta + ov * cos_theta);

    s.inv_cell_u = 1.0 / s.cell_u;
    s.inv_cell_v = 1.0 / s.cell_v;

    switch (s.geometry) {
        case DIAMOND: {
            const double diagonal = ReciprocalOrNoFamily(
                std::sqrt(s.inv_cell_u * s.inv_cell_u + s.inv_cell_v * s.inv_cell_v));
            s.family_scale[0] = diagonal;
            s.family_scale[1] = diagonal;
            s.family_scale[2] = kNoFamily;
            break;
        }
        case HEX:
            s.family_scale[0] = LineFamilyScale(s, 1.0, 0.0);
            s.family_scale[1] = LineFamilyScale(s, 0.5, kHalfSqrt3);
            s.family_scale[2] = LineFamilyScale(s, -0.5, kHalfSqrt3);
            break;
        default:  // Triangle's families; Square measures without them
            s.family_scale[0] = LineFamilyScale(s, 1.0, -kInvSqrt3);
            s.family_scale[1] = LineFamilyScale(s, 0.0, kTwoInvSqrt3);
            s.family_scale[2] = LineFamilyScale(s, 1.0, kInvSqrt3);
            break;
    }

    s.antialias = params[ANTIALIASING]->u.bd.value != 0 ? 1 : 0;
    // Half the line on either side: width 4 at half resolution gives 4 * 0.5 * 0.5 = 1 pixel.
    s.half_width = params[LINE_WIDTH]->u.fs_d.value * 0.5 * f;

    const PF_Pixel& color = params[LINE_COLOR]->u.cd.value;  // alpha ignored
    s.line_red = static_cast<double>(color.red) / 255.0;
    s.line_green = static_cast<double>(color.green) / 255.0;
    s.line_blue = static_cast<double>(color.blue) / 255.0;

    s.line_opacity = params[LINE_OPACITY]->u.fs_d.value / 100.0;
    const BlendChoice blend = BlendChoiceFor(params[BLEND_MODE]->u.pd.value);
    s.composite_class = blend.composite_class;
    s.blend_op = blend.blend_op;
    s.opacity = params[OPACITY]->u.fs_d.value / 100.0;
    s.dither_seed = static_cast<uint32_t>(params[DITHER_SEED]->u.sd.value);
    // fetch_add returns the count before the increment, so the first stamp is 1 and 0 stays free
    // for records never filled. Relaxed order is enough: the stamps only have to differ, and no
    // other data is published through the counter.
    s.render_stamp = g_render_stamps.fetch_add(1, std::memory_order_relaxed) + 1;
    return PF_Err_NONE;
}

}  // namespace trellisant
