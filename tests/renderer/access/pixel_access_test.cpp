/*
 * Checks how single pixels are read, shaded and stored at 8 bits, 16 bits and float. The first
 * tests take the conversions alone; the later ones call the per-pixel functions with a settings
 * record, a position, an input pixel and an output pixel. Records mostly come from EffectValues
 * passed through Resolve, and some tests then change fields of the resolved record to set up a
 * window or remove coverage. Results are compared with fixed numbers, or byte for byte with a
 * slower path that takes no shortcuts.
 */
#include "renderer/access/pixel_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "renderer/shading/pixel_traits.h"
#include "tests/renderer/effect_params.h"
#include "tests/renderer/reference_shading.h"

namespace trellisant {
namespace {

using testing::EffectValues;
using testing::Resolve;

TEST(PixelConversion, Reading) {
    for (int v = 0; v < 256; ++v) {
        volatile double divisor = 255.0;  // a run-time division, as the rule is written
        // Equality is exact, so a read that multiplied by a rounded 1/255 would fail wherever the
        // last bit differed from the true quotient.
        EXPECT_EQ(Depth8::Read(static_cast<A_u_char>(v)), v / divisor) << v;
    }
    EXPECT_EQ(Depth8::Read(255), 1.0);
    EXPECT_EQ(Depth16::Read(32768), 1.0);
    // Full scale at 16 bits is 32768, a power of two, so these quotients are exact.
    EXPECT_EQ(Depth16::Read(16384), 0.5);
    EXPECT_EQ(Depth16::Read(65535), 65535.0 / 32768.0);  // above full scale, passed on
    EXPECT_EQ(DepthFloat::Read(-0.25f), -0.25);
}

TEST(PixelConversion, Writing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double v;
        int eight, sixteen;
    };
    // Integer depths scale, add 0.5 and truncate: 0.5 gives 127.5 + 0.5 = 128 at 8 bits, and
    // 16384.5 cut to 16384 at 16 bits. Values outside 0..1 must be bounded before the integer
    // conversion, which is undefined for a double out of range; NaN has to end as 0.
    const Case cases[] = {
        {0.5, 128, 16384},   {1.0, 255, 32768},
        {1.7, 255, 32768},   {-0.2, 0, 0},
        {0.0, 0, 0},         {nan, 0, 0},
        {1e300, 255, 32768}, {-std::numeric_limits<double>::infinity(), 0, 0},
        {0.998, 254, 32702},  // 254.49 and 32702.0 (+0.5, truncated)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(Depth8::Write(c.v), c.eight);
        EXPECT_EQ(Depth16::Write(c.v), c.sixteen);
    }
    // Float is only narrowed, not clamped, so values on either side of 0..1 survive.
    EXPECT_EQ(DepthFloat::Write(1.7), 1.7f);
    EXPECT_EQ(DepthFloat::Write(-0.2), -0.2f);
}

// Whole-pixel stores (two channels at a time where the processor allows)
// agree with the channel rule for every depth.
TEST(PixelConversion, StoreMatchesChannelWrites) {
    // The two halves of a level sit right where rounding switches from 0 to 1, and the last entry
    // is the double just below 1. NaN, the infinities and 1e300 test that a vector path bounds its
    // input as the scalar rule does.
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               -0.0,
                               1e300,
                               -1e-300,
                               0.5 / 255.0,
                               0.5 / 32768.0,
                               1.0 - 1e-16};
    std::vector<double> values(std::begin(specials), std::end(specials));
    // Adds -0.040 to 1.040 in steps of 0.001, which makes 1090 values with the nine specials.
    for (int i = -40; i <= 1040; ++i) values.push_back(i / 1000.0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The factors 7, 13 and 31 share no divisor with 1090, so each channel meets every value
        // once, in a different order. At i = 0 the pixel holds entries 0, 3, 5 and 1: NaN, -0.0,
        // -1e-300 and infinity. Recheck the factors if the list changes length.
        const WorkPixel p{values[i], values[(i * 7 + 3) % values.size()],
                          values[(i * 13 + 5) % values.size()],
                          values[(i * 31 + 1) % values.size()]};
        SCOPED_TRACE(i);
        PF_Pixel whole8{};
        PF_Pixel channels8{};
        Depth8::Store(p, &whole8);
        StoreByChannel<Depth8>(p, &channels8);
        EXPECT_EQ(std::memcmp(&whole8, &channels8, sizeof whole8), 0);
        PF_Pixel16 whole16{};
        PF_Pixel16 channels16{};
        Depth16::Store(p, &whole16);
        StoreByChannel<Depth16>(p, &channels16);
        EXPECT_EQ(std::memcmp(&whole16, &channels16, sizeof whole16), 0);
    }
}

