/*
 * Runs the render, smart pre-render and smart render commands against a simulated host and
 * compares the outcome with values worked out by hand or by RenderDirectly. A TestHost supplies
 * suites and errors, a TestEffect holds parameters, callbacks and the recorded calls, and
 * TestWorld objects hold the pixels; the command then runs through EffectMain or is called
 * directly. Recorded events, suite balance and nothrow allocation counts show whether what was
 * taken was given back. Those counts and the armed allocation failures are reached through free
 * functions, so tests compare with a count taken beforehand and disarm what they armed.
 */
#include "host/render_commands.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host/entry.h"
#include "tests/host/allocation_failures.h"
#include "tests/host/direct_render.h"
#include "tests/host/test_host.h"

namespace trellisant::testing {
namespace {

const PF_PixelFormat kFormats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64,
                                   PF_PixelFormat_ARGB128};

std::string FormatName(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB128: return "float";
        case PF_PixelFormat_ARGB64: return "16-bit";
        default: return "8-bit";
    }
}

// Gives the suite that the command is expected to iterate with. Anything but the two deeper
// formats counts as 8-bit, which is also the fallback that WithoutWorldSuiteIteratesAs8Bit expects
// of Render.
std::string IterateSuiteOf(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB128: return kPFIterateFloatSuite;
        case PF_PixelFormat_ARGB64: return kPFIterate16Suite;
        default: return kPFIterate8Suite;
    }
}

