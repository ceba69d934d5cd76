// The offline host driving small test modules: loading and registration
// checks, the smart render protocol (pre-render data freed once per
// request), threaded iteration, what happens when an effect misbehaves, and
// the host's own rules: only declared capabilities are asked for, and each
// change of a supervised parameter is announced once.
#include "offline_host/hosting/effect_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "offline_host/hosting/effect_module.h"

namespace trellisant::offline {
namespace {

// Calls a function the loaded fake module exports; -1 when it is not loaded.
template <typename Function, typename... Arguments>
int CallFake(const char* module, const char* name, Arguments... arguments) {
    // RTLD_NOLOAD yields a handle only for a module already in the process, so the call reads the
    // counters of the copy the host is using and never loads another. A handle obtained this way
    // still adds a reference, which the dlclose below gives back.
    void* handle = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return -1;
    void* symbol = dlsym(handle, name);
    Function* function = nullptr;
    // dlsym returns an object pointer; copying its bits gives the function pointer without a cast
    // between the two kinds. A missing symbol stays null and yields -1 below.
    std::memcpy(&function, &symbol, sizeof function);
    const int result = function ? function(arguments...) : -1;
    dlclose(handle);
    return result;
}

// The count runs on across renders and tests, so callers take it before and after a step and
// compare the difference.
int PreRenderDeletes() { return CallFake<int()>(FAKE_EFFECT, "FakeEffectPreRenderDeletes"); }

// The PF_Cmd_UPDATE_PARAMS_UI commands a fake module has received so far, as
// the values of "Watch A" * 100 + "Watch B" each one delivered.
std::vector<A_long> UpdatesSeen(const char* module) {
    // Sixteen entries match the length of the log the fake keeps.
    std::vector<A_long> log(16);
    const int count = CallFake<int(A_long*, int)>(module, "FakeEffectUpdates", log.data(),
                                                  static_cast<int>(log.size()));
    // The fake goes on counting after its log is full, and CallFake gives -1 for a module that is
    // not loaded. Clamping turns 20 into 16 entries and -1 into an empty list.
    log.resize(static_cast<std::size_t>(std::clamp(count, 0, 16)));
    return log;
}

// Catches what derives from std::exception and returns its text. When nothing is thrown, the
// placeholder matches none of the expected messages, so a missing failure fails the caller's
// search.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

// Indices into the host's parameter table and tracks, in the order the fake adds them. Index 0 is
// the input layer, which the fake does not add itself.
enum { FAIL_ROW = 1, KEEP_SUITE = 2, WATCH_A = 3, WATCH_B = 4 };

struct FakeEffect : ::testing::Test {
    // The defaults are two threads and no withheld suite. The host is made from the fixture's
    // module, which outlives a host local to the test body.
    EffectHost Instance(HostOptions options = {2, {}}) {
        return MakeEffectHost(*effect, std::move(options));
    }
    std::unique_ptr<EffectModule> effect = OpenEffect(FAKE_EFFECT);
    // 97x61 is no multiple of the 32x16 tile used below, so the last column and row of tiles are
    // partial.
    HostImage layer = MakeImage(PixelDepth::k8, 97, 61);
};

TEST_F(FakeEffect, RegistersAndDeclaresItsParameters) {
    EXPECT_EQ(effect->identity.name, "Fake Effect");
    EXPECT_EQ(effect->identity.match_name, "Fake_Effect");
    // Four parameters come from the fake's setup and one is the layer at index 0.
    ASSERT_EQ(effect->params.size(), 5u);
    EXPECT_EQ(effect->params[0].def.param_type, PF_Param_LAYER);
    EXPECT_STREQ(effect->params[FAIL_ROW].def.name, "Fail Row");
    EXPECT_STREQ(effect->params[KEEP_SUITE].def.name, "Keep Suite");
    // A host needs at least one thread; zero is refused when it is made, not at the first render.
    EXPECT_THROW(MakeEffectHost(*effect, HostOptions{0, {}}), std::invalid_argument);
}

// A sequence renders into the frame handed back before it: zero-filled
// again, and only where its depth and size match.
TEST_F(FakeEffect, AFrameHandedBackIsReusedZeroFilledAtItsOwnSizeOnly) {
    EffectHost host = Instance({1, {}});
    const auto all_zero = [](const HostImage& image) {
        const std::size_t bytes =
            static_cast<std::size_t>(image.rowbytes) * static_cast<std::size_t>(image.height);
        for (std::size_t i = 0; i < bytes; ++i) {
            if (image.storage[i] != std::byte{0}) return false;
        }
        return true;
    };
    HostImage first = NewFrame(host, PixelDepth::k8, 97, 61);
    std::memset(first.storage.get(), 0xAB, static_cast<std::size_t>(first.rowbytes) * 61);
    const std::byte* storage = first.storage.get();
    RecycleFrame(host, std::move(first));

    HostImage again = NewFrame(host, PixelDepth::k8, 97, 61);
    EXPECT_EQ(again.storage.get(), storage);
    EXPECT_TRUE(all_zero(again));
    std::memset(again.storage.get(), 0xAB, static_cast<std::size_t>(again.rowbytes) * 61);
    RecycleFrame(host, std::move(again));

    for (const auto& [depth, width, height] :
         {std::tuple{PixelDepth::k16, 97, 61}, std::tuple{PixelDepth::k8, 96, 61},
          std::tuple{PixelDepth::k8, 97, 62}}) {
        const HostImage other = NewFrame(host, depth, width, height);
        EXPECT_FALSE(host.spare_frame.storage);  // the spare of another size is freed
        EXPECT_EQ(other.depth, depth);
        EXPECT_EQ(other.width, width);
        EXPECT_EQ(other.height, height);
        EXPECT_TRUE(all_zero(other));
    }

    // Rendering into a handed-back frame gives the pixels of a new one.
    const std::vector<ParamTrack> tracks = DefaultTracks(host, layer.width, layer.height);
    HostImage rendered = RenderFrame(host, tracks, layer, layer.width, layer.height, {});
    const std::vector<std::byte> expected(
        rendered.storage.get(),
        rendered.storage.get() + static_cast<std::size_t>(rendered.rowbytes) * 61);
    RecycleFrame(host, std::move(rendered));
    const HostImage next = RenderFrame(host, tracks, layer, layer.width, layer.height, {});
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), next.storage.get()));

    // With threads, the frame is zeroed in bands on them: every row, bands
    // of unequal height included (61 rows on 3 threads).
    EffectHost threaded = Instance({3, {}});
    HostImage used = RenderFrame(threaded, tracks, layer, layer.width, layer.height, {});
    ASSERT_NE(threaded.pool, nullptr);
    std::memset(used.storage.get(), 0xAB, static_cast<std::size_t>(used.rowbytes) * 61);
    RecycleFrame(threaded, std::move(used));
    EXPECT_TRUE(all_zero(NewFrame(threaded, PixelDepth::k8, 97, 61)));
}

