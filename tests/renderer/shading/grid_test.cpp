/*
 * Checks the code that turns a pixel into its distance from the nearest grid line, and that
 * distance into stroke coverage. The tests fill an EffectValues, let Resolve turn it into
 * RenderSettings and pass those to GridCoordinates, GridDistance or StrokeCoverage; the far-range
 * test also edits resolved settings directly. Expected results come from a worked table, from ramp
 * cases that are exact in binary, and from ReferenceGridDistance. Parameters a test leaves alone
 * keep their EffectValues defaults, and the expected numbers depend on them: cell size 100, line
 * width 2, full opacities, a square grid anchored at a vertex.
 */
#include "renderer/shading/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "tests/renderer/effect_params.h"
#include "tests/renderer/reference_shading.h"

namespace trellisant {
namespace {

using testing::EffectValues;
using testing::ReferenceGridDistance;
using testing::Resolve;

// One pixel and its expected results. Pixels are sampled at their centre, so x = 198 with the grid
// centre at 200.25 gives u = (198.5 - 200.25) / 100 = -0.0175 cells, and w = 1.75 pixels to the
// line u = 0.
struct WorkedRow {
    int32_t geometry, anchor;
    double center_x, center_y, rotation, scale_v;
    A_long x, y;
    // With half width 1, coverage is 1 + 0.5 - w held to 0..1, so w = 0.75 gives 0.75 and w = 1.25
    // gives 0.25; hard_coverage is 1 while w is at most 1. For slanted lines, the first diamond
    // row has u + v = 1.01, which is 0.01 past a line, and 0.01 * 100 / sqrt(2) = 0.7071 pixels.
    double u, v, w, coverage, hard_coverage;
};

// Cell Size 100, Line Width 2, both opacities 100 %.
constexpr WorkedRow kWorkedRows[] = {
    {SQUARE, VERTEX, 200.25, 200, 0, 100, 198, 250, -0.0175, 0.505, 1.75, 0, 0},
    {SQUARE, VERTEX, 200.25, 200, 0, 100, 199, 250, -0.0075, 0.505, 0.75, 0.75, 1},
    {SQUARE, VERTEX, 200.25, 200, 0, 100, 200, 250, 0.0025, 0.505, 0.25, 1, 1},
    {SQUARE, VERTEX, 200.25, 200, 0, 100, 201, 250, 0.0125, 0.505, 1.25, 0.25, 0},
    {SQUARE, FACE, 200, 200, 0, 100, 200, 200, 0.505, 0.505, 49.5, 0, 0},
    {DIAMOND, VERTEX, 200, 200, 0, 100, 240, 260, 0.405, 0.605, 0.70710678, 0.79289322, 1},
    {DIAMOND, VERTEX, 200, 200, 0, 100, 249, 200, 0.495, 0.005, 34.6482323, 0, 0},
    {TRIANGLE, VERTEX, 200, 200, 0, 100, 299, 200, 0.995, 0.005, 0.18301270, 1, 1},
    {TRIANGLE, VERTEX, 200, 200, 0, 100, 250, 286, 0.505, 0.865, 0.10254038, 1, 1},
    {TRIANGLE, FACE, 200, 200, 0, 100, 200, 200, 1.005, 0.58235027, 28.3675135, 0, 0},
    {HEX, FACE, 200, 200, 0, 100, 249, 200, 0.495, 0.005, 0.5, 1, 1},
    {HEX, FACE, 200, 200, 0, 100, 200, 257, 0.005, 0.575, 0.04646072, 1, 1},
    {HEX, FACE, 200, 200, 0, 100, 260, 250, 0.605, 0.505, 13.4842829, 0, 0},
    {HEX, VERTEX, 200, 200, 0, 100, 199, 199, 0.995, 0.57235027, 0.18301270, 1, 1},
    {HEX, FACE, 200, 200, 0, 100, 200, 200, 0.005, 0.005, 49.3169873, 0, 0},
    // The u axis points down the screen after a quarter turn.
    {SQUARE, VERTEX, 0, 0, 90, 100, 0, 99, 0.995, -0.005, 0.5, 1, 1},
    {TRIANGLE, VERTEX, 200, 200, 0, 50, 299, 200, 0.995, 0.01, 0.05063764, 1, 1},
    // Centre on a pixel corner: the two pixels beside the line share it.
    {SQUARE, VERTEX, 200, 200, 0, 100, 199, 250, -0.005, 0.505, 0.5, 1, 1},
    {SQUARE, VERTEX, 200, 200, 0, 100, 200, 250, 0.005, 0.505, 0.5, 1, 1},
    {SQUARE, VERTEX, 200, 200, 0, 100, 198, 250, -0.015, 0.505, 1.5, 0, 0},
    {SQUARE, VERTEX, 200, 200, 0, 100, 201, 250, 0.015, 0.505, 1.5, 0, 0},
};

// Sets just the columns the table varies. Cell size, line width and opacities stay at their
// defaults, so changing a default in EffectValues invalidates the table.
EffectValues ValuesOf(const WorkedRow& row) {
    EffectValues values;
    values.geometry = row.geometry;
    values.anchor = row.anchor;
    values.center_x = row.center_x;
    values.center_y = row.center_y;
    values.rotation_degrees = row.rotation;
    values.cell_scale_v = row.scale_v;
    return values;
}

TEST(GridDistance, WorkedTable) {
    for (const WorkedRow& row : kWorkedRows) {
        SCOPED_TRACE("geometry " + std::to_string(row.geometry) + " pixel " +
                     std::to_string(row.x) + "," + std::to_string(row.y));
        EffectValues values = ValuesOf(row);
        const RenderSettings s = Resolve(values);
        const GridPoint p = GridCoordinates(s, row.x, row.y);
        // The table is rounded to about eight digits, hence a tolerance here and exact comparison
        // only for the hard coverage, which is 0 or 1.
        EXPECT_NEAR(p.u, row.u, 1e-7);
        EXPECT_NEAR(p.v, row.v, 1e-7);
        EXPECT_NEAR(GridDistance(s, row.x, row.y), row.w, 1e-7);
        EXPECT_NEAR(StrokeCoverage(s, row.x, row.y), row.coverage, 1e-7);
        values.antialiasing = 0;
        EXPECT_EQ(StrokeCoverage(Resolve(values), row.x, row.y), row.hard_coverage);
    }
}

// Square, cell 128 (exact reciprocal), centre (200.25, 200): pixel (201, 250)
// lies exactly 1.25 pixels from the line u = 0.
TEST(StrokeCoverage, RampEdgesAndOpacities) {
    // Coverage is (half width + 0.5 - w) held to 0..1, times both opacities. Width 10 at 50 % and
    // 80 % saturates the ramp and gives 1 * 0.5 * 0.8 = 0.4. For width 0 at x = 200, w is 0.25 and
    // the ramp alone would give 0.25, so that row needs the separate rule for lines without width.
    struct Case {
        double line_width;
        int32_t antialiasing;
        double line_opacity, opacity;
        A_long x;
        double coverage;
    };
    const Case cases[] = {
        {1.5, 1, 100, 100, 201, 0.0},  // w = half width + 0.5
        {3.5, 1, 100, 100, 201, 1.0},  // w = half width - 0.5
        {2.0, 1, 100, 100, 201, 0.25},
        {2.5, 0, 100, 100, 201, 1.0},  // hard edge: w equal to the
                                       // half width is on the line
        {2.4, 0, 100, 100, 201, 0.0},
        {10, 1, 50, 80, 201, 0.4},
        {10, 0, 50, 80, 201, 0.4},
        {0.5, 1, 50, 80, 201, 0.0},
        {0.0, 1, 100, 100, 200, 0.0},  // no width: nothing even on
                                       // the line
        {-2, 1, 100, 100, 200, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line_width);
        EffectValues values;
        // A power of two makes 1/128 exact, so the ramp edges can be compared with EXPECT_EQ
        // instead of a tolerance.
        values.cell_size = 128;
        values.center_x = 200.25;
        values.center_y = 200;
        values.line_width = c.line_width;
        values.antialiasing = c.antialiasing;
        values.line_opacity = c.line_opacity;
        values.opacity = c.opacity;
        EXPECT_EQ(StrokeCoverage(Resolve(values), c.x, 250), c.coverage);
    }

    // Half width 0.25 centred on a line (w = 0) covers 0.75 of the pixel.
    EffectValues on_line;
    on_line.cell_size = 128;
    on_line.center_x = 200.5;
    on_line.center_y = 200.5;
    on_line.line_width = 0.5;
    const RenderSettings s = Resolve(on_line);
    // The pixel centre (200.5, 264.5) is on u = 0 and half a cell from the nearest v line, so only
    // the u family matters.
    EXPECT_EQ(GridDistance(s, 200, 264), 0.0);
    EXPECT_EQ(StrokeCoverage(s, 200, 264), 0.75);
}

// Holds for the vertex anchor used here. An unknown geometry gets no anchor offset, while a square
// anchored at its face is shifted by half a cell, so the two would differ there.
TEST(GridDistance, UnknownGeometriesMeasureAsSquare) {
    EffectValues square;
    square.center_x = 13.5;
    square.center_y = -7.25;
    square.rotation_degrees = 17;
    const RenderSettings reference = Resolve(square);
    for (const int32_t geometry : {0, 5, 100, -1}) {
        SCOPED_TRACE(geometry);
        EffectValues values = square;
        values.geometry = geometry;
        const RenderSettings s = Resolve(values);
        for (A_long y = 0; y < 120; y += 7) {
            for (A_long x = 0; x < 120; x += 3) {
                EXPECT_EQ(GridDistance(s, x, y), GridDistance(reference, x, y));
            }
        }
    }
}

// The per-pixel code (truncating floor, fixed candidate families) against
// the literal rules over random grids and pixels: the same doubles (a tie in
// a minimum may leave the other sign on a zero distance, which is the same
// value).
TEST(GridDistance, MatchesLiteralRulesBitForBit) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 400; ++trial) {
        EffectValues values;
        // Any eight consecutive trials cover the four geometries with both anchors.
        values.geometry = 1 + trial % 4;
        values.anchor = 1 + (trial / 4) % 2;
        values.center_x = (unit(rng) - 0.5) * 4000;
        values.center_y = (unit(rng) - 0.5) * 4000;
        values.rotation_degrees = (unit(rng) - 0.5) * 1440;
        // Every seventh trial uses cells below 2 pixels; since 7 and 8 share no factor, these
        // reach all geometry and anchor pairs. Both branches draw one number, which keeps the
        // later draws in step.
        values.cell_size = trial % 7 == 0 ? unit(rng) * 2 : 1 + unit(rng) * 300;
        values.cell_scale_u = 10 + unit(rng) * 300;
        values.cell_scale_v = 10 + unit(rng) * 300;
        const RenderSettings s = Resolve(values);
        SCOPED_TRACE(trial);
        int mismatches = 0;
        for (int i = 0; i < 1500; ++i) {
            const auto x = static_cast<A_long>(unit(rng) * 8000) - 2000;
            const auto y = static_cast<A_long>(unit(rng) * 8000) - 2000;
            const double fast = GridDistance(s, x, y);
            const double literal = ReferenceGridDistance(s, x, y);
            // Each mismatch is counted but only the first four of a trial are printed. A NaN from
            // either side also counts, because it compares unequal.
            if (fast != literal && ++mismatches < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << fast << " vs " << literal;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Grid coordinates whose floor does not fit the 32-bit lattice indices, and
// NaN or infinite parameter values: every pixel gets a defined distance and
// a coverage in 0..1, and no double reaches an integer conversion out of
// range (the sanitizer build checks float-cast-overflow).
TEST(GridDistance, CoordinatesBeyondTheLatticeRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int32_t geometry = 1; geometry <= 4; ++geometry) {
        SCOPED_TRACE(geometry);
        EffectValues values;
        values.geometry = geometry;
        // The floor makes the reciprocal 1000, so even x = 3000000 gives u of about 3.03e9, beyond
        // the 32-bit limit of about 2.15e9.
        values.cell_size = 0;  // floored to 0.001 pixels
        values.center_x = -30000;
        const RenderSettings far = Resolve(values);
        // The lowest value is written as a subtraction because 2147483648 does not fit an int, and
        // the braced list needs a single element type.
        for (const A_long x : {2147483647, -2147483647 - 1, 2000000000, 3000000}) {
            EXPECT_EQ(GridDistance(far, x, 0), kNoLineDistance);
            EXPECT_EQ(StrokeCoverage(far, x, 0), 0.0);
        }

        // Written into the resolved settings, so GridDistance itself has to catch it. At pixel 10
        // with a finite reciprocal u is only about 3.0e7, so the bad axis alone must trigger
        // kNoLineDistance.
        RenderSettings not_a_number = far;
        not_a_number.inv_cell_u = nan;
        EXPECT_EQ(GridDistance(not_a_number, 10, 10), kNoLineDistance);
        RenderSettings infinite = far;
        infinite.inv_cell_v = inf;
        EXPECT_EQ(GridDistance(infinite, 10, 10), kNoLineDistance);

        for (const double bad : {nan, inf, -inf}) {
            // The conditional below yields a reference to one of four double fields, so the
            // assignment puts the bad value into that field and leaves the others at their
            // defaults.
            for (int field = 0; field < 4; ++field) {
                EffectValues odd;
                odd.geometry = geometry;
                (field == 0   ? odd.cell_size
                 : field == 1 ? odd.cell_scale_u
                 : field == 2 ? odd.cell_scale_v
                              : odd.line_width) = bad;
                const RenderSettings s = Resolve(odd);
                for (A_long x = -3; x < 300; x += 37) {
                    const double c = StrokeCoverage(s, x, x / 2);
                    // Both comparisons are false for NaN, so a NaN coverage fails here too.
                    EXPECT_TRUE(c >= 0.0 && c <= 1.0) << "field " << field << " value " << bad;
                }
            }
        }
    }
}

}  // namespace
}  // namespace trellisant