bool SameRect(const PF_LRect& a, const PF_LRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const PF_LRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// The expected rectangle is variadic because the preprocessor splits a braced list such as {1, 2,
// 3, 4} at its commas; __VA_ARGS__ puts it together again. An actual value with commas of its own
// in braces needs extra parentheses. The actual expression is evaluated again for the failure
// text, so it should have no side effects.
#define EXPECT_RECT(actual, ...)                                      \
    do {                                                              \
        const PF_LRect expected_rect = __VA_ARGS__;                   \
        EXPECT_TRUE(SameRect(actual, expected_rect))                  \
            << Describe(actual) << " != " << Describe(expected_rect); \
    } while (0)

// ---- PF_Cmd_RENDER --------------------------------------------------------

TEST(Render, MatchesTheRendererAtEveryDepth) {
    for (PF_PixelFormat format : kFormats) {
        SCOPED_TRACE(FormatName(format));
        TestHost host;
        host.iterate_threads = 3;
        TestEffect effect(host);
        effect.in_data.output_origin_x = 3;
        effect.in_data.downsample_x = {1, 2};
        EffectValues look = ObliqueHexLook();
        look.blend_mode = blend_mode::kDither;  // position-dependent
        effect.SetParamValues(look);
        TestWorld layer(37, 29, format);
        layer.FillPattern(7);
        TestWorld output(37, 29, format, 5);
        effect.SetInputLayer(layer.world);

        // Taken after the worlds and the effect exist, so the differences below count just what
        // the command allocates: one record, freed again before it returns.
        const int live_before = NothrowAllocationsLive();
        const int attempted_before = NothrowAllocationsAttempted();
        ASSERT_EQ(EffectMain(PF_Cmd_RENDER, &effect.in_data, &effect.out_data, effect.params.data(),
                             &output.world, nullptr),
                  PF_Err_NONE);
        EXPECT_EQ(NothrowAllocationsAttempted() - attempted_before, 1);
        EXPECT_EQ(NothrowAllocationsLive(), live_before);
        EXPECT_TRUE(host.SuitesBalanced());

        ASSERT_EQ(effect.iterate_calls.size(), 1u);
        const IterateCall& call = effect.iterate_calls[0];
        // The progress range is the 29 rows of the frame. The layer goes in as the iteration's
        // source, so the input window stays off and the tile starts at 0; the smart render does it
        // the other way round.
        EXPECT_EQ(call.suite, IterateSuiteOf(format));
        EXPECT_EQ(call.progress_base, 0);
        EXPECT_EQ(call.progress_final, 29);
        EXPECT_EQ(call.src, &effect.params[INPUT]->u.ld);
        EXPECT_EQ(call.area, nullptr);
        EXPECT_EQ(call.dst, &output.world);
        EXPECT_EQ(call.settings.use_input_window, 0);
        EXPECT_EQ(call.settings.tile_x, 0u);

        EXPECT_EQ(output.PixelBytes(), RenderDirectly(Resolved(effect), &layer, 37, 29, format));
    }
}

TEST(Render, WithoutWorldSuiteIteratesAs8Bit) {
    TestHost host;
    host.refused_suites[kPFWorldSuite] = 1;
    TestEffect effect(host);
    // The fallback reads 5 x 4 = 20 bytes per row where a 16-bit row holds 5 x 8 = 40, so treating
    // these worlds as 8-bit stays inside their storage.
    TestWorld layer(5, 4, PF_PixelFormat_ARGB64);
    TestWorld output(5, 4, PF_PixelFormat_ARGB64);
    effect.SetInputLayer(layer.world);
    // The pixels are read as 8-bit; only which suite is used matters here.
    ASSERT_EQ(Render(&effect.in_data, effect.params.data(), &output.world), PF_Err_NONE);
    ASSERT_EQ(effect.iterate_calls.size(), 1u);
    EXPECT_EQ(effect.iterate_calls[0].suite, kPFIterate8Suite);
    EXPECT_TRUE(host.SuitesBalanced());
}

// The blocks share one effect, so each puts back what it broke before the next one runs; the
// checks at the end cover all of them together.
TEST(Render, FailuresBeforeTheIteration) {
    TestHost host;
    TestEffect effect(host);
    TestWorld layer(5, 4, PF_PixelFormat_ARGB32);
    TestWorld output(5, 4, PF_PixelFormat_ARGB32);
    effect.SetInputLayer(layer.world);
    {
        SCOPED_TRACE("the record cannot be allocated");
        FailNextNothrowAllocations(1);
        EXPECT_EQ(Render(&effect.in_data, effect.params.data(), &output.world),
                  PF_Err_INTERNAL_STRUCT_DAMAGED);
        // Disarms a failure that Render did not use up, so it cannot hit a later allocation.
        FailNextNothrowAllocations(0);
    }
    {
        SCOPED_TRACE("resolution fails on a missing parameter");
        effect.params[BLEND_MODE] = nullptr;
        EXPECT_EQ(Render(&effect.in_data, effect.params.data(), &output.world),
                  PF_Err_BAD_CALLBACK_PARAM);
        effect.params[BLEND_MODE] = &effect.param_values[BLEND_MODE];
    }
    {
        SCOPED_TRACE("no input layer or no output buffer");
        effect.params[INPUT] = nullptr;
        EXPECT_EQ(Render(&effect.in_data, effect.params.data(), &output.world),
                  PF_Err_BAD_CALLBACK_PARAM);
        effect.params[INPUT] = &effect.param_values[INPUT];
        EXPECT_EQ(Render(&effect.in_data, effect.params.data(), nullptr),
                  PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_TRUE(effect.iterate_calls.empty());
    EXPECT_TRUE(host.SuitesBalanced());
}

// The same check as the smart render's (RefusesLayerRowsThatDoNotFitTheDepth
// below), on the layer that the single call hands to the iteration.
TEST(Render, RefusesLayerRowsThatDoNotFitTheDepth) {
    // Strides follow from a width of 5: 20 bytes at 8-bit, 40 at 16-bit, 80 for float. A row
    // shorter than that is refused, and so is a stride or address that does not suit the channel
    // type, such as 41 for 16-bit or float data 2 bytes off. Extra bytes are accepted, as in 96
    // for float, and 8-bit pixels may start at any address.
    const struct {
        const char* what;
        PF_PixelFormat format;
        A_long stride_change;  // added to width x pixel size
        std::ptrdiff_t data_offset;
        PF_Err result;
    } cases[] = {
        {"8-bit, one byte short", PF_PixelFormat_ARGB32, -1, 0, PF_Err_BAD_CALLBACK_PARAM},
        {"8-bit, half a row", PF_PixelFormat_ARGB32, -10, 0, PF_Err_BAD_CALLBACK_PARAM},
        {"16-bit, one pixel short", PF_PixelFormat_ARGB64, -8, 0, PF_Err_BAD_CALLBACK_PARAM},
        {"16-bit, odd stride", PF_PixelFormat_ARGB64, 1, 0, PF_Err_BAD_CALLBACK_PARAM},
        {"float, data 2 bytes off", PF_PixelFormat_ARGB128, 0, 2, PF_Err_BAD_CALLBACK_PARAM},
        {"8-bit, odd stride and address are fine", PF_PixelFormat_ARGB32, 1, 1, PF_Err_NONE},
        {"float, padded rows are fine", PF_PixelFormat_ARGB128, 16, 0, PF_Err_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        TestEffect effect(host);
        TestWorld layer(5, 4, c.format);
        TestWorld output(5, 4, c.format);
        // Changed before SetInputLayer, since Render sees the layer as the parameter's own u.ld
        // and not through layer.world.
        layer.world.rowbytes = layer.world.width * layer.bytes_per_pixel + c.stride_change;
        layer.world.data = reinterpret_cast<PF_PixelPtr>(layer.storage.data() + c.data_offset);
        effect.SetInputLayer(layer.world);
        EXPECT_EQ(Render(&effect.in_data, effect.params.data(), &output.world), c.result);
        EXPECT_EQ(effect.iterate_calls.size(), c.result == PF_Err_NONE ? 1u : 0u);
        EXPECT_TRUE(host.SuitesBalanced());
    }
}

// ---- PF_Cmd_SMART_PRE_RENDER -----------------------------------------------

struct PreRenderCase {
    // One pre-render call: a full-size layer, its scale factors and the host's request, followed
    // by the two expected rectangles. result is the request clipped to the scaled layer;
    // max_result is the whole scaled layer and does not depend on the request.
    const char* what;
    A_long width, height;
    PF_RationalScale downsample_x, downsample_y;
    PF_LRect request;
    PF_LRect result;
    PF_LRect max_result;
};

TEST(SmartPreRender, ClipsTheRequestToTheDownsampledLayer) {
    // Sizes round to the nearest whole pixel: 1921 x 1/2 = 960.5 becomes 961 and 100 x 1/3 = 33.3
    // becomes 33. The size is kept between 1 and INT_MAX, so a width of 0 and a factor of -1 both
    // give 1. Right and bottom are exclusive, so a width of 961 has right = 961.
    const PreRenderCase cases[] = {
        {"full resolution",
         1920,
         1080,
         {1, 1},
         {1, 1},
         {-10, -5, 3000, 2000},
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080}},
        {"half of 1921 is 961",
         1921,
         1080,
         {1, 2},
         {1, 2},
         {0, 0, 5000, 5000},
         {0, 0, 961, 540},
         {0, 0, 961, 540}},
        {"a third of 100 is 33",
         100,
         100,
         {1, 3},
         {1, 1},
         {0, 0, 5000, 5000},
         {0, 0, 33, 100},
         {0, 0, 33, 100}},
        {"denominator 0 is taken as 1",
         50,
         40,
         {1, 0},
         {1, 0},
         {5, 6, 5000, 5000},
         {5, 6, 50, 40},
         {0, 0, 50, 40}},
        {"width 0 gives 1",
         0,
         40,
         {1, 1},
         {1, 1},
         {0, 0, 5000, 5000},
         {0, 0, 1, 40},
         {0, 0, 1, 40}},
        {"a negative factor gives 1",
         50,
         40,
         {-1, 1},
         {1, 1},
         {0, 0, 5000, 5000},
         {0, 0, 1, 40},
         {0, 0, 1, 40}},
        {"a request inside the layer is kept",
         64,
         48,
         {1, 1},
         {1, 1},
         {8, 4, 40, 30},
         {8, 4, 40, 30},
         {0, 0, 64, 48}},
        {"a size beyond 32 bits stops at the largest one",
         INT_MAX,
         10,
         {INT_MAX, 1},
         {1, 1},
         {0, 0, INT_MAX, 10},
         {0, 0, INT_MAX, 10},
         {0, 0, INT_MAX, 10}},
        {"denominators of 2^31 and more read as negative, so as 1",
         50,
         40,
         {1, 0x80000000u},
         {1, 0xFFFFFFFFu},
         {0, 0, 5000, 5000},
         {0, 0, 50, 40},
         {0, 0, 50, 40}},
    };
    TestHost host;
    // The loop frees no rectangle itself, so the count after it matches only if each TestEffect
    // lets go of its pre_render_data when it goes out of scope.
    const int live_before = NothrowAllocationsLive();
    for (const PreRenderCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestEffect effect(host);
        effect.in_data.width = c.width;
        effect.in_data.height = c.height;
        effect.in_data.downsample_x = c.downsample_x;
        effect.in_data.downsample_y = c.downsample_y;
        // The fields set besides rect get unusual values, so the memcmp below shows that the
        // command passes the host's request on unchanged apart from the rectangle.
        PF_RenderRequest& request = effect.pre_render_input.output_request;
        request.rect = c.request;
        request.field = 2;
        request.channel_mask = 0xE;
        request.preserve_rgb_of_zero_alpha = 1;
        request.unused[1] = 9;
        request.reserved[0] = 11;
        request.reserved[3] = -4;
        // Set to the opposite of the expected value, so the check below proves that the command
        // writes the field itself.
        effect.pre_render_output.solid = true;
        // Differs from each expected result, so the rectangle found in pre_render_data must be the
        // one the host granted and not the one the command asked for.
        effect.granted.result_rect = {1, 2, 3, 4};

        ASSERT_EQ(EffectMain(PF_Cmd_SMART_PRE_RENDER, &effect.in_data, &effect.out_data, nullptr,
                             nullptr, &effect.pre_render_extra),
                  PF_Err_NONE);
        const PF_PreRenderOutput& out = effect.pre_render_output;
        EXPECT_RECT(out.result_rect, c.result);
        EXPECT_RECT(out.max_result_rect, c.max_result);
        EXPECT_FALSE(out.solid);

        ASSERT_EQ(effect.layer_requests.size(), 1u);
        PF_RenderRequest expected_request = request;
        expected_request.rect = c.result;
        EXPECT_EQ(
            std::memcmp(&effect.layer_requests[0], &expected_request, sizeof expected_request), 0);
        // Layer index 0, checkout id 0, the command's time, time step and
        // time scale, for this effect.
        EXPECT_EQ(effect.layer_request_times[0], (std::array<A_long, 4>{0, 0, 120, 6}));
        EXPECT_EQ(effect.layer_request_scales, std::vector<A_u_long>{60});
        EXPECT_EQ(host.foreign_effect_refs, 0);

        // The rectangle outlives the command: the host carries it to the smart render and releases
        // it through the function stored beside it.
        ASSERT_NE(out.pre_render_data, nullptr);
        EXPECT_EQ(out.delete_pre_render_data_func, &DeletePreRenderRect);
        const auto& kept = *static_cast<const PreRenderRect*>(out.pre_render_data);
        EXPECT_RECT((PF_LRect{kept.left, kept.top, kept.right, kept.bottom}), {1, 2, 3, 4});
    }
    EXPECT_TRUE(host.suite_events.empty());
    EXPECT_EQ(NothrowAllocationsLive(), live_before);
}

TEST(SmartPreRender, TimeStepBelowOneBecomesOne) {
    TestHost host;
    for (A_long time_step : {0, -1}) {
        SCOPED_TRACE(time_step);
        TestEffect effect(host);
        effect.in_data.time_step = time_step;
        ASSERT_EQ(SmartPreRender(&effect.in_data, &effect.pre_render_extra), PF_Err_NONE);
        EXPECT_EQ(effect.layer_request_times.at(0)[3], 1);
    }
}

// A failure in pre-render does not stop the frame. It leaves an empty rectangle or none at all,
// and the smart render then has an empty layer window and shades over transparent black.
TEST(SmartPreRender, FailuresStillReturnZero) {
    TestHost host;
    {
        SCOPED_TRACE("the layer checkout fails and writes nothing");
        TestEffect effect(host);
        effect.checkout_layer_error = 7;
        // With nothing written by the callback, the zeros below can only come from a result that
        // the command cleared beforehand.
        effect.checkout_layer_writes_nothing = true;
        EXPECT_EQ(SmartPreRender(&effect.in_data, &effect.pre_render_extra), PF_Err_NONE);
        ASSERT_NE(effect.pre_render_output.pre_render_data, nullptr);
        const auto& kept =
            *static_cast<const PreRenderRect*>(effect.pre_render_output.pre_render_data);
        EXPECT_RECT((PF_LRect{kept.left, kept.top, kept.right, kept.bottom}), {0, 0, 0, 0});
    }
    {
        SCOPED_TRACE("the rectangle cannot be allocated");
        TestEffect effect(host);
        FailNextNothrowAllocations(1);
        EXPECT_EQ(SmartPreRender(&effect.in_data, &effect.pre_render_extra), PF_Err_NONE);
        FailNextNothrowAllocations(0);
        // Both fields stay null together, so the host is not told to free something that does not
        // exist. The layer is checked out all the same, whether or not there is memory to keep the
        // rectangle.
        EXPECT_EQ(effect.pre_render_output.pre_render_data, nullptr);
        EXPECT_EQ(effect.pre_render_output.delete_pre_render_data_func, nullptr);
        EXPECT_EQ(effect.Count("checkout_layer"), 1);
    }
}

// ---- PF_Cmd_SMART_RENDER -----------------------------------------------------

// A 64x48 layer L, of which the host granted (10, 8, 60, 44): the layer buffer
// is that part of L. The output is the tile (16, 12, 56, 42).
struct SmartFrame {
    // The constructor stores the addresses of layer, output and granted in effect, so a SmartFrame
    // must stay where it was built; a copy would still point into the original.
    SmartFrame(TestHost& host, PF_PixelFormat pixel_format)
        : format(pixel_format),
          effect(host),
          full_layer(64, 48, pixel_format),
          layer(50, 36, pixel_format, 2),
          output(40, 30, pixel_format, 1) {
        full_layer.FillPattern(3);
        // Buffer pixel (x, y) is pixel (x + 10, y + 8) of L, so (0, 0) holds L's (10, 8) and the
        // last one, (49, 35), holds L's (59, 43). Both offsets are computed with the world's own
        // stride, as the two differ.
        for (A_long y = 0; y < 36; ++y) {
            for (A_long x = 0; x < 50; ++x) {
                std::memcpy(
                    &layer.storage[static_cast<std::size_t>(y * layer.world.rowbytes +
                                                            x * layer.bytes_per_pixel)],
                    &full_layer
                         .storage[static_cast<std::size_t>((y + 8) * full_layer.world.rowbytes +
                                                           (x + 10) * full_layer.bytes_per_pixel)],
                    static_cast<std::size_t>(layer.bytes_per_pixel));
            }
        }
        effect.layer = &layer.world;
        effect.output = &output.world;
        // 56 - 16 = 40 by 42 - 12 = 30 pixels, the size of output. This rectangle and granted are
        // both in the coordinates of L.
        effect.smart_input.output_request.rect = {16, 12, 56, 42};
        effect.smart_input.pre_render_data = &granted;
    }

    PF_Err Run() {
        return EffectMain(PF_Cmd_SMART_RENDER, &effect.in_data, &effect.out_data, nullptr, nullptr,
                          &effect.smart_extra);
    }

    // The settings the smart render must hand the iteration, from the
    // numbers of this frame.
    RenderSettings ExpectedSettings() {
        // Starts from the parameters as they are now, so call it after SetParamValues. The tile
        // begins at (16, 12), so the origin moves back by that much, and the window is the granted
        // corner seen from the tile: 10 - 16 = -6 and 8 - 12 = -4, with 50 x 36 pixels. Tests
        // whose window differs overwrite these fields.
        RenderSettings settings = Resolved(effect);
        settings.use_input_window = 1;
        settings.tile_x = 16;
        settings.tile_y = 12;
        settings.origin_x -= 16;
        settings.origin_y -= 12;
        settings.input_world = &layer.world;
        settings.window_x = -6;
        settings.window_y = -4;
        settings.window_width = 50;
        settings.window_height = 36;
        return settings;
    }

    PF_PixelFormat format;
    TestEffect effect;
    TestWorld full_layer;
    TestWorld layer;
    TestWorld output;
    PreRenderRect granted{10, 8, 60, 44};
};

// Compares field by field, so a failure names the field and padding bytes play no part. There is
// no tolerance: floating-point fields must match exactly, and input_world is compared as a
// pointer. A field added to RenderSettings goes unchecked until it is added here.
void ExpectSameSettings(const RenderSettings& actual, const RenderSettings& expected) {
    EXPECT_EQ(actual.geometry, expected.geometry);
    EXPECT_EQ(actual.origin_x, expected.origin_x);
    EXPECT_EQ(actual.origin_y, expected.origin_y);
    EXPECT_EQ(actual.cos_rotation, expected.cos_rotation);
    EXPECT_EQ(actual.sin_rotation, expected.sin_rotation);
    EXPECT_EQ(actual.cell_u, expected.cell_u);
    EXPECT_EQ(actual.cell_v, expected.cell_v);
    EXPECT_EQ(actual.antialias, expected.antialias);
    EXPECT_EQ(actual.inv_cell_u, expected.inv_cell_u);
    EXPECT_EQ(actual.inv_cell_v, expected.inv_cell_v);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(actual.family_scale[i], expected.family_scale[i]);
    EXPECT_EQ(actual.half_width, expected.half_width);
    EXPECT_EQ(actual.line_red, expected.line_red);
    EXPECT_EQ(actual.line_green, expected.line_green);
    EXPECT_EQ(actual.line_blue, expected.line_blue);
    EXPECT_EQ(actual.line_opacity, expected.line_opacity);
    EXPECT_EQ(actual.composite_class, expected.composite_class);
    EXPECT_EQ(actual.blend_op, expected.blend_op);
    EXPECT_EQ(actual.opacity, expected.opacity);
    EXPECT_EQ(actual.dither_seed, expected.dither_seed);
    EXPECT_EQ(actual.use_input_window, expected.use_input_window);
    EXPECT_EQ(actual.input_world, expected.input_world);
    EXPECT_EQ(actual.window_x, expected.window_x);
    EXPECT_EQ(actual.window_y, expected.window_y);
    EXPECT_EQ(actual.window_width, expected.window_width);
    EXPECT_EQ(actual.window_height, expected.window_height);
    EXPECT_EQ(actual.tile_x, expected.tile_x);
    EXPECT_EQ(actual.tile_y, expected.tile_y);
}

TEST(SmartRender, MatchesTheRendererAtEveryDepth) {
    for (PF_PixelFormat format : kFormats) {
        SCOPED_TRACE(FormatName(format));
        TestHost host;
        host.iterate_threads = 3;
        SmartFrame frame(host, format);
        EffectValues look = ObliqueHexLook();
        look.blend_mode = blend_mode::kDitherOnly;  // reads the tile origin
        look.geometry = TRIANGLE;
        look.anchor = FACE;
        frame.effect.SetParamValues(look);

        ASSERT_EQ(frame.Run(), PF_Err_NONE);
        ASSERT_EQ(frame.effect.iterate_calls.size(), 1u);
        const IterateCall& call = frame.effect.iterate_calls[0];
        EXPECT_EQ(call.suite, IterateSuiteOf(format));
        // Source and destination are both the output: the iteration walks its pixels, and the
        // layer is read through input_world in the settings. That is why RenderDirectly gets no
        // layer below.
        EXPECT_EQ(call.src, &frame.output.world);
        EXPECT_EQ(call.dst, &frame.output.world);
        EXPECT_EQ(call.progress_final, 30);
        const RenderSettings expected = frame.ExpectedSettings();
        ExpectSameSettings(call.settings, expected);
        EXPECT_EQ(frame.output.PixelBytes(), RenderDirectly(expected, nullptr, 40, 30, format));
    }
}

// Output pixel (x, y) is shaded over layer pixel (x + 16, y + 12):
// "Silhouette Alpha" without any stroke hands the layer through.
TEST(SmartRender, OutputPixelsReadTheLayerUnderThem) {
    TestHost host;
    SmartFrame frame(host, PF_PixelFormat_ARGB32);
    EffectValues look = ObliqueHexLook();
    look.blend_mode = blend_mode::kSilhouetteAlpha;
    look.line_opacity = 0;
    frame.effect.SetParamValues(look);
    ASSERT_EQ(frame.Run(), PF_Err_NONE);
    for (A_long y = 0; y < 30; ++y) {
        for (A_long x = 0; x < 40; ++x) {
            const PF_Pixel& out = frame.output.At<PF_Pixel>(x, y);
            const PF_Pixel& in = frame.full_layer.At<PF_Pixel>(x + 16, y + 12);
            // The left and top bounds need no test, as 16 and 12 already lie past the granted 10
            // and 8. The last pixel of the tile reads (55, 41), inside the exclusive limits 60 and
            // 44.
            const bool inside_granted = x + 16 < 60 && y + 12 < 44;
            // A layer pixel with alpha 0 comes out as all zeros, its colour dropped, so the input
            // pixel cannot be expected there as it stands.
            const PF_Pixel expected = !inside_granted || in.alpha == 0 ? PF_Pixel{0, 0, 0, 0} : in;
            ASSERT_EQ(std::memcmp(&out, &expected, sizeof out), 0) << x << ", " << y;
        }
    }
}

TEST(SmartRender, EveryCheckoutIsGivenBackOnceInOrder) {
    TestHost host;
    SmartFrame frame(host, PF_PixelFormat_ARGB64);
    const int live_before = NothrowAllocationsLive();
    const int attempted_before = NothrowAllocationsAttempted();
    ASSERT_EQ(frame.Run(), PF_Err_NONE);

    // Parameters go back before the iteration, which works from the settings record and no longer
    // needs them. The layer pixels go back after it, because the iteration still reads them. Index
    // 0, the layer itself, is not among the 20 parameter checkouts.
    std::vector<std::string> expected = {"checkout_layer_pixels", "checkout_output"};
    for (int i = 1; i <= 20; ++i) expected.push_back("checkout_param " + std::to_string(i));
    for (int i = 1; i <= 20; ++i) expected.push_back("checkin_param " + std::to_string(i));
    expected.push_back("iterate");
    expected.push_back("checkin_layer_pixels");
    EXPECT_EQ(frame.effect.events, expected);
    // Every checkout for this effect, at the command's time, step and scale,
    // the layer under checkout id 0.
    EXPECT_EQ(host.foreign_effect_refs, 0);
    EXPECT_EQ(frame.effect.checkout_param_times, std::vector<CheckoutTime>(20, {120, 6, 60}));
    // One entry from the checkout and one from the check-in, both with id 0, which must be the id
    // that the pre-render used.
    EXPECT_EQ(frame.effect.layer_pixel_ids, (std::vector<A_long>{0, 0}));
    EXPECT_TRUE(host.SuitesBalanced());
    EXPECT_EQ(NothrowAllocationsAttempted() - attempted_before, 1);
    EXPECT_EQ(NothrowAllocationsLive(), live_before);
}

struct SmartFailureCase {
    const char* what;
    void (*arrange)(TestHost&, SmartFrame&);
    PF_Err result;
    // The three flags say how far the command got: params_checked_out means that all 20 were
    // tried, and layer_checked_in is false just where the layer checkout itself failed.
    bool params_checked_out;
    bool iterated;
    bool layer_checked_in;
};

TEST(SmartRender, FailurePathsGiveEverythingBack) {
    // An output failure ends the command before any parameter is taken, and its code wins over the
    // layer's. A layer failure alone is not an error. Among parameters the first failing value
    // decides, and failing group boundaries are passed over; the remaining parameters are still
    // tried after a failure. An output without a buffer counts as success with nothing to draw.
    const SmartFailureCase cases[] = {
        {"the output checkout fails",
         [](TestHost&, SmartFrame& f) { f.effect.output_checkout_error = 21; }, 21, false, false,
         true},
        {"the output checkout succeeds without a buffer",
         [](TestHost&, SmartFrame& f) { f.effect.output = nullptr; }, PF_Err_NONE, false, false,
         true},
        {"both the layer and the output checkout fail",
         [](TestHost&, SmartFrame& f) {
             f.effect.layer_checkout_error = 5;
             f.effect.output_checkout_error = 21;
         },
         21, false, false, false},
        {"the layer checkout fails",
         [](TestHost&, SmartFrame& f) { f.effect.layer_checkout_error = 5; }, PF_Err_NONE, true,
         true, false},
        {"one parameter checkout fails",
         [](TestHost&, SmartFrame& f) { f.effect.checkout_param_errors[13] = 33; }, 33, true, false,
         true},
        {"two value checkouts fail: the first one's code",
         [](TestHost&, SmartFrame& f) {
             f.effect.checkout_param_errors[11] = 34;
             f.effect.checkout_param_errors[19] = 35;
         },
         34, true, false, true},
        {"a group boundary and a value fail: the value's code",
         [](TestHost&, SmartFrame& f) {
             // Index 9 fails first, yet it is a group boundary, so its 36 is ignored and the 37 of
             // index 19 comes back.
             f.effect.checkout_param_errors[9] = 36;
             f.effect.checkout_param_errors[19] = 37;
         },
         37, true, false, true},
        {"a group boundary fails: rendered all the same",
         [](TestHost&, SmartFrame& f) { f.effect.checkout_param_errors[17] = 38; }, PF_Err_NONE,
         true, true, true},
        {"the record cannot be allocated",
         [](TestHost&, SmartFrame&) { FailNextNothrowAllocations(1); },
         PF_Err_INTERNAL_STRUCT_DAMAGED, true, false, true},
        {"no iterate suite",
         [](TestHost& h, SmartFrame&) { h.refused_suites[kPFIterate16Suite] = 1; },
         PF_Err_BAD_CALLBACK_PARAM, true, false, true},
        {"no basic suite", [](TestHost&, SmartFrame& f) { f.effect.in_data.pica_basicP = nullptr; },
         PF_Err_BAD_CALLBACK_PARAM, true, false, true},
        {"the iteration fails", [](TestHost& h, SmartFrame&) { h.iterate_error = 44; }, 44, true,
         true, true},
    };
    for (const SmartFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        SmartFrame frame(host, PF_PixelFormat_ARGB64);
        // Read before arrange, with the frame's own allocations already counted. An allocation
        // failure is armed after the frame is built, or building it could use the failure up.
        const int live_before = NothrowAllocationsLive();
        c.arrange(host, frame);
        EXPECT_EQ(frame.Run(), c.result);
        FailNextNothrowAllocations(0);

        TestEffect& effect = frame.effect;
        int checked_out = 0;
        for (int i = 1; i <= 20; ++i) {
            const std::string index = std::to_string(i);
            const int out = effect.Count("checkout_param " + index);
            // A parameter whose checkout was refused must not be checked in; any other must come
            // back as often as it went out.
            const bool refused = effect.checkout_param_errors.count(i) != 0;
            checked_out += out;
            EXPECT_EQ(effect.Count("checkin_param " + index), refused ? 0 : out) << i;
            if (!refused && out == 1 && c.iterated) {
                EXPECT_LT(effect.IndexOf("checkin_param " + index), effect.IndexOf("iterate"));
            }
        }
        EXPECT_EQ(checked_out, c.params_checked_out ? 20 : 0);
        EXPECT_EQ(effect.Count("checkin_param ?"), 0);
        EXPECT_TRUE(effect.checked_out.empty());
        EXPECT_EQ(effect.Count("iterate"), c.iterated ? 1 : 0);
        EXPECT_EQ(effect.Count("checkout_layer_pixels"), 1);
        EXPECT_EQ(effect.Count("checkin_layer_pixels"), c.layer_checked_in ? 1 : 0);
        if (c.iterated && c.layer_checked_in) {
            EXPECT_GT(effect.IndexOf("checkin_layer_pixels"), effect.IndexOf("iterate"));
        }
        EXPECT_TRUE(host.SuitesBalanced());
        EXPECT_EQ(NothrowAllocationsLive(), live_before);
    }
}

// Group boundaries carry no value: when the host cannot hand one out, the
// frame renders exactly as with it.
TEST(SmartRender, GroupBoundariesThatDoNotComeOutAreNotNeeded) {
    // The six indexes are the group boundaries among parameters 1 to 20: each is refused alone,
    // then all at once.
    const std::vector<std::vector<int>> refusals = {
        {1}, {9}, {10}, {16}, {17}, {20}, {1, 9, 10, 16, 17, 20}};
    for (const std::vector<int>& refused : refusals) {
        SCOPED_TRACE("refused: " + std::to_string(refused.size()) + " from " +
                     std::to_string(refused.front()));
        TestHost host;
        SmartFrame frame(host, PF_PixelFormat_ARGB32);
        // Each index has a code of its own, so a leaked one names its source: 49 would come from
        // index 9.
        for (int index : refused) frame.effect.checkout_param_errors[index] = 40 + index;
        ASSERT_EQ(frame.Run(), PF_Err_NONE);
        ExpectSameSettings(frame.effect.iterate_calls.at(0).settings, frame.ExpectedSettings());
        EXPECT_TRUE(frame.effect.checked_out.empty());
    }
}

TEST(SmartRender, WithoutLayerPixelsShadesOverTransparentBlack) {
    struct Case {
        const char* what;
        bool layer_fails;
        bool no_layer_buffer;
        bool no_pre_render_data;
    };
    for (const Case& c : {Case{"layer checkout fails", true, false, false},
                          Case{"layer checkout succeeds without a buffer", false, true, false},
                          Case{"no pre-render data", false, false, true}}) {
        SCOPED_TRACE(c.what);
        TestHost host;
        SmartFrame frame(host, PF_PixelFormat_ARGB32);
        if (c.layer_fails) frame.effect.layer_checkout_error = 5;
        if (c.no_layer_buffer) frame.effect.layer = nullptr;
        if (c.no_pre_render_data) frame.effect.smart_input.pre_render_data = nullptr;
        ASSERT_EQ(frame.Run(), PF_Err_NONE);
        // A checkout that succeeded is given back, buffer or not.
        EXPECT_EQ(frame.effect.Count("checkin_layer_pixels"), c.layer_fails ? 0 : 1);
        // Without pre-render data the layer buffer is still there, so input_world stays set, but
        // the window shrinks to 0 x 0 and no output pixel falls inside it. In the other two cases
        // there is no buffer to point at.
        RenderSettings expected = frame.ExpectedSettings();
        expected.input_world = c.layer_fails || c.no_layer_buffer ? nullptr : &frame.layer.world;
        expected.window_x = expected.window_y = 0;
        expected.window_width = expected.window_height = 0;
        ExpectSameSettings(frame.effect.iterate_calls.at(0).settings, expected);
        EXPECT_EQ(frame.output.PixelBytes(),
                  RenderDirectly(expected, nullptr, 40, 30, PF_PixelFormat_ARGB32));
    }
}

// The layer buffer is the one thing the smart render reads without the
// host's iterator, so its rows are checked once before any pixel is read.
TEST(SmartRender, RefusesLayerRowsThatDoNotFitTheDepth) {
    struct Case {
        const char* what;
        PF_PixelFormat format;
        // When false, stride is the whole row length, which is how strides of 1, 0 and -1 are
        // tried.
        bool relative;  // stride is added to width x pixel size
        A_long stride;
        std::ptrdiff_t data_offset;
        bool pre_render_data;
        PF_Err result;
    };
    constexpr PF_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
    // The layer is 50 pixels wide, so a row needs 200 bytes at 8-bit, 400 at 16-bit and 800 for
    // float. The length is judged without its sign: -1 is refused for being short, while the
    // bottom-up rows tested below are accepted. The last case has a stride of 1, but without
    // pre-render data the window is empty and the rows are not read.
    const Case cases[] = {
        {"8-bit, one byte short", PF_PixelFormat_ARGB32, true, -1, 0, true, kBad},
        {"8-bit, stride 1", PF_PixelFormat_ARGB32, false, 1, 0, true, kBad},
        {"8-bit, stride -1", PF_PixelFormat_ARGB32, false, -1, 0, true, kBad},
        {"8-bit, stride 0", PF_PixelFormat_ARGB32, false, 0, 0, true, kBad},
        {"16-bit, one pixel short", PF_PixelFormat_ARGB64, true, -8, 0, true, kBad},
        {"16-bit, stride 1", PF_PixelFormat_ARGB64, false, 1, 0, true, kBad},
        {"float, stride -1", PF_PixelFormat_ARGB128, false, -1, 0, true, kBad},
        {"16-bit, odd stride", PF_PixelFormat_ARGB64, true, 1, 0, true, kBad},
        {"float, stride 2 bytes off", PF_PixelFormat_ARGB128, true, 2, 0, true, kBad},
        {"16-bit, data on an odd address", PF_PixelFormat_ARGB64, true, 0, 1, true, kBad},
        {"float, data 2 bytes off", PF_PixelFormat_ARGB128, true, 0, 2, true, kBad},
        {"8-bit, odd stride and address are fine", PF_PixelFormat_ARGB32, true, 1, 1, true,
         PF_Err_NONE},
        {"rows that are never read are not checked", PF_PixelFormat_ARGB64, false, 1, 0, false,
         PF_Err_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        SmartFrame frame(host, c.format);
        const int live_before = NothrowAllocationsLive();
        PF_EffectWorld& layer = frame.layer.world;
        // Done after the frame is built, because its constructor fills the buffer using the
        // original stride.
        layer.rowbytes =
            c.relative ? layer.width * frame.layer.bytes_per_pixel + c.stride : c.stride;
        layer.data = reinterpret_cast<PF_PixelPtr>(frame.layer.storage.data() + c.data_offset);
        if (!c.pre_render_data) frame.effect.smart_input.pre_render_data = nullptr;

        EXPECT_EQ(frame.Run(), c.result);
        EXPECT_EQ(frame.effect.Count("iterate"), c.result == PF_Err_NONE ? 1 : 0);
        // A refused layer was still checked out, so it has to be given back.
        EXPECT_EQ(frame.effect.Count("checkin_layer_pixels"), 1);
        EXPECT_TRUE(frame.effect.checked_out.empty());
        EXPECT_TRUE(host.SuitesBalanced());
        EXPECT_EQ(NothrowAllocationsLive(), live_before);
    }
}

// Copies the pixels of one world into another of the same size; with
// bottom_up, `to` then addresses its rows from the last one with a negative
// stride, as bottom-up hosts do, so that it holds the same image.
void CopyPixels(TestWorld& from, TestWorld& to, bool bottom_up) {
    const A_long height = from.world.height;
    for (A_long y = 0; y < height; ++y) {
        // Row 0 of a 36-row image goes to storage row 35. The pointer is later set to that row and
        // the stride negated, so stepping to image row 1 lands on storage row 34.
        const A_long to_row = bottom_up ? height - 1 - y : y;
        std::memcpy(&to.storage[static_cast<std::size_t>(to_row * to.world.rowbytes)],
                    &from.storage[static_cast<std::size_t>(y * from.world.rowbytes)],
                    static_cast<std::size_t>(from.world.width * from.bytes_per_pixel));
    }
    // Has to follow the copy, whose row offsets need the positive stride.
    if (bottom_up) {
        to.world.data = reinterpret_cast<PF_PixelPtr>(
            &to.storage[static_cast<std::size_t>((height - 1) * to.world.rowbytes)]);
        to.world.rowbytes = -to.world.rowbytes;
    }
}

TEST(SmartRender, ReadsUnpaddedAndBottomUpRowsAlike) {
    for (PF_PixelFormat format : kFormats) {
        SCOPED_TRACE(FormatName(format));
        TestHost host;
        EffectValues look = ObliqueHexLook();
        look.blend_mode = 11;  // "Overlay": every output pixel depends on the layer
        SmartFrame reference(host, format);
        reference.effect.SetParamValues(look);
        ASSERT_EQ(reference.Run(), PF_Err_NONE);
        for (const bool bottom_up : {false, true}) {
            SCOPED_TRACE(bottom_up ? "bottom-up" : "unpadded");
            SmartFrame frame(host, format);
            frame.effect.SetParamValues(look);
            TestWorld layer(50, 36, format, bottom_up ? 1 : 0);
            CopyPixels(frame.layer, layer, bottom_up);
            // Swaps in the rearranged copy. It holds the same pixels in another layout, so the
            // output must agree byte for byte with the reference.
            frame.effect.layer = &layer.world;
            ASSERT_EQ(frame.Run(), PF_Err_NONE);
            EXPECT_EQ(frame.output.PixelBytes(), reference.output.PixelBytes());
        }
    }
}

struct WindowCase {
    const char* what;
    PF_LRect request;
    PreRenderRect granted;
    A_long layer_width, layer_height;
    // Expected tile origin and window. The tile origin is unsigned, so a negative request cannot
    // be carried over as it is. The window gives the granted corner relative to the tile and the
    // part of the layer buffer that may be read.
    uint32_t tile_x, tile_y;
    A_long window_x, window_y, window_width, window_height;
};

TEST(SmartRender, TileOriginAndInputWindow) {
    // The window origin is the granted corner minus the tile origin: 0 - 512 = -512. The window
    // size is the granted size cut to the buffer, so 100 becomes 64, and it does not drop below 0,
    // so 5 - 10 gives 0. In the last case INT_MIN - (INT_MAX - 16) does not fit in 32 bits and
    // stops at INT_MIN, and the granted width, 2^32 - 1, is cut to 64.
    const WindowCase cases[] = {
        {"a negative request starts the tile at 0",
         {-20, -3, 40, 30},
         {0, 0, 40, 30},
         40,
         30,
         0,
         0,
         0,
         0,
         40,
         30},
        {"a full layer under a tile at (512, 256)",
         {512, 256, 528, 264},
         {0, 0, 1920, 1080},
         1920,
         1080,
         512,
         256,
         -512,
         -256,
         1920,
         1080},
        {"a granted rectangle wider than the layer buffer",
         {0, 0, 16, 8},
         {0, 0, 100, 8},
         64,
         8,
         0,
         0,
         0,
         0,
         64,
         8},
        {"an inverted granted rectangle", {0, 0, 16, 8}, {10, 10, 5, 5}, 64, 8, 0, 0, 10, 10, 0, 0},
        {"extremes stay within 32 bits",
         {INT_MAX - 16, 0, INT_MAX, 8},
         {INT_MIN, 0, INT_MAX, 8},
         64,
         8,
         INT_MAX - 16,
         0,
         INT_MIN,
         0,
         64,
         8},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        TestEffect effect(host);
        TestWorld layer(c.layer_width, c.layer_height, PF_PixelFormat_ARGB32, 0);
        TestWorld output(c.request.right - c.request.left, c.request.bottom - c.request.top,
                         PF_PixelFormat_ARGB32);
        effect.layer = &layer.world;
        effect.output = &output.world;
        effect.smart_input.output_request.rect = c.request;
        PreRenderRect granted = c.granted;
        effect.smart_input.pre_render_data = &granted;
        ASSERT_EQ(SmartRender(&effect.in_data, &effect.smart_extra), PF_Err_NONE);

        RenderSettings expected = Resolved(effect);
        expected.use_input_window = 1;
        expected.tile_x = c.tile_x;
        expected.tile_y = c.tile_y;
        expected.origin_x -= c.tile_x;
        expected.origin_y -= c.tile_y;
        expected.input_world = &layer.world;
        expected.window_x = c.window_x;
        expected.window_y = c.window_y;
        expected.window_width = c.window_width;
        expected.window_height = c.window_height;
        ExpectSameSettings(effect.iterate_calls.at(0).settings, expected);
    }
}

TEST(SmartRender, TimeStepBelowOneBecomesOne) {
    TestHost host;
    for (A_long time_step : {0, -1}) {
        SCOPED_TRACE(time_step);
        SmartFrame frame(host, PF_PixelFormat_ARGB32);
        frame.effect.in_data.time_step = time_step;
        ASSERT_EQ(frame.Run(), PF_Err_NONE);
        EXPECT_EQ(frame.effect.checkout_time_steps, std::vector<A_long>(20, 1));
    }
}

TEST(SmartCommands, PreRenderDataReachesTheRenderAndIsFreed) {
    TestHost host;
    SmartFrame frame(host, PF_PixelFormat_ARGB32);
    // The same rectangles as the frame's own request and granted, so ExpectedSettings still holds
    // when the rectangle comes from the pre-render.
    frame.effect.pre_render_input.output_request.rect = {16, 12, 56, 42};
    frame.effect.granted.result_rect = {10, 8, 60, 44};
    ASSERT_EQ(EffectMain(PF_Cmd_SMART_PRE_RENDER, &frame.effect.in_data, &frame.effect.out_data,
                         nullptr, nullptr, &frame.effect.pre_render_extra),
              PF_Err_NONE);
    // Counted with the rectangle alive, so one less at the end means that the render left nothing
    // behind and the delete freed exactly that one.
    const int live_with_rect = NothrowAllocationsLive();
    // Replaces the pointer to granted that the constructor set, so the render now uses the
    // rectangle allocated by the pre-render.
    frame.effect.smart_input.pre_render_data = frame.effect.pre_render_output.pre_render_data;
    ASSERT_EQ(frame.Run(), PF_Err_NONE);
    ExpectSameSettings(frame.effect.iterate_calls.at(0).settings, frame.ExpectedSettings());
    frame.effect.DeletePreRenderData();
    EXPECT_EQ(NothrowAllocationsLive(), live_with_rect - 1);
}

}  // namespace
}  // namespace trellisant::testing