// Stencil with full coverage shows the layer unchanged at its own alpha: a
// round trip through each depth.
RenderSettings StencilEverywhere() {
    // The huge line width puts the pixels these tests visit inside the stroke. Callers receive
    // their own record and may change its fields afterwards.
    EffectValues values;
    values.blend_mode = blend_mode::kStencilAlpha;
    values.line_width = 1e6;
    return Resolve(values);
}

TEST(PixelFunc, RoundTripsAndTransparentResults) {
    RenderSettings s = StencilEverywhere();
    // Pixel initialisers run alpha, red, green, blue, so this is opaque with red 255, green 0 and
    // blue 128.
    PF_Pixel in8{255, 255, 0, 128};
    PF_Pixel out8{};
    EXPECT_EQ(PixelFunc8(&s, 5, 6, &in8, &out8), PF_Err_NONE);
    EXPECT_EQ(out8.alpha, 255);
    EXPECT_EQ(out8.red, 255);
    EXPECT_EQ(out8.green, 0);
    EXPECT_EQ(out8.blue, 128);

    PF_Pixel16 in16{32768, 32768, 40000, 100};
    PF_Pixel16 out16{};
    PixelFunc16(&s, 5, 6, &in16, &out16);
    EXPECT_EQ(out16.alpha, 32768);
    EXPECT_EQ(out16.red, 32768);
    EXPECT_EQ(out16.green, 32768);  // above full scale: stored as full scale, never 65535
    EXPECT_EQ(out16.blue, 100);

    // Colours below 0 and above 1 and a partial alpha must come back exactly, as float storage
    // does not clamp.
    PF_PixelFloat inf_px{0.5f, -0.2f, 1.7f, 0.25f};
    PF_PixelFloat outf{};
    PixelFuncFloat(&s, 5, 6, &inf_px, &outf);
    EXPECT_EQ(outf.alpha, 0.5f);
    EXPECT_EQ(outf.red, -0.2f);
    EXPECT_EQ(outf.green, 1.7f);
    EXPECT_EQ(outf.blue, 0.25f);

    // Alpha 0 with colour: every channel stored as 0, float included.
    s.half_width = 0.0;  // no coverage: stencil alpha 0
    // Filled with 9 beforehand, so a function that returned without storing would fail the zero
    // checks below.
    PF_Pixel out8_zero{9, 9, 9, 9};
    PixelFunc8(&s, 0, 0, &in8, &out8_zero);
    // The channels are unsigned, so the sum is 0 only when each of them is; the float pixel is
    // checked channel by channel because signed values could cancel.
    EXPECT_EQ(out8_zero.alpha + out8_zero.red + out8_zero.green + out8_zero.blue, 0);
    PF_Pixel16 out16_zero{9, 9, 9, 9};
    PixelFunc16(&s, 0, 0, &in16, &out16_zero);
    EXPECT_EQ(out16_zero.alpha + out16_zero.red + out16_zero.green + out16_zero.blue, 0);
    PF_PixelFloat outf_zero{9, 9, 9, 9};
    PixelFuncFloat(&s, 0, 0, &inf_px, &outf_zero);
    EXPECT_EQ(outf_zero.alpha, 0.0f);
    EXPECT_EQ(outf_zero.red, 0.0f);
    EXPECT_EQ(outf_zero.green, 0.0f);
    EXPECT_EQ(outf_zero.blue, 0.0f);
}