TEST_F(FakeEffect, TilesAndThreadCountsGiveTheSamePixelsAndFreeEachPreRenderOnce) {
    for (int threads : {1, 3}) {
        EffectHost host = Instance({threads, {}});
        const std::vector<ParamTrack> tracks = DefaultTracks(host, layer.width, layer.height);
        EXPECT_FALSE(host.pool);  // no thread before a render needs one
        // A side of 0 means no tiling in that direction. 32x16 cuts both ways, while 7x61 takes
        // the full height and so cuts the width only.
        for (const std::array<int, 2> tile : {std::array<int, 2>{0, 0}, {32, 16}, {7, 61}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, tile " + std::to_string(tile[0]) +
                         "x" + std::to_string(tile[1]));
            FrameRequest request;
            request.tile = tile;
            const int before = PreRenderDeletes();
            const HostImage frame =
                RenderFrame(host, tracks, layer, layer.width, layer.height, request);
            // Rounds up to count the partial tile. For 32x16 this is (97 + 31) / 32 = 4 by (61 +
            // 15) / 16 = 4, so 16 tiles; for 7x61 it is 14 by 1.
            const int tiles_x = tile[0] ? (layer.width + tile[0] - 1) / tile[0] : 1;
            const int tiles_y = tile[1] ? (layer.height + tile[1] - 1) / tile[1] : 1;
            // Each tile is its own smart render request with its own pre-render data, so there is
            // one deletion per tile: fewer is a leak, more is a double free.
            EXPECT_EQ(PreRenderDeletes() - before, tiles_x * tiles_y);
            // The fake writes (x, y, x ^ y) in output-buffer coordinates of each tile.
            for (int y = 0; y < frame.height; ++y) {
                for (int x = 0; x < frame.width; ++x) {
                    PF_Pixel p;
                    std::memcpy(&p, PixelAddress(frame, x, y), sizeof p);
                    // Coordinates restart at every tile: with tiles 32 wide, frame column 40 holds
                    // 8.
                    const int tx = tile[0] ? x % tile[0] : x;
                    const int ty = tile[1] ? y % tile[1] : y;
                    ASSERT_EQ(p.alpha, 255);
                    // Coordinates stay below 97 and 61, so they fit the 8-bit channels without
                    // wrapping and can be compared directly.
                    ASSERT_EQ(p.red, tx) << x << "," << y;
                    ASSERT_EQ(p.green, ty) << x << "," << y;
                    ASSERT_EQ(p.blue, static_cast<A_u_char>(tx ^ ty));
                }
            }
            // A host without a pool renders on the calling thread, which counts as one.
            EXPECT_EQ(host.pool ? host.pool->Threads() : 1, threads);
        }
    }
}

