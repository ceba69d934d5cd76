// Smart renders of different frames on several threads at once through
// EffectMain, while the host runs each iteration's per-pixel calls on
// several threads too. Meant for the thread sanitizer; in the other builds
// it checks that concurrent renders give the single-threaded result.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/entry.h"
#include "host/render_commands.h"
#include "tests/host/direct_render.h"
#include "tests/host/test_host.h"

namespace trellisant::testing {
namespace {

// Four threads with three frames each give frames 0 to 11, and the frame number alone decides the
// look, format, pattern and tile.
constexpr int kCommandThreads = 4;
constexpr int kFramesPerThread = 3;

// Pre-renders and renders one frame; returns whether the output matches
// the renderer called directly.
bool RenderFrame(TestHost& host, int frame) {
    const PF_PixelFormat formats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64,
                                      PF_PixelFormat_ARGB128};
    // A thread's three frames are consecutive, so each thread renders once in every format, and
    // the threads use different iterate suites at the same moment.
    const PF_PixelFormat format = formats[frame % 3];
    TestEffect effect(host);
    effect.in_data.current_time = frame;
    EffectValues look = ObliqueHexLook();
    look.rotation_degrees = 7.5 * frame;
    // Frames 0 to 11 give blend modes 6 to 17, while the geometry cycles through 1 to 4.
    look.blend_mode = 6 + frame % 21;
    look.geometry = 1 + frame % 4;
    effect.SetParamValues(look);

    TestWorld layer(48, 40, format);
    layer.FillPattern(static_cast<unsigned>(frame));
    TestWorld output(32, 24, format);
    effect.layer = &layer.world;
    effect.output = &output.world;
    // The tile stays 32 x 24 like the output but moves right with the frame. From frame 9 on it
    // passes the layer's right edge at 48, for example 17 to 49.
    const PF_LRect tile = {8 + frame, 4, 40 + frame, 28};
    effect.pre_render_input.output_request.rect = tile;
    effect.granted.result_rect = {0, 0, 48, 40};
    effect.smart_input.output_request.rect = tile;

    if (EffectMain(PF_Cmd_SMART_PRE_RENDER, &effect.in_data, &effect.out_data, nullptr, nullptr,
                   &effect.pre_render_extra) != PF_Err_NONE) {
        return false;
    }
    // The smart render reads what the pre-render produced, so this handover has to come between
    // the two commands.
    effect.smart_input.pre_render_data = effect.pre_render_output.pre_render_data;
    if (EffectMain(PF_Cmd_SMART_RENDER, &effect.in_data, &effect.out_data, nullptr, nullptr,
                   &effect.smart_extra) != PF_Err_NONE) {
        return false;
    }

    // The settings are moved into tile coordinates. For frame 0 the tile starts at (8, 4), so the
    // layer's corner lies at (-8, -4) as seen from the output.
    RenderSettings expected = Resolved(effect);
    expected.use_input_window = 1;
    expected.tile_x = static_cast<uint32_t>(tile.left);
    expected.tile_y = static_cast<uint32_t>(tile.top);
    expected.origin_x -= tile.left;
    expected.origin_y -= tile.top;
    expected.input_world = &layer.world;
    expected.window_x = -tile.left;
    expected.window_y = -tile.top;
    expected.window_width = 48;
    expected.window_height = 40;
    return output.PixelBytes() == RenderDirectly(expected, nullptr, 32, 24, format);
}

TEST(Concurrency, SmartRendersOnSeveralThreadsMatchTheRenderer) {
    TestHost host;
    host.iterate_threads = 3;
    // Ints rather than bools, because std::vector<bool> packs its elements into shared words and
    // threads writing neighbouring results would then race.
    std::vector<int> matched(kCommandThreads * kFramesPerThread, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kCommandThreads; ++t) {
        threads.emplace_back([&host, &matched, t] {
            for (int i = 0; i < kFramesPerThread; ++i) {
                const int frame = t * kFramesPerThread + i;
                matched[static_cast<std::size_t>(frame)] = RenderFrame(host, frame) ? 1 : 0;
            }
        });
    }
    // Joining comes before the results and suite counts are read, so these reads need no lock.
    for (std::thread& thread : threads) thread.join();
    for (std::size_t frame = 0; frame < matched.size(); ++frame) {
        EXPECT_EQ(matched[frame], 1) << "frame " << frame;
    }
    EXPECT_TRUE(host.SuitesBalanced());
}

}  // namespace
}  // namespace trellisant::testing
