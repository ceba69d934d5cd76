// The offline host driving small test modules: loading and registration
// checks, the smart render protocol (pre-render data freed once per
// request), threaded iteration, and what happens when an effect misbehaves.
#include "offline_host/effect_host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace trellisant::offline {
namespace {

int PreRenderDeletes() {
    void* handle = dlopen(FAKE_EFFECT, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return -1;
    void* symbol = dlsym(handle, "FakeEffectPreRenderDeletes");
    int (*function)() = nullptr;
    std::memcpy(&function, &symbol, sizeof function);
    const int count = function ? function() : -1;
    dlclose(handle);
    return count;
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

struct FakeEffect : ::testing::Test {
    std::unique_ptr<EffectHost> Open(int threads = 2) { return OpenEffect(FAKE_EFFECT, HostOptions{threads, {}}); }
    HostImage layer = MakeImage(PixelDepth::k8, 97, 61);
};

TEST_F(FakeEffect, RegistersAndDeclaresItsParameters) {
    auto host = Open();
    EXPECT_EQ(host->identity.name, "Fake Effect");
    EXPECT_EQ(host->identity.match_name, "Fake_Effect");
    ASSERT_EQ(host->params.size(), 3u);
    EXPECT_EQ(host->params[0].def.param_type, PF_Param_LAYER);
    EXPECT_EQ(host->params[1].option_name, "fail-row");
    EXPECT_EQ(host->params[2].option_name, "keep-suite");
}

TEST_F(FakeEffect, TilesAndThreadCountsGiveTheSamePixelsAndFreeEachPreRenderOnce) {
    auto host = Open();
    const std::vector<ParamTrack> tracks = DefaultTracks(*host, layer.width, layer.height);
    for (int threads : {1, 3}) {
        host->pool = std::make_unique<WorkerPool>(threads);
        for (const std::array<int, 2> tile : {std::array<int, 2>{0, 0}, {32, 16}, {7, 61}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, tile " + std::to_string(tile[0]) + "x" +
                         std::to_string(tile[1]));
            FrameRequest request;
            request.tile = tile;
            const int before = PreRenderDeletes();
            const HostImage frame = RenderFrame(*host, tracks, layer, layer.width, layer.height, request);
            const int tiles_x = tile[0] ? (layer.width + tile[0] - 1) / tile[0] : 1;
            const int tiles_y = tile[1] ? (layer.height + tile[1] - 1) / tile[1] : 1;
            EXPECT_EQ(PreRenderDeletes() - before, tiles_x * tiles_y);
            // The fake writes (x, y, x ^ y) in output-buffer coordinates of each tile.
            for (int y = 0; y < frame.height; ++y) {
                for (int x = 0; x < frame.width; ++x) {
                    PF_Pixel p;
                    std::memcpy(&p, PixelAddress(frame, x, y), sizeof p);
                    const int tx = tile[0] ? x % tile[0] : x;
                    const int ty = tile[1] ? y % tile[1] : y;
                    ASSERT_EQ(p.alpha, 255);
                    ASSERT_EQ(p.red, tx) << x << "," << y;
                    ASSERT_EQ(p.green, ty) << x << "," << y;
                    ASSERT_EQ(p.blue, static_cast<A_u_char>(tx ^ ty));
                }
            }
        }
    }
}

TEST_F(FakeEffect, PixelFunctionErrorStopsTheRenderAndIsReported) {
    auto host = Open(4);
    std::vector<ParamTrack> tracks = DefaultTracks(*host, layer.width, layer.height);
    tracks[1].value.v[0] = 40;  // fail on frame row 40
    const int before = PreRenderDeletes();
    const std::string error = ErrorOf([&] { RenderFrame(*host, tracks, layer, layer.width, layer.height, FrameRequest{}); });
    EXPECT_NE(error.find("returned error 4 (PF_Err_OUT_OF_MEMORY) to PF_Cmd_SMART_RENDER"), std::string::npos) << error;
    EXPECT_EQ(PreRenderDeletes() - before, 1);  // freed also when the render fails
}

TEST_F(FakeEffect, KeptSuiteIsReportedAsAProtocolBreach) {
    auto host = Open();
    std::vector<ParamTrack> tracks = DefaultTracks(*host, layer.width, layer.height);
    tracks[2].value.v[0] = 1;
    const std::string error = ErrorOf([&] { RenderFrame(*host, tracks, layer, layer.width, layer.height, FrameRequest{}); });
    EXPECT_NE(error.find("did not release \"PF Iterate8 Suite\" version 2"), std::string::npos) << error;
}

TEST_F(FakeEffect, WithheldSuiteMakesTheEffectFail) {
    auto host = OpenEffect(FAKE_EFFECT, HostOptions{1, {"PF Iterate8 Suite"}});
    const std::vector<ParamTrack> tracks = DefaultTracks(*host, layer.width, layer.height);
    const std::string error = ErrorOf([&] { RenderFrame(*host, tracks, layer, layer.width, layer.height, FrameRequest{}); });
    EXPECT_NE(error.find("516 (PF_Err_BAD_CALLBACK_PARAM)"), std::string::npos) << error;
}

TEST(ModuleLoading, RefusesModulesThatAreNotEffects) {
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {FAKE_NOT_EFFECT, "is not an effect: it registers kind 'AEGP', not 'eFKT'"},
        {FAKE_NO_EFFECT_MAIN, "has no entry point EffectMain"},
        {NOT_A_MODULE, "cannot load effect module"},
        {"/nonexistent/ZN_Trellisant.so", "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string error = ErrorOf([&] { OpenEffect(c.path, HostOptions{}); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace trellisant::offline
