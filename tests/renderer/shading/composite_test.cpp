/*
 * Checks what a single pixel becomes once its coverage is known: first the dither threshold of a
 * position, then the colour and alpha that ShadePixel returns. SettingsWithCoverage takes the grid
 * out of the question with a line that covers every pixel, so each case sets its coverage directly
 * as a percentage. The thresholds pinned in the first test are relied on by the later dither
 * cases, so a change to the threshold formula has to be carried through both. The last test looks
 * at the share of line pixels over an area instead of at single values.
 */
#include "renderer/shading/composite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/renderer/effect_params.h"

namespace trellisant {
namespace {

using testing::EffectValues;
using testing::Resolve;

TEST(DitherThreshold, WorkedValues) {
    struct Case {
        A_long x, y;
        uint32_t seed, tile_x;
        uint32_t v;
        double t;
    };
    // v is the integer behind the threshold, and t is v / 2147483647 to eight decimals: 0x62878B91
    // is 1653050257, which gives 0.76976151.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0.0},
        {1, 0, 0, 0, 0x62878B91u, 0.76976151},
        {0, 1, 0, 0, 0x635CF6BEu, 0.77627453},
        {3, 4, 0, 0, 0x01729E68u, 0.01131039},
        {0, 0, 1, 0, 0x6BE8BC71u, 0.84304004},
        {5, 7, 12345, 0, 0x595B1EABu, 0.69809326},
        {0, 0, 0, 1, 0x62878B91u, 0.76976151},  // tile origin (1, 0): layer pixel (1, 0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Starts from all zeros, so that only the seed and tile origin of the case take part.
        RenderSettings s{};
        s.dither_seed = c.seed;
        s.tile_x = c.tile_x;
        const double t = DitherThreshold(c.x, c.y, s);
        // The exact comparison pins every bit of v. The second one, with half a unit of the eighth
        // decimal as tolerance, guards the table itself against a mistyped v or t.
        EXPECT_EQ(t, c.v / 2147483647.0);
        EXPECT_NEAR(t, c.t, 5e-9);
    }
    RenderSettings negative_seed{};
    negative_seed.dither_seed = static_cast<uint32_t>(-1);
    // The lowest 32-bit value is written as a subtraction because 2147483648 alone does not fit an
    // int. Only the range of the result is checked here, not its value.
    const double t = DitherThreshold(-2147483647 - 1, 2147483647, negative_seed);  // wraps, defined
    EXPECT_GE(t, 0.0);
    EXPECT_LE(t, 1.0);
}

constexpr WorkPixel kLine{1.0, 0.5, 0.25, -1.0};  // alpha unused: the line has none
// Needed because alpha 0 alone does not mean a cleared pixel: None at coverage 0 still returns the
// line's colour. No real alpha is negative, so the marker cannot be mistaken for one.
constexpr double kTransparent = -1.0;             // marker: the whole pixel is 0, 0, 0, 0

// A line wide enough to cover every pixel fully, so that the coverage is
// exactly "Line Opacity" / 100.
RenderSettings SettingsWithCoverage(int32_t blend_mode, double coverage_percent, int32_t seed = 0) {
    EffectValues values;
    values.line_width = 1e6;
    values.line_opacity = coverage_percent;
    values.blend_mode = blend_mode;
    values.line_color = {255, 255, 128, 64};
    values.dither_seed = seed;
    RenderSettings s = Resolve(values);
    // Has to follow Resolve, which fills the whole record. 128 / 255 is about 0.502, not 0.5; red
    // needs no such correction, as 255 is exactly 1.
    s.line_green = kLine.green;  // exact halves, easier to read below
    s.line_blue = kLine.blue;
    return s;
}

TEST(ShadePixel, CompositeClassesAndModes) {
    struct Case {
        const char* name;
        int32_t blend_mode;
        double coverage_percent;
        WorkPixel layer;
        WorkPixel expected;  // alpha kTransparent: all four channels 0
    };
    const WorkPixel layer{0.2, 0.4, 0.6, 1.0};
    const WorkPixel bright{1.7, -0.2, 0.5, 1.0};  // a float layer beyond 0..1
    const WorkPixel half{0.2, 0.4, 0.6, 0.5};
    // Keeps its colour at alpha 0, so the cases show that the blend is still computed: Screen
    // gives green 1 - 0.6 * 0.5 = 0.7 although the alpha stays 0.
    const WorkPixel clear{0.2, 0.4, 0.6, 0.0};
    // The last group shows the rules in numbers, for layer alpha 0.5 and coverage 0.25. None and
    // Stencil multiply the alpha by the coverage, 0.125; Silhouette by its complement, 0.5 * 0.75
    // = 0.375. Normal keeps alpha 0.5 and moves red a quarter of the way, 0.2 + 0.25 * 0.8 = 0.4.
    const Case cases[] = {
        // No coverage.
        {"none, 0", blend_mode::kNone, 0, layer, {1.0, 0.5, 0.25, 0.0}},
        {"stencil, 0", blend_mode::kStencilAlpha, 0, layer, {0.2, 0.4, 0.6, 0.0}},
        {"silhouette, 0", blend_mode::kSilhouetteAlpha, 0, layer, layer},
        {"normal, 0", blend_mode::kNormal, 0, layer, layer},
        {"add, 0, clamps", blend_mode::kAdd, 0, bright, {1.0, 0.0, 0.5, 1.0}},
        {"negative add, 0, clamps", blend_mode::kNegativeAdd, 0, bright, {1.0, 0.0, 0.5, 1.0}},
        {"dither, 0", blend_mode::kDither, 0, layer, layer},
        {"dither only, 0", blend_mode::kDitherOnly, 0, layer, {0, 0, 0, kTransparent}},
        // Full coverage.
        {"none, 1", blend_mode::kNone, 100, layer, {1.0, 0.5, 0.25, 1.0}},
        {"stencil, 1", blend_mode::kStencilAlpha, 100, layer, layer},
        {"silhouette, 1", blend_mode::kSilhouetteAlpha, 100, layer, {0.2, 0.4, 0.6, 0.0}},
        {"normal, 1", blend_mode::kNormal, 100, layer, {1.0, 0.5, 0.25, 1.0}},
        {"divider, 1", 10, 100, layer, {1.0, 0.5, 0.25, 1.0}},
        {"dither, 1", blend_mode::kDither, 100, layer, {1.0, 0.5, 0.25, 1.0}},
        {"dither only, 1", blend_mode::kDitherOnly, 100, layer, {1.0, 0.5, 0.25, 1.0}},
        // Layer alpha 0: never more opaque than the layer.
        {"none, alpha 0", blend_mode::kNone, 100, clear, {1.0, 0.5, 0.25, 0.0}},
        {"stencil, alpha 0", blend_mode::kStencilAlpha, 100, clear, clear},
        {"silhouette, alpha 0", blend_mode::kSilhouetteAlpha, 0, clear, clear},
        {"screen, alpha 0", blend_mode::kScreen, 100, clear, {1.0, 0.7, 0.7, 0.0}},
        {"dither, alpha 0", blend_mode::kDither, 100, clear, {1.0, 0.5, 0.25, 0.0}},
        // Layer alpha 0.5, coverage 0.25.
        {"none, quarter", blend_mode::kNone, 25, half, {1.0, 0.5, 0.25, 0.125}},
        {"stencil, quarter", blend_mode::kStencilAlpha, 25, half, {0.2, 0.4, 0.6, 0.125}},
        {"silhouette, quarter", blend_mode::kSilhouetteAlpha, 25, half, {0.2, 0.4, 0.6, 0.375}},
        {"normal, quarter", blend_mode::kNormal, 25, half, {0.4, 0.425, 0.5125, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderSettings s = SettingsWithCoverage(c.blend_mode, c.coverage_percent);
        // The position matters only to the dither modes. Pixel (3, 4) has threshold 0.01131039
        // with seed and tile origin 0, so coverage 0 misses it and coverage 1 passes.
        const WorkPixel out =
            ShadePixel(c.layer.red, c.layer.green, c.layer.blue, c.layer.alpha, 3, 4, s);
        if (c.expected.alpha == kTransparent) {
            EXPECT_EQ(out.red, 0.0);
            EXPECT_EQ(out.green, 0.0);
            EXPECT_EQ(out.blue, 0.0);
            EXPECT_EQ(out.alpha, 0.0);
            continue;
        }
        EXPECT_NEAR(out.red, c.expected.red, 1e-15);
        EXPECT_NEAR(out.green, c.expected.green, 1e-15);
        EXPECT_NEAR(out.blue, c.expected.blue, 1e-15);
        // Exact, unlike the colours: the expected alphas are products of binary fractions and
        // carry no rounding.
        EXPECT_EQ(out.alpha, c.expected.alpha);
    }
}

// The dither modes take the line colour only where the coverage is strictly
// above the pixel's threshold: pixel (0, 0) with seed 0 has threshold 0, pixel
// (1, 0) has 0.76976151.
TEST(ShadePixel, DitherComparesCoverageWithThreshold) {
    const WorkPixel layer{0.2, 0.4, 0.6, 1.0};
    struct Case {
        A_long x;
        uint32_t tile_x;
        double coverage_percent;
        bool line;
    };
    // Coverage 0 at threshold 0 must not take the line, which tells "above" from "at least". 76.97
    // and 76.98 percent lie on either side of 0.76976151, and tile_x 1 with x 0 must behave like x
    // 1 with tile_x 0.
    const Case cases[] = {
        {0, 0, 0.001, true}, {0, 0, 0, false},     {1, 0, 76.97, false},
        {1, 0, 76.98, true}, {0, 1, 76.97, false}, {0, 1, 76.98, true},
    };
    for (const int32_t mode : {blend_mode::kDither, blend_mode::kDitherOnly}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(mode) + " x " + std::to_string(c.x) + " tile " +
                         std::to_string(c.tile_x) + " coverage " +
                         std::to_string(c.coverage_percent));
            RenderSettings s = SettingsWithCoverage(mode, c.coverage_percent);
            s.tile_x = c.tile_x;
            const WorkPixel out = ShadePixel(layer.red, layer.green, layer.blue, 1.0, c.x, 0, s);
            if (c.line) {
                EXPECT_EQ(out.red, kLine.red);
                EXPECT_EQ(out.alpha, 1.0);
            } else if (mode == blend_mode::kDither) {
                // A pixel that misses the threshold stays the layer's under Dither, but is cleared
                // under Dither Only.
                EXPECT_EQ(out.red, layer.red);
                EXPECT_EQ(out.alpha, 1.0);
            } else {
                EXPECT_EQ(out.alpha, 0.0);
                EXPECT_EQ(out.red, 0.0);
            }
        }
    }
}

// Over an area of equal coverage the share of pixels taking the line colour
// is the coverage.
TEST(ShadePixel, DitherShareFollowsCoverage) {
    const RenderSettings s = SettingsWithCoverage(blend_mode::kDither, 30, 1234);
    int line_pixels = 0;
    for (A_long y = 0; y < 200; ++y) {
        for (A_long x = 0; x < 200; ++x) {
            // The layer is black and the line's red is 1, so red alone tells which of the two the
            // pixel took.
            line_pixels += ShadePixel(0.0, 0.0, 0.0, 1.0, x, y, s).red == 1.0 ? 1 : 0;
        }
    }
    // Allows 400 pixels either side of the expected 12000. The seed is fixed, so the count is the
    // same on every run.
    EXPECT_NEAR(line_pixels / 40000.0, 0.3, 0.01);
}

}  // namespace
}  // namespace trellisant