// With a null record the functions report success and write nothing, even though the input pointer
// is null too. Each output starts with a different number per channel, so a stray store would
// show.
TEST(PixelFunc, AbsentRecordLeavesTheOutputAlone) {
    PF_Pixel out{1, 2, 3, 4};
    EXPECT_EQ(PixelFunc8(nullptr, 0, 0, nullptr, &out), PF_Err_NONE);
    EXPECT_EQ(out.alpha, 1);
    EXPECT_EQ(out.blue, 4);
    PF_Pixel16 out16{1, 2, 3, 4};
    EXPECT_EQ(PixelFunc16(nullptr, 0, 0, nullptr, &out16), PF_Err_NONE);
    EXPECT_EQ(out16.red, 2);
    PF_PixelFloat outf{1, 2, 3, 4};
    EXPECT_EQ(PixelFuncFloat(nullptr, 0, 0, nullptr, &outf), PF_Err_NONE);
    EXPECT_EQ(outf.green, 3.0f);
}

// A layer buffer whose pixel (c, r) has alpha 255, red = 10 * c + r + 1.
struct LayerBuffer {
    // Owns the memory that world.data points into. A copy of the struct would keep pointing at the
    // first one's pixels, so use it in place and keep it alive while a record refers to its world.
    std::vector<PF_Pixel> pixels;
    PF_EffectWorld world{};
    LayerBuffer(A_long width, A_long height, A_long padding_pixels)
        : pixels(static_cast<std::size_t>((width + padding_pixels) * height)) {
        const A_long stride = width + padding_pixels;
        for (A_long r = 0; r < height; ++r) {
            for (A_long c = 0; c < width; ++c) {
                // The padding pixels past the width stay zero, so reading one would show as
                // transparent. Red must fit in a byte: with 5 columns and 4 rows the largest is 10
                // * 4 + 3 + 1 = 44.
                pixels[static_cast<std::size_t>(r * stride + c)] =
                    PF_Pixel{255, static_cast<A_u_char>(10 * c + r + 1), 0, 0};
            }
        }
        world.data = pixels.data();
        // Row bytes include the padding while world.width does not: 5 columns and 3 padding pixels
        // make 8 pixels, 32 bytes, a row.
        world.rowbytes = stride * static_cast<A_long>(sizeof(PF_Pixel));
        world.width = width;
        world.height = height;
    }
};

// Red of the output pixel (x, y) in Stencil-everywhere mode: the layer's red,
// or -1 for transparent black.
int WindowRed(RenderSettings& s, A_long x, A_long y) {
    // The starting 7s are neither a transparent result nor a red the tests expect, so a missing
    // store is noticed.
    PF_Pixel out{7, 7, 7, 7};
    EXPECT_EQ(PixelFunc8(&s, x, y, nullptr, &out), PF_Err_NONE);  // `in` must not be read
    return out.alpha == 0 ? -1 : out.red;
}

TEST(PixelFunc, InputWindow) {
    LayerBuffer layer(5, 4, 3);
    RenderSettings s = StencilEverywhere();
    s.use_input_window = 1;
    s.input_world = &layer.world;
    s.window_x = 10;
    s.window_y = -3;
    s.window_width = 5;
    s.window_height = 4;
    struct Case {
        A_long x, y;
        int red;
    };
    // The window covers x 10 to 14 and y -3 to 0. Pixel (14, 0) is column 4, row 3 of the layer,
    // red 44; (12, -3) is column 2, row 0, red 21. Columns 9 and 15 and rows -4 and 1 lie just
    // outside.
    const Case cases[] = {
        {9, 0, -1},
        {15, 0, -1},
        {10, 0, 0 * 10 + 3 + 1},
        {14, 0, 4 * 10 + 3 + 1},
        {12, 1, -1},
        {12, -3, 2 * 10 + 1},
        {12, -4, -1},
        {2147483647, 0, -1},
        {-2147483647 - 1, 0, -1},  // differences beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(WindowRed(s, c.x, c.y), c.red);
    }

    // The offset from this origin to the pixel is 2^32 - 1 on both axes, which a 32-bit difference
    // cannot hold. The lowest value is written as a subtraction because 2147483648 does not fit in
    // an int.
    s.window_x = -2147483647 - 1;
    s.window_y = -2147483647 - 1;
    EXPECT_EQ(WindowRed(s, 2147483647, 2147483647), -1);

    // An empty window shades every pixel over transparent black.
    s.window_x = 0;
    s.window_y = 0;
    s.window_width = 0;
    s.window_height = 0;
    EXPECT_EQ(WindowRed(s, 0, 0), -1);
    EXPECT_EQ(WindowRed(s, 3, 2), -1);

    // A window without a buffer reads nothing.
    s.window_width = 5;
    s.window_height = 4;
    s.input_world = nullptr;
    EXPECT_EQ(WindowRed(s, 1, 1), -1);
}

