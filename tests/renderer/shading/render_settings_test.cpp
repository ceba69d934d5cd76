/*
 * Checks how host parameters and the render context become the RenderSettings that shading reads:
 * cell sizes and reciprocals, the grid origin, line family scales, blend mapping and plain
 * scalars. Most tests go through the Resolve helper, while those that need the error code, an
 * edited PF_InData or missing entries call ResolveRenderSettings themselves with an EffectParams
 * list. Lengths are scaled by the downsample ratio before anything is derived from them, whereas
 * the centre is taken as given. Resolution either fills its fields and returns PF_Err_NONE or
 * reports a bad parameter and leaves the output alone.
 */
#include "renderer/shading/render_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/renderer/effect_params.h"

namespace trellisant {
namespace {

using testing::EffectParams;
using testing::EffectValues;
using testing::MakeInData;
using testing::RenderContext;
using testing::Resolve;

TEST(ResolveRenderSettings, WorkedExample) {
    EffectValues values;
    values.geometry = HEX;
    values.anchor = VERTEX;
    values.center_x = 960;
    values.center_y = 540;
    values.rotation_degrees = 90;
    values.cell_size = 100;
    values.cell_scale_u = 100;
    values.cell_scale_v = 50;
    values.line_width = 4;
    values.line_color = {255, 255, 128, 0};
    values.line_opacity = 50;
    values.blend_mode = blend_mode::kScreen;
    values.opacity = 80;
    values.antialiasing = 1;
    values.dither_seed = 1000;
    EffectParams params(values);
    // Output origin (0, 0) and downsample ratio 1/2: the cell becomes 100 * 0.5 = 50 by 50 * 0.5 =
    // 25, and line width 4 becomes half width 1.
    const PF_InData in_data = MakeInData({0, 0, 1, 2});
    // Zeroed first so that the checks at the end can show which fields resolution leaves alone.
    RenderSettings s{};
    ASSERT_EQ(ResolveRenderSettings(&in_data, params.list.data(), &s), PF_Err_NONE);

    EXPECT_EQ(s.geometry, HEX);
    EXPECT_EQ(s.cell_u, 50.0);
    EXPECT_EQ(s.cell_v, 25.0);
    // Not exactly zero, because pi / 2 is rounded before the cosine is taken.
    EXPECT_EQ(s.cos_rotation, 6.123233995736766e-17);
    EXPECT_EQ(s.sin_rotation, 1.0);
    // The hexagon's vertex offset is one cell in u and 1/sqrt(3) cell in v, here (50, 14.434). A
    // quarter turn makes it (-14.434, 50), and subtracting that from (960, 540) gives (974.434,
    // 490). The centre itself is not halved by the downsample ratio.
    EXPECT_DOUBLE_EQ(s.origin_x, 974.4337567297406);
    EXPECT_DOUBLE_EQ(s.origin_y, 490.0);
    EXPECT_EQ(s.inv_cell_u, 0.02);
    EXPECT_EQ(s.inv_cell_v, 0.04);
    EXPECT_DOUBLE_EQ(s.family_scale[0], 50.0);
    // A family whose phase grows by (a, b) per cell has scale 1 / sqrt((a / cell_u)^2 + (b /
    // cell_v)^2) pixels. With (0.5, 0.866) and cells of 50 by 25 that is 1 / sqrt(0.0001 + 0.0012)
    // = 27.735.
    EXPECT_DOUBLE_EQ(s.family_scale[1], 27.735009811261452);
    EXPECT_DOUBLE_EQ(s.family_scale[2], 27.735009811261452);
    EXPECT_EQ(s.antialias, 1);
    EXPECT_EQ(s.half_width, 1.0);
    EXPECT_EQ(s.line_red, 1.0);
    // The colour is listed alpha first, so green is the 128: 128 / 255 = 0.50196.
    EXPECT_EQ(s.line_green, 0.5019607843137255);
    EXPECT_EQ(s.line_blue, 0.0);
    EXPECT_EQ(s.line_opacity, 0.5);
    EXPECT_EQ(s.composite_class, COMPOSITE_BLEND);
    EXPECT_EQ(s.blend_op, BLEND_SCREEN);
    EXPECT_EQ(s.opacity, 0.8);
    EXPECT_EQ(s.dither_seed, 1000u);
    // Fields of the smart render stay as the caller zeroed them.
    EXPECT_EQ(s.use_input_window, 0);
    EXPECT_EQ(s.input_world, nullptr);
    EXPECT_EQ(s.tile_x, 0u);
}

// Cell sizes: the 0.001 floor acts on the base size and again on each axis.
TEST(ResolveRenderSettings, CellSizeFloors) {
    // The floor keeps both reciprocals finite, at most about 1000. With cell size 1 and ratio
    // 1/2000 the base is 0.0005 and is raised to 0.001; a zero U scale is caught on its own axis
    // while V stays at 100.
    struct Case {
        double cell_size, scale_u, scale_v;
        RenderContext context;
        double cell_u, cell_v;
    };
    const Case cases[] = {
        {0.0, 100, 100, {}, 0.001, 0.001},
        {1.0, 100, 100, {0, 0, 1, 2000}, 0.001, 0.001},  // downsampled below the floor
        {100.0, 0, 100, {}, 0.001, 100.0},
        {0.0005, 50, 100, {}, 0.001, 0.001},  // 0.001 -> 0.0005 -> 0.001
        {100.0, 100, 100, {0, 0, 1, 2}, 50.0, 50.0},
        {100.0, 250, 40, {}, 250.0, 40.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell_size);
        EffectValues values;
        values.cell_size = c.cell_size;
        values.cell_scale_u = c.scale_u;
        values.cell_scale_v = c.scale_v;
        const RenderSettings s = Resolve(values, c.context);
        EXPECT_EQ(s.cell_u, c.cell_u);
        EXPECT_EQ(s.cell_v, c.cell_v);
        // Compared exactly, so the reciprocal has to be a single division of the floored cell
        // size, not a product of separately rounded factors.
        EXPECT_EQ(s.inv_cell_u, 1.0 / c.cell_u);
        EXPECT_EQ(s.inv_cell_v, 1.0 / c.cell_v);
    }
    EffectValues zero;
    zero.cell_size = 0;
    EXPECT_DOUBLE_EQ(Resolve(zero).inv_cell_u, 1000.0);
}

TEST(ResolveRenderSettings, OnlyTheHorizontalDownsampleScalesLengths) {
    EffectValues values;
    values.line_width = 2;
    PF_InData in_data = MakeInData({0, 0, 1, 2});
    // Horizontal ratio 1/2 against vertical 1/1. Cell V still halves to 50, and width 2 becomes
    // half width 0.5, so the vertical ratio plays no part in lengths.
    in_data.downsample_y = {1, 1};
    EffectParams params(values);
    RenderSettings s{};
    ResolveRenderSettings(&in_data, params.list.data(), &s);
    EXPECT_EQ(s.cell_u, 50.0);
    EXPECT_EQ(s.cell_v, 50.0);
    EXPECT_EQ(s.half_width, 0.5);
}

// A zero denominator counts as 1, the way the pre-render takes it.
TEST(ResolveRenderSettings, ZeroDownsampleDenominatorActsAsOne) {
    EffectValues values;
    values.line_width = 3;
    values.center_x = 10;
    RenderSettings with_zero = Resolve(values, {0, 0, 1, 0});
    RenderSettings with_one = Resolve(values, {0, 0, 1, 1});
    // The stamp differs between these two resolutions even with equal parameters, so it is checked
    // and then cleared before the byte comparison.
    EXPECT_NE(with_zero.render_stamp, with_one.render_stamp);
    with_zero.render_stamp = with_one.render_stamp = 0;
    // Compares the whole structure, padding included, so a new field is covered at once; one that
    // changes with each resolution must be cleared like the stamp.
    EXPECT_EQ(std::memcmp(&with_zero, &with_one, sizeof(RenderSettings)), 0);
    EXPECT_EQ(with_zero.cell_u, 100.0);
    EXPECT_EQ(with_zero.half_width, 1.5);
}

// The origin is the centre, less the output origin, less the rotated anchor offset. For the square
// face with cell 20 the offset is (10, 10), so 100.25 - 10 - 10 = 80.25 and 40 - 10 = 30.
TEST(ResolveRenderSettings, OriginFromCentreAnchorAndRotation) {
    struct Case {
        int32_t geometry, anchor;
        double center_x, center_y, rotation, cell_size;
        A_long output_origin_x;
        double origin_x, origin_y;
    };
    // Equals 1 / sqrt(3), the v offset in cells shared by the hexagon's vertex and the triangle's
    // face. The opposite anchors, hexagon face and triangle vertex, sit on the lattice origin and
    // need no offset.
    const double third = 0.5773502691896257;
    const Case cases[] = {
        {SQUARE, VERTEX, 100.25, 40, 0, 100, 10, 90.25, 40},
        {SQUARE, FACE, 100.25, 40, 0, 20, 10, 80.25, 30},
        {SQUARE, FACE, 100, 40, 90, 20, 0, 110, 30},  // offset (10, 10) turned by 90 degrees
        {HEX, FACE, 100, 40, 0, 20, 0, 100, 40},
        {TRIANGLE, VERTEX, 100, 40, 0, 20, 0, 100, 40},
        {HEX, VERTEX, 100, 40, 0, 20, 0, 80, 40 - 20 * third},
        {TRIANGLE, FACE, 100, 40, 0, 20, 0, 80, 40 - 20 * third},
        {DIAMOND, FACE, 100, 40, 0, 20, 0, 100, 30},
        {0, FACE, 100, 40, 0, 20, 0, 100, 40},  // out-of-range geometry: no offset
        {7, VERTEX, 100, 40, 0, 20, 0, 100, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.geometry) + "/" + std::to_string(c.anchor));
        EffectValues values;
        values.geometry = c.geometry;
        values.anchor = c.anchor;
        values.center_x = c.center_x;
        values.center_y = c.center_y;
        values.rotation_degrees = c.rotation;
        values.cell_size = c.cell_size;
        const RenderSettings s = Resolve(values, {c.output_origin_x, 0, 1, 1});
        // A tolerance is needed because the cosine of 90 degrees leaves a residue of about 6e-17
        // in the turned offset.
        EXPECT_NEAR(s.origin_x, c.origin_x, 1e-12);
        EXPECT_NEAR(s.origin_y, c.origin_y, 1e-12);
    }
}

// Scales turn a distance in grid phase into pixels. The diamond has two families, each with phase
// (1, 1) up to sign, giving 100 / sqrt(2) = 70.71; its unused third slot holds 1e30 so that it
// cannot win a minimum. Square and unknown geometries get the triangle's values.
TEST(ResolveRenderSettings, FamilyScales) {
    struct Case {
        int32_t geometry;
        double scale_v;
        double f0, f1, f2;
    };
    const Case cases[] = {
        {DIAMOND, 100, 70.71067811865476, 70.71067811865476, 1e30},
        {HEX, 100, 100, 100, 100},
        {TRIANGLE, 100, 86.60254037844386, 86.60254037844386, 86.60254037844386},
        {SQUARE, 100, 86.60254037844386, 86.60254037844386, 86.60254037844386},
        {9, 100, 86.60254037844386, 86.60254037844386, 86.60254037844386},
        {TRIANGLE, 50, 65.4653671, 43.3012702, 65.4653671},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        EffectValues values;
        values.geometry = c.geometry;
        values.cell_scale_v = c.scale_v;
        const RenderSettings s = Resolve(values);
        EXPECT_NEAR(s.family_scale[0], c.f0, 1e-7);
        EXPECT_NEAR(s.family_scale[1], c.f1, 1e-7);
        EXPECT_NEAR(s.family_scale[2], c.f2, 1e-7);
    }
    // Cells this large make the phase rate about 1e-300, whose square underflows to zero, so the
    // scale is capped instead of being divided out.
    RenderSettings huge{};
    huge.cell_u = 1e300;
    huge.cell_v = 1e300;
    EXPECT_EQ(LineFamilyScale(huge, 1.0, 0.5), 1e30);  // rate below 1e-12
}

// The mapping is a lookup, not an offset: mode 11 gives operation 5 but mode 12 gives 10 and mode
// 13 gives 6. Modes 5, 10, 15, 19 and 24 lie inside the range yet resolve like the out-of-range 0,
// 27 and -5, to a blend with operation 0.
TEST(ResolveRenderSettings, BlendModeMapping) {
    struct Case {
        int32_t mode;
        uint32_t composite_class, blend_op;
    };
    const Case cases[] = {
        {1, COMPOSITE_NONE, 0},       {2, COMPOSITE_BLEND, 0},   {3, COMPOSITE_STENCIL, 0},
        {4, COMPOSITE_SILHOUETTE, 0}, {5, COMPOSITE_BLEND, 0},   {6, COMPOSITE_BLEND, 1},
        {7, COMPOSITE_BLEND, 2},      {8, COMPOSITE_BLEND, 3},   {9, COMPOSITE_BLEND, 4},
        {10, COMPOSITE_BLEND, 0},     {11, COMPOSITE_BLEND, 5},  {12, COMPOSITE_BLEND, 10},
        {13, COMPOSITE_BLEND, 6},     {14, COMPOSITE_BLEND, 11}, {15, COMPOSITE_BLEND, 0},
        {16, COMPOSITE_BLEND, 7},     {17, COMPOSITE_BLEND, 8},  {18, COMPOSITE_BLEND, 9},
        {19, COMPOSITE_BLEND, 0},     {20, COMPOSITE_BLEND, 12}, {21, COMPOSITE_BLEND, 13},
        {22, COMPOSITE_BLEND, 14},    {23, COMPOSITE_BLEND, 15}, {24, COMPOSITE_BLEND, 0},
        {25, COMPOSITE_BLEND, 16},    {26, COMPOSITE_BLEND, 17}, {0, COMPOSITE_BLEND, 0},
        {27, COMPOSITE_BLEND, 0},     {-5, COMPOSITE_BLEND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EffectValues values;
        values.blend_mode = c.mode;
        const RenderSettings s = Resolve(values);
        EXPECT_EQ(s.composite_class, c.composite_class);
        EXPECT_EQ(s.blend_op, c.blend_op);
    }
}

TEST(ResolveRenderSettings, ScalarValues) {
    EffectValues values;
    values.line_color = {0, 255, 128, 0};
    // Percentages are only divided by 100, so 150 reaches the shading code as 1.5.
    values.line_opacity = 150;
    values.opacity = 80;
    // Any nonzero value must become exactly 1; 7 tests that the raw number is not passed on.
    values.antialiasing = 7;
    // The signed seed is converted modulo 2^32, so -1 becomes the largest unsigned value.
    values.dither_seed = -1;
    const RenderSettings s = Resolve(values);
    values.line_color.alpha = 255;
    const RenderSettings opaque = Resolve(values);
    EXPECT_EQ(s.line_red, opaque.line_red);  // the colour's alpha is ignored
    EXPECT_EQ(s.line_green, opaque.line_green);
    EXPECT_EQ(s.line_blue, opaque.line_blue);
    EXPECT_EQ(s.line_green, 128 / 255.0);
    EXPECT_EQ(s.line_opacity, 1.5);  // not clamped
    EXPECT_EQ(s.opacity, 0.8);
    EXPECT_EQ(s.antialias, 1);
    EXPECT_EQ(s.dither_seed, 0xFFFFFFFFu);
    values.antialiasing = 0;
    EXPECT_EQ(Resolve(values).antialias, 0);
}

// An entry the host refused to check out is never read, and nothing is
// written when one is missing.
TEST(ResolveRenderSettings, MissingParameterIsReportedWithoutWriting) {
    const EffectValues values;
    const PF_InData in_data = MakeInData({});
    RenderSettings untouched;
    // A nonzero pattern reveals writes of zero as well, which a cleared structure would hide.
    std::memset(&untouched, 0xA5, sizeof untouched);

    RenderSettings s = untouched;
    EXPECT_EQ(ResolveRenderSettings(&in_data, nullptr, &s), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(std::memcmp(&s, &untouched, sizeof s), 0);

    // Must list each entry resolution reads; a newly read parameter belongs here too.
    const int read[] = {GRID_GEOMETRY, GRID_CENTER,  GRID_ANCHOR,  GRID_ROTATION, CELL_SIZE,
                        CELL_SCALE_U,  CELL_SCALE_V, LINE_WIDTH,   LINE_COLOR,    LINE_OPACITY,
                        BLEND_MODE,    OPACITY,      ANTIALIASING, DITHER_SEED};
    for (const int index : read) {
        SCOPED_TRACE(index);
        // Built afresh for each index so that exactly one entry is missing. Because the output
        // must stay untouched even when a late entry such as the dither seed is absent, the
        // presence checks have to finish before the first write.
        EffectParams params(values);
        params.list[index] = nullptr;
        s = untouched;
        EXPECT_EQ(ResolveRenderSettings(&in_data, params.list.data(), &s),
                  PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(std::memcmp(&s, &untouched, sizeof s), 0);
    }

    // Entries resolution does not read (the layer, group starts and ends) may
    // be empty.
    EffectParams params(values);
    for (const int index : {INPUT, GRID_GROUP_START, GRID_GROUP_END, STROKE_GROUP_START,
                            STROKE_GROUP_END, RENDERING_GROUP_START, RENDERING_GROUP_END}) {
        params.list[index] = nullptr;
    }
    s = RenderSettings{};
    EXPECT_EQ(ResolveRenderSettings(&in_data, params.list.data(), &s), PF_Err_NONE);
    EXPECT_EQ(s.cell_u, 100.0);
}

}  // namespace
}  // namespace trellisant