// Each case makes the render fail in one way and expects the effect's error
// or the host's protocol check in the message.
TEST_F(FakeEffect, RenderFailuresAreReported) {
    const struct {
        const char* what;
        HostOptions options;
        std::size_t param;  // set to `value` when not 0
        A_long value;
        const char* message;
        int pre_render_deletes;  // -1: not counted
    } cases[] = {
        // The pre-render data is freed also when the render fails.
        {"a pixel function fails on frame row 40",
         {4, {}},
         FAIL_ROW,
         40,
         "returned error 4 (PF_Err_OUT_OF_MEMORY) to PF_Cmd_SMART_RENDER",
         1},
        {"a suite is kept",
         {2, {}},
         KEEP_SUITE,
         1,
         "did not release \"PF Iterate8 Suite\" version 2",
         -1},
        {"a suite is withheld",
         {1, {"PF Iterate8 Suite"}},
         0,
         0,
         "516 (PF_Err_BAD_CALLBACK_PARAM)",
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EffectHost host = Instance(c.options);
        // Fresh tracks for each case, so a value set for one failure cannot cause the next.
        std::vector<ParamTrack> tracks = DefaultTracks(host, layer.width, layer.height);
        // Index 0 is the layer and has no number to set, which lets 0 stand for "change nothing".
        if (c.param != 0) tracks[c.param].value.v[0] = c.value;
        const int before = PreRenderDeletes();
        const std::string error = ErrorOf(
            [&] { RenderFrame(host, tracks, layer, layer.width, layer.height, FrameRequest{}); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Only the failing pixel function is checked for its deletion: it fails after the
        // pre-render has handed over its data, and that data must still be freed exactly once.
        if (c.pre_render_deletes >= 0) {
            EXPECT_EQ(PreRenderDeletes() - before, c.pre_render_deletes);
        }
    }
}

TEST_F(FakeEffect, RefusesRendersTheEffectDidNotDeclareBeforeSendingAnything) {
    // The same fake built without its capability flags, as a module of its own.
    const std::unique_ptr<EffectModule> plain = OpenEffect(FAKE_DECLARES_NOTHING);
    struct Case {
        const EffectModule* effect;
        PixelDepth depth;
        RenderPath path;
        // The capability the host must name as missing, or nullopt when the render must go
        // through.
        std::optional<Capability> refused;
    };
    // The fake declares smart rendering but not float pixels, so 32 bits is refused on either
    // path. The plain build is refused the smart path only; 8 bits on the single path needs no
    // declaration.
    const Case cases[] = {
        {effect.get(), PixelDepth::k8, RenderPath::kSmart, std::nullopt},
        {effect.get(), PixelDepth::k16, RenderPath::kSingle, std::nullopt},
        {effect.get(), PixelDepth::k32, RenderPath::kSmart, Capability::kFloatPixels},
        {effect.get(), PixelDepth::k32, RenderPath::kSingle, Capability::kFloatPixels},
        {plain.get(), PixelDepth::k8, RenderPath::kSmart, Capability::kSmartRender},
        {plain.get(), PixelDepth::k8, RenderPath::kSingle, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.effect == plain.get() ? "declares nothing, " : "smart, ") +
                     std::to_string(static_cast<int>(c.depth)) + " bits, " +
                     (c.path == RenderPath::kSmart ? "smart" : "single"));
        EffectHost host = MakeEffectHost(*c.effect, HostOptions{});
        const std::vector<ParamTrack> tracks = DefaultTracks(host, layer.width, layer.height);
        const HostImage input = MakeImage(c.depth, layer.width, layer.height);
        FrameRequest request;
        request.path = c.path;
        const int deletes = PreRenderDeletes();
        try {
            RenderFrame(host, tracks, input, input.width, input.height, request);
            // Checks both directions: getting here is right only when no refusal was expected, and
            // the handler below fails when an expected render is refused or another capability is
            // named.
            EXPECT_FALSE(c.refused) << "rendered";
        } catch (const CapabilityError& error) {
            EXPECT_EQ(std::optional<Capability>(error.missing), c.refused) << error.what();
        }
        // A refused render never reached the pre-render.
        if (c.refused && c.effect == effect.get()) {
            EXPECT_EQ(PreRenderDeletes(), deletes);
        }
    }
}

TEST_F(FakeEffect, EachChangeOfASupervisedParameterIsAnnouncedOnceWithTheValuesAfterIt) {
    EffectHost host = Instance();
    std::vector<ParamTrack> tracks = DefaultTracks(host, layer.width, layer.height);
    const auto with_value = [](double value) {
        ParamTrack track;
        track.value.v[0] = value;
        return track;
    };
    // The log is never reset, so what it already holds is remembered here and cut off the front
    // later.
    const std::vector<A_long> before = UpdatesSeen(FAKE_EFFECT);
    // Watch B is still at its default 0, so this logs 12 * 100 + 0 = 1200. Setting Watch B to 34
    // further down logs 1234.
    ChangeParam(host, tracks, WATCH_A, with_value(12), layer.width, layer.height);
    ChangeParam(host, tracks, FAIL_ROW, with_value(50), layer.width,
                layer.height);  // not supervised
    ChangeParam(host, tracks, WATCH_B, with_value(34), layer.width, layer.height);
    ChangeParam(host, tracks, WATCH_A, with_value(12), layer.width, layer.height);  // no change
    // The static value stays 12, but the single key at 1.0 s gives 56 at time 0 too, so the log
    // gets 56 * 100 + 34 = 5634.
    ParamTrack keyed = with_value(12);
    AddKeyframe(keyed, Keyframe{1.0, ParamValue{{56}}});
    ChangeParam(host, tracks, WATCH_A, keyed, layer.width, layer.height);  // the key is a change
    std::vector<A_long> seen = UpdatesSeen(FAKE_EFFECT);
    // Guards the erase below, which would run past the end if the log had become shorter.
    ASSERT_GE(seen.size(), before.size());
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before.size()));
    // Values at time 0: a single key holds its value at every time.
    EXPECT_EQ(seen, (std::vector<A_long>{1200, 1234, 5634}));
    // An unsupervised change is still stored and marked as the user's; only the announcement is
    // left out.
    EXPECT_TRUE(tracks[FAIL_ROW].set_by_user);
    EXPECT_EQ(tracks[WATCH_A].keys.size(), 1u);
    // Index 0 is the layer, which cannot be set this way, and 5 is one past the last parameter.
    EXPECT_THROW(ChangeParam(host, tracks, 0, with_value(1), layer.width, layer.height),
                 std::out_of_range);
    EXPECT_THROW(ChangeParam(host, tracks, 5, with_value(1), layer.width, layer.height),
                 std::out_of_range);

    // An effect that did not ask for the command never gets it.
    const std::unique_ptr<EffectModule> plain = OpenEffect(FAKE_DECLARES_NOTHING);
    EffectHost quiet = MakeEffectHost(*plain, HostOptions{});
    // This module marks Watch A as supervised as well, so only the missing request for the command
    // can keep the host quiet.
    tracks = DefaultTracks(quiet, layer.width, layer.height);
    ChangeParam(quiet, tracks, WATCH_A, with_value(12), layer.width, layer.height);
    EXPECT_TRUE(UpdatesSeen(FAKE_DECLARES_NOTHING).empty());
}

TEST(ModuleLoading, RefusesModulesThatAreNotEffects) {
    struct Case {
        const char* path;
        const char* message;
    };
    // Each path fails at a different stage: the registered kind, the lookup of the entry point,
    // the loading of the library, and finding the file at all.
    const Case cases[] = {
        {FAKE_NOT_EFFECT, "is not an effect: it registers kind 'AEGP', not 'eFKT'"},
        {FAKE_NO_EFFECT_MAIN, "has no entry point EffectMain"},
        {NOT_A_MODULE, "cannot load effect module"},
        {"/nonexistent/ZN_Trellisant.so", "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string error = ErrorOf([&] { OpenEffect(c.path); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The message must also name the module, so that a user with several can tell which one
        // was refused.
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace trellisant::offline