// The same window through the 16-bit and float layouts: offsets by each
// depth's pixel size.
TEST(PixelFunc, InputWindowDeeperLayouts) {
    // Three rows of four pixels, the fourth being padding; one pixel, column 2 of row 1, gets its
    // own red to be recognised by.
    std::vector<PF_Pixel16> pixels16(12, PF_Pixel16{32768, 0, 0, 0});
    pixels16[1 * 4 + 2].red = 16384;
    std::vector<PF_PixelFloat> pixelsf(12, PF_PixelFloat{1.0f, 0, 0, 0});
    pixelsf[1 * 4 + 2].red = 0.75f;
    PF_EffectWorld world16{};
    // The world's data pointer has the 8-bit pixel type whatever the depth, so the row bytes and
    // the function called must match what the buffer really holds.
    world16.data = reinterpret_cast<PF_PixelPtr>(pixels16.data());
    world16.rowbytes = 4 * sizeof(PF_Pixel16);
    world16.width = 3;
    world16.height = 3;
    PF_EffectWorld worldf = world16;
    worldf.data = reinterpret_cast<PF_PixelPtr>(pixelsf.data());
    worldf.rowbytes = 4 * sizeof(PF_PixelFloat);

    RenderSettings s = StencilEverywhere();
    s.use_input_window = 1;
    s.window_x = 1;
    s.window_y = 1;
    s.window_width = 3;
    s.window_height = 3;
    s.input_world = &world16;
    PF_Pixel16 out16{};
    // Position (3, 2) less the window origin (1, 1) is column 2, row 1: byte 32 + 2 * 8 = 48 at 16
    // bits, and 64 + 2 * 16 = 96 in float.
    PixelFunc16(&s, 3, 2, nullptr, &out16);
    EXPECT_EQ(out16.red, 16384);
    EXPECT_EQ(out16.alpha, 32768);
    s.input_world = &worldf;
    PF_PixelFloat outf{};
    PixelFuncFloat(&s, 3, 2, nullptr, &outf);
    EXPECT_EQ(outf.red, 0.75f);
}

// The per-pixel functions take shortcuts (whole-pixel stores, no
// compositing where a pixel has no coverage); what they store must be what
// the shader's result stored channel by channel gives, for every mode,
// geometry, depth and kind of layer pixel.
template <typename Depth, typename PixelFn>
void ExpectSameAsChannelRule(PixelFn pixel_fn, const std::vector<typename Depth::Pixel>& layers) {
    using Pixel = typename Depth::Pixel;
    // Runs one step past both ends of the mode range 1 to kBlendModeCount, so modes outside it
    // must agree with the shader too.
    for (int32_t mode = 0; mode <= kBlendModeCount + 1; ++mode) {
        for (int32_t geometry = 1; geometry <= 4; ++geometry) {
            EffectValues values;
            values.geometry = geometry;
            values.blend_mode = mode;
            values.cell_size = 9;
            values.line_width = 2.5;
            values.rotation_degrees = 20;
            values.line_color = {255, 200, 90, 30};
            values.line_opacity = 90;
            RenderSettings s = Resolve(values);
            int mismatches = 0;
            for (A_long y = 0; y < 12; ++y) {
                for (A_long x = 0; x < 12; ++x) {
                    // Walks the list cyclically over the 144 pixels; entries beyond the 144th
                    // would go unused.
                    Pixel in = layers[static_cast<std::size_t>(y * 12 + x) % layers.size()];
                    Pixel out{};
                    pixel_fn(&s, x, y, &in, &out);
                    // ShadePixel takes red, green, blue, then alpha, unlike the pixel structs,
                    // which begin with alpha.
                    const WorkPixel shaded =
                        ShadePixel(Depth::Read(in.red), Depth::Read(in.green), Depth::Read(in.blue),
                                   Depth::Read(in.alpha), x, y, s);
                    Pixel expected{};
                    // A NaN alpha fails this comparison as well, so the expected pixel stays all
                    // zero, as it does for zero or negative alpha.
                    if (shaded.alpha > 0.0) StoreByChannel<Depth>(shaded, &expected);
                    // Comparing bytes tells -0.0 from 0.0 and also accepts identical NaNs, which
                    // == would not.
                    mismatches += std::memcmp(&out, &expected, sizeof out) != 0 ? 1 : 0;
                }
            }
            EXPECT_EQ(mismatches, 0) << "mode " << mode << " geometry " << geometry;
        }
    }
}

TEST(PixelFunc, StoresWhatTheChannelRuleGives) {
    std::vector<PF_Pixel> layers8;
    // Steps of 5 end exactly on 255. The 104 pixels this makes, and the 130 of the 16-bit list
    // below, fit within the 144 positions of the comparison.
    for (int v = 0; v < 256; v += 5) {
        const auto b = static_cast<A_u_char>(v);
        layers8.push_back({b, static_cast<A_u_char>(255 - v), b, static_cast<A_u_char>(v / 2)});
        layers8.push_back({255, b, 0, 255});
    }
    ExpectSameAsChannelRule<Depth8>(PixelFunc8, layers8);

    std::vector<PF_Pixel16> layers16;
    for (int v = 0; v <= 65535; v += 1021) {
        const auto w = static_cast<A_u_short>(v);
        layers16.push_back({w, static_cast<A_u_short>(65535 - v), w, 32768});
        layers16.push_back({32768, w, 0, 40000});
    }
    ExpectSameAsChannelRule<Depth16>(PixelFunc16, layers16);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Alpha comes first in each entry: the list has infinite, NaN, zero, negative and above-one
    // alphas besides odd colours.
    const std::vector<PF_PixelFloat> layersf = {
        {1.0f, 0.25f, 0.5f, 0.75f}, {1.0f, -0.0f, 0.0f, -0.0f}, {0.5f, 1.7f, -0.2f, 0.0f},
        {inf, 0.5f, 0.5f, 0.5f},    {1.0f, inf, -inf, nan},     {nan, 0.1f, 0.2f, 0.3f},
        {0.0f, 0.4f, 0.4f, 0.4f},   {-0.5f, 0.4f, 0.4f, 0.4f},  {2.0f, 3.0f, -1.0f, 0.5f}};
    ExpectSameAsChannelRule<DepthFloat>(PixelFuncFloat, layersf);
}

// The whole 8-bit per-pixel function against the rules written out plainly
// (library floor, divisions, no shortcuts), over a frame's worth of grids.
TEST(PixelFunc, EightBitMatchesThePlainRules) {
    int mismatches = 0;
    for (int32_t mode = 1; mode <= kBlendModeCount; ++mode) {
        for (int32_t geometry = 1; geometry <= 4; ++geometry) {
            EffectValues values;
            values.geometry = geometry;
            // Anchor and antialiasing vary with the mode instead of having loops of their own: the
            // anchor alternates between 2 and 1, and antialiasing is off in every third mode.
            values.anchor = 1 + mode % 2;
            values.blend_mode = mode;
            values.center_x = 31.5;
            values.center_y = -12.25;
            values.cell_size = 23;
            values.cell_scale_v = 70;
            values.line_width = 3.5;
            values.rotation_degrees = 33;
            values.antialiasing = mode % 3 != 0;
            values.line_color = {255, 250, 120, 10};
            values.line_opacity = 80;
            RenderSettings s = Resolve(values);
            for (A_long y = 0; y < 48; ++y) {
                for (A_long x = 0; x < 64; ++x) {
                    // The alpha wraps past 255, so zero also turns up inside the frame: x = 63, y
                    // = 4 gives 256, stored as 0.
                    PF_Pixel in{static_cast<A_u_char>(x * 4 + y), static_cast<A_u_char>(x * 3),
                                static_cast<A_u_char>(y * 5), static_cast<A_u_char>(x ^ y)};
                    PF_Pixel fast{};
                    PF_Pixel plain{};
                    PixelFunc8(&s, x, y, &in, &fast);
                    testing::ReferencePixelFunc8(&s, x, y, &in, &plain);
                    // The count goes up only on a difference, because && evaluates its right side
                    // last. The first four are reported by position, and the rest only add to the
                    // total checked at the end.
                    if (std::memcmp(&fast, &plain, sizeof fast) != 0 && ++mismatches < 5) {
                        ADD_FAILURE() << "mode " << mode << " geometry " << geometry << " pixel "
                                      << x << "," << y;
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// NaN and infinite parameter values reach the per-pixel functions in every
// depth and mode without undefined behaviour; integer depths get values in
// range, and a result without positive alpha is stored transparent.
TEST(PixelFunc, NonFiniteParametersGiveDefinedPixels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int32_t mode = 1; mode <= kBlendModeCount; ++mode) {
        for (int32_t geometry = 1; geometry <= 4; ++geometry) {
            for (const double bad : {nan, inf, -inf}) {
                for (int field = 0; field < 6; ++field) {
                    EffectValues values;
                    values.geometry = geometry;
                    values.blend_mode = mode;
                    // The pointers refer to this iteration's fresh values, so one field at a time
                    // is bad and the others keep their defaults.
                    double* targets[] = {&values.cell_size,    &values.cell_scale_u,
                                         &values.cell_scale_v, &values.line_width,
                                         &values.line_opacity, &values.opacity};
                    *targets[field] = bad;
                    RenderSettings s = Resolve(values);
                    for (A_long x = 0; x < 40; x += 13) {
                        PF_Pixel in8{200, 10, 120, 250};
                        PF_Pixel out8{};
                        PixelFunc8(&s, x, x, &in8, &out8);
                        PF_Pixel16 in16{30000, 100, 20000, 32768};
                        PF_Pixel16 out16{};
                        PixelFunc16(&s, x, x, &in16, &out16);
                        // The channels are unsigned, so an upper bound is all the range check
                        // needs.
                        EXPECT_LE(out16.red, 32768);
                        EXPECT_LE(out16.alpha, 32768);
                        PF_PixelFloat inf_px{0.8f, 1.5f, -0.5f, 0.2f};
                        PF_PixelFloat outf{};
                        PixelFuncFloat(&s, x, x, &inf_px, &outf);
                        // Written as a negation so that a NaN alpha counts as not positive and the
                        // colour must be 0 there too.
                        if (!(outf.alpha > 0.0f)) {
                            EXPECT_EQ(outf.red, 0.0f);
                        }
                    }
                }
            }
        }
    }
}

// The per-pixel functions only read the shared record: rows shaded by two
// threads at once come out as when shaded by one.
TEST(PixelFunc, ConcurrentCallsShareTheRecord) {
    EffectValues values;
    values.geometry = HEX;
    values.blend_mode = blend_mode::kDither;
    values.cell_size = 17;
    values.line_width = 3;
    const RenderSettings s = Resolve(values);
    // The pixel functions take a plain void pointer. The record itself is declared const, so a
    // write through this pointer would be undefined behaviour.
    void* refcon = const_cast<RenderSettings*>(&s);
    constexpr A_long kSize = 96;
    // Shades every step-th row from first_row on. Starts 0 and 1 with step 2 split the rows
    // between the threads without overlap, so they need no lock on the output, which is sized
    // beforehand.
    auto shade_rows = [&](std::vector<PF_Pixel>& out, A_long first_row, A_long step) {
        for (A_long y = first_row; y < kSize; y += step) {
            for (A_long x = 0; x < kSize; ++x) {
                PF_Pixel in{255, static_cast<A_u_char>(x), static_cast<A_u_char>(y), 40};
                PixelFunc8(refcon, x, y, &in, &out[static_cast<std::size_t>(y * kSize + x)]);
            }
        }
    };
    std::vector<PF_Pixel> alone(kSize * kSize);
    shade_rows(alone, 0, 1);
    std::vector<PF_Pixel> together(kSize * kSize);
    std::thread even([&] { shade_rows(together, 0, 2); });
    std::thread odd([&] { shade_rows(together, 1, 2); });
    // Both threads must finish before the buffers are compared, and before the locals they capture
    // by reference go away.
    even.join();
    odd.join();
    EXPECT_EQ(std::memcmp(alone.data(), together.data(), alone.size() * sizeof(PF_Pixel)), 0);
}

}  // namespace
}  // namespace trellisant
