// The built frei0r module as a host loads it (dlopen), and the frame
// renderer behind it: bands on any number of threads give the same frame.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frei0r/frame_render.h"
#include "frei0r/frei0r_params.h"
#include "renderer/access/pixel_access.h"

extern "C" {
#include <frei0r.h>
}

namespace trellisant::frei0r {
namespace {

// The module's functions, looked up by name as ffmpeg and MLT do.
struct Module {
    // RTLD_NOW makes an unresolved symbol fail here instead of at the first call, and RTLD_LOCAL
    // keeps the module's symbols from resolving references elsewhere in the test executable. After
    // a failed load every pointer stays null and SetUp reports it.
    Module() {
        handle = dlopen(TRELLISANT_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        Bind(init, "f0r_init");
        Bind(deinit, "f0r_deinit");
        Bind(plugin_info, "f0r_get_plugin_info");
        Bind(param_info, "f0r_get_param_info");
        Bind(construct, "f0r_construct");
        Bind(destruct, "f0r_destruct");
        Bind(set, "f0r_set_param_value");
        Bind(get, "f0r_get_param_value");
        Bind(update, "f0r_update");
        Bind(update2, "f0r_update2");
    }
    ~Module() {
        if (handle != nullptr) dlclose(handle);
    }
    // F is deduced from the member, so the looked-up address takes the signature declared in
    // frei0r.h. Absent names are gathered rather than stopping at the first, so one run lists them
    // all.
    template <typename F>
    void Bind(F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(handle, name));
        if (function == nullptr) missing += std::string(name) + " ";
    }

    void* handle = nullptr;
    std::string missing;
    // decltype does not evaluate its operand, so naming f0r_init here creates no link-time
    // reference to it.
    decltype(&f0r_init) init = nullptr;
    decltype(&f0r_deinit) deinit = nullptr;
    decltype(&f0r_get_plugin_info) plugin_info = nullptr;
    decltype(&f0r_get_param_info) param_info = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) set = nullptr;
    decltype(&f0r_get_param_value) get = nullptr;
    decltype(&f0r_update) update = nullptr;
    decltype(&f0r_update2) update2 = nullptr;
};

class Frei0rModule : public ::testing::Test {
protected:
    // The handle is checked first: when loading fails, Bind never runs and `missing` is empty,
    // which would look like success. A fatal failure here skips the test body.
    void SetUp() override {
        ASSERT_NE(module.handle, nullptr) << dlerror();
        ASSERT_TRUE(module.missing.empty()) << "not exported: " << module.missing;
        ASSERT_EQ(module.init(), 1);
    }
    void TearDown() override {
        // TearDown runs even after SetUp has failed, when deinit may still be null.
        if (module.deinit != nullptr) module.deinit();
    }
    // Values are set by position in frei0r, so names are resolved through the module's own
    // descriptions. An unknown name fails the test but lets it go on with -1.
    int IndexOf(const char* name) {
        f0r_plugin_info_t info{};
        module.plugin_info(&info);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t param{};
            module.param_info(&param, i);
            if (std::string(param.name) == name) return i;
        }
        ADD_FAILURE() << "no parameter " << name;
        return -1;
    }
    void SetString(f0r_instance_t instance, const char* name, const char* value) {
        // A string parameter travels as the address of a char pointer, so what is passed is &text
        // and not the characters themselves.
        f0r_param_string text = const_cast<char*>(value);
        module.set(instance, &text, IndexOf(name));
    }
    std::string GetString(f0r_instance_t instance, const char* name) {
        f0r_param_string text = nullptr;
        module.get(instance, &text, IndexOf(name));
        // Copied into a std::string, and a null pointer becomes visible text instead of undefined
        // behaviour in the constructor.
        return text != nullptr ? text : "(null)";
    }
    void SetDouble(f0r_instance_t instance, const char* name, double value) {
        module.set(instance, &value, IndexOf(name));
    }
    double GetDouble(f0r_instance_t instance, const char* name) {
        // No test here expects -1, so a get that writes nothing shows up as a wrong value.
        double value = -1;
        module.get(instance, &value, IndexOf(name));
        return value;
    }
    // GoogleTest builds a new fixture for each test, so the module is opened afresh. TearDown
    // precedes member destruction, which puts deinit before dlclose.
    Module module;
};

TEST_F(Frei0rModule, DescribesAnRgbaFilterWithTheEffectsParameters) {
    f0r_plugin_info_t info{};
    module.plugin_info(&info);
    EXPECT_STREQ(info.name, "trellisant");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    // Fatal, because the loop below indexes Frei0rParams() up to num_params.
    ASSERT_EQ(info.num_params, static_cast<int>(Frei0rParams().size()));
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t param{};
        module.param_info(&param, i);
        EXPECT_EQ(param.name, Frei0rParams()[static_cast<std::size_t>(i)].name);
        EXPECT_EQ(param.type, static_cast<int>(Frei0rParams()[static_cast<std::size_t>(i)].type));
    }
    // Indices outside the list leave the record alone.
    for (int bad : {-1, info.num_params, std::numeric_limits<int>::max()}) {
        f0r_param_info_t param{"untouched", 99, nullptr};
        module.param_info(&param, bad);
        EXPECT_STREQ(param.name, "untouched");
    }
}

TEST_F(Frei0rModule, InstancesKeepTheirOwnValuesAndIgnoreBadOnes) {
    f0r_instance_t a = module.construct(64, 48);
    f0r_instance_t b = module.construct(64, 48);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    SetString(a, "Blend Mode", "linear_light");
    SetDouble(a, "Cell Size", 0.25);
    EXPECT_EQ(GetString(a, "Blend Mode"), "Linear Light");
    EXPECT_EQ(GetString(b, "Blend Mode"), "Normal");
    EXPECT_EQ(GetDouble(a, "Cell Size"), 0.25);
    EXPECT_EQ(GetDouble(b, "Cell Size"), 0.1);

    SetString(a, "Blend Mode", "no such mode");
    module.set(a, nullptr, IndexOf("Blend Mode"));
    SetDouble(a, "Cell Size", std::nan(""));
    SetDouble(a, "Cell Size", 0.5);
    SetDouble(a, "Cell Size", -std::numeric_limits<double>::infinity());
    EXPECT_EQ(GetString(a, "Blend Mode"), "Linear Light");
    EXPECT_EQ(GetDouble(a, "Cell Size"), 0.5);

    // A string handed out stays as it was while the host asks for others.
    f0r_param_string mode = nullptr, geometry = nullptr, again = nullptr;
    module.get(a, &mode, IndexOf("Blend Mode"));
    module.get(a, &geometry, IndexOf("Grid Geometry"));
    module.get(b, &again, IndexOf("Blend Mode"));
    EXPECT_STREQ(mode, "Linear Light");
    EXPECT_STREQ(geometry, "Square");
    module.get(a, &again, IndexOf("Blend Mode"));
    EXPECT_EQ(again, mode);

    // Calls a host should not make do nothing.
    double value = 0.5;
    module.set(a, &value, 99);
    module.set(nullptr, &value, 0);
    module.get(a, &value, -1);
    EXPECT_EQ(value, 0.5);
    module.update(a, 0.0, nullptr, nullptr);
    EXPECT_EQ(module.construct(0, 48), nullptr);
    module.destruct(a);
    module.destruct(b);
    module.destruct(nullptr);
}

// Hosts show a filter's standard error and nothing else: one line per
// instance and parameter, however often the bad value comes.
TEST_F(Frei0rModule, WarnsOnceForEachInstanceAndParameter) {
    f0r_instance_t a = module.construct(64, 48);
    f0r_instance_t b = module.construct(64, 48);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame) {
        SetString(a, "Grid Geometry", "Hexagon");
        SetDouble(a, "Cell Size", 60);
        SetDouble(a, "Line Width", 0.04);  // 4 px: fine
    }
    SetDouble(b, "Cell Size", 60);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings,
              "trellisant (frei0r): warning: \"Grid Geometry\": \"Hexagon\" is not one of Square, "
              "Diamond, Triangle, Hex; kept Square\n"
              "trellisant (frei0r): warning: \"Cell Size\": 60 (60000 px) is outside 0.002..8 "
              "(2..8000 px); clamped to 8\n"
              "trellisant (frei0r): warning: \"Cell Size\": 60 (60000 px) is outside 0.002..8 "
              "(2..8000 px); clamped to 8\n");
    EXPECT_EQ(GetString(a, "Grid Geometry"), "Square");
    EXPECT_EQ(GetDouble(a, "Cell Size"), 8.0);
    module.destruct(a);
    module.destruct(b);
}

// A frame of random RGBA bytes, alpha included.
std::vector<uint32_t> RandomFrame(unsigned width, unsigned height, unsigned seed) {
    // mt19937's sequence is fixed by the standard, so a given seed yields the same frame on every
    // platform.
    std::mt19937 random(seed);
    std::vector<uint32_t> frame(static_cast<std::size_t>(width) * height);
    for (uint32_t& pixel : frame) pixel = static_cast<uint32_t>(random());
    return frame;
}

// Dither's threshold hangs on every row's number; Soft Light composites in
// spans with tables settled once for a band of rows.
TEST_F(Frei0rModule, UpdateShadesTheWholeFrameInPlaceOrNot) {
    constexpr unsigned kWidth = 333;
    constexpr unsigned kHeight = 250;  // large enough for several bands
    struct Case {
        const char* geometry_name;
        int32_t geometry;
        const char* mode_name;
        int32_t mode;
    };
    for (const Case& c : {Case{"Triangle", TRIANGLE, "Dither", blend_mode::kDither},
                          Case{"Hex", HEX, "Soft Light", blend_mode::kSoftLight}}) {
        SCOPED_TRACE(c.mode_name);
        f0r_instance_t instance = module.construct(kWidth, kHeight);
        ASSERT_NE(instance, nullptr);
        SetString(instance, "Grid Geometry", c.geometry_name);
        SetString(instance, "Blend Mode", c.mode_name);
        SetDouble(instance, "Cell Size", 0.02);
        SetDouble(instance, "Line Width", 0.05);
        const std::vector<uint32_t> in = RandomFrame(kWidth, kHeight, 7);

        std::vector<uint32_t> out(in.size(), 0xDEADBEEF);
        module.update(instance, 0.0, in.data(), out.data());
        std::vector<uint32_t> in_place = in;
        module.update2(instance, 0.0, in_place.data(), nullptr, nullptr, in_place.data());
        module.destruct(instance);

        // The same as the plug-in's 8-bit per-pixel function on each pixel
        // (RGBA bytes as its ARGB pixels), from the same values.
        EffectParamDefs defs = DefaultParamDefs({kWidth, kHeight});
        defs[GRID_GEOMETRY].u.pd.value = c.geometry;
        defs[BLEND_MODE].u.pd.value = c.mode;
        defs[CELL_SIZE].u.fs_d.value = 0.02 * 1000;
        defs[LINE_WIDTH].u.fs_d.value = 0.05 * 100;
        RenderSettings settings = ResolveFrameSettings(defs);
        std::vector<uint32_t> expected(in.size());
        for (unsigned y = 0; y < kHeight; ++y) {
            for (unsigned x = 0; x < kWidth; ++x) {
                unsigned char rgba[4];
                std::memcpy(rgba, &in[y * kWidth + x], sizeof rgba);
                PF_Pixel pixel{rgba[3], rgba[0], rgba[1], rgba[2]};
                PixelFunc8(&settings, static_cast<A_long>(x), static_cast<A_long>(y), &pixel,
                           &pixel);
                const unsigned char shaded[4] = {pixel.red, pixel.green, pixel.blue, pixel.alpha};
                std::memcpy(&expected[y * kWidth + x], shaded, sizeof shaded);
            }
        }
        EXPECT_TRUE(out == expected);
        EXPECT_TRUE(in_place == expected);
        EXPECT_FALSE(out == in);  // the lines are there
    }
}

TEST(Frei0rFrameRender, BandsOnAnyNumberOfThreadsGiveTheSameFrame) {
    // Odd sizes, so the bands are of unequal height.
    constexpr unsigned kWidth = 101;
    // 67 is prime, so none of 2, 3, 8 or 66 threads can divide the rows evenly.
    constexpr unsigned kHeight = 67;
    EffectParamDefs defs = DefaultParamDefs({kWidth, kHeight});
    defs[GRID_GEOMETRY].u.pd.value = HEX;
    // Angles are 16.16 fixed point, so this is 30 degrees.
    defs[GRID_ROTATION].u.ad.value = 30 << 16;
    defs[CELL_SIZE].u.fs_d.value = 13;
    defs[BLEND_MODE].u.pd.value = 26;  // Dither Only: position-hashed
    const RenderSettings settings = ResolveFrameSettings(defs);
    const std::vector<uint32_t> in = RandomFrame(kWidth, kHeight, 11);

    std::vector<uint32_t> one(in.size(), 0xDEADBEEF);
    RenderFrame(settings, in.data(), one.data(), kWidth, kHeight, 1);
    // Zero must behave like one thread. 66, 67 and 1000 cover one thread fewer than rows, one per
    // row, and far more threads than rows.
    for (unsigned threads : {0u, 2u, 3u, 8u, 66u, 67u, 1000u}) {
        SCOPED_TRACE(threads);
        std::vector<uint32_t> many(in.size(), 0xDEADBEEF);
        RenderFrame(settings, in.data(), many.data(), kWidth, kHeight, threads);
        EXPECT_TRUE(many == one);
    }
    EXPECT_EQ(FrameThreadCount(64, 48), 1u);
    EXPECT_GE(FrameThreadCount(1920, 1080), 1u);
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1.
    EXPECT_LE(FrameThreadCount(1920, 1080), std::max(1u, std::thread::hardware_concurrency()));
}

// The bands a frame is cut into cover its rows once, in order, a few a
// thread (never more bands than threads * 8), none thinner than 8 rows
// unless the frame is.
TEST(Frei0rFrameRender, BandsCoverTheFrameInFewBandsOfSeveralRows) {
    struct Case {
        unsigned height, threads;
        std::size_t bands;
    };
    for (const Case& c :
         {Case{1, 1, 1}, Case{7, 4, 1}, Case{67, 2, 8}, Case{67, 0, 8}, Case{1080, 15, 120},
          Case{2160, 15, 120}, Case{2160, 1000, 270}, Case{100000, 3, 24}}) {
        SCOPED_TRACE(testing::Message() << c.height << " rows, " << c.threads << " threads");
        const std::vector<trellisant::RowBand> bands = FrameBands(c.height, c.threads);
        ASSERT_EQ(bands.size(), c.bands);
        int next = 0;
        for (const trellisant::RowBand& band : bands) {
            EXPECT_EQ(band.first_row, next);
            EXPECT_GE(band.end_row - band.first_row, std::min(8, static_cast<int>(c.height)));
            next = band.end_row;
        }
        EXPECT_EQ(next, static_cast<int>(c.height));
    }
}

// The threads of the process right now (Linux: /proc/self/status).
int ProcessThreads() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int threads = 0;
            status >> threads;
            return threads;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return -1;
}

// A host rendering several frames at once (melt's real_time=-4) shares one
// set of threads between them: the process never holds more of them than
// processors, whatever each frame asks for, and every frame is the frame one
// thread renders.
TEST(Frei0rFrameRender, FramesRenderedAtOnceShareThePoolAndStayExact) {
    constexpr unsigned kWidth = 640;
    constexpr unsigned kHeight = 360;
    constexpr int kHosts = 4;
    const int at_start = ProcessThreads();
    std::vector<RenderSettings> settings;
    std::vector<std::vector<uint32_t>> inputs;
    std::vector<std::vector<uint32_t>> expected;
    for (int host = 0; host < kHosts; ++host) {
        EffectParamDefs defs = DefaultParamDefs({kWidth, kHeight});
        defs[GRID_GEOMETRY].u.pd.value = static_cast<A_long>(1 + host);
        defs[BLEND_MODE].u.pd.value = 26;  // Dither Only: position-hashed
        settings.push_back(ResolveFrameSettings(defs));
        inputs.push_back(RandomFrame(kWidth, kHeight, static_cast<unsigned>(host)));
        expected.emplace_back(inputs.back().size());
        RenderFrame(settings.back(), inputs.back().data(), expected.back().data(), kWidth, kHeight,
                    1);
    }
    // The pool starts with the first frame shaded on several threads.
    std::vector<uint32_t> first(inputs[0].size());
    RenderFrame(settings[0], inputs[0].data(), first.data(), kWidth, kHeight, 64);
    EXPECT_TRUE(first == expected[0]);
    const int before = ProcessThreads();
    ASSERT_GT(before, 0);
    // Its workers, and a sanitizer's own thread that may start with them.
    EXPECT_LE(before, at_start + static_cast<int>(UsableProcessorCount()) - 1 + 1);
    std::atomic<bool> rendering{true};
    std::atomic<int> most{before};
    std::thread sampler([&] {
        while (rendering) most = std::max(most.load(), ProcessThreads());
    });
    std::vector<std::thread> hosts;
    std::atomic<int> wrong{0};
    for (int host = 0; host < kHosts; ++host) {
        hosts.emplace_back([&, host] {
            const auto h = static_cast<std::size_t>(host);
            std::vector<uint32_t> out(inputs[h].size());
            for (int frame = 0; frame < 20; ++frame) {
                RenderFrame(settings[h], inputs[h].data(), out.data(), kWidth, kHeight, 64);
                if (out != expected[h]) ++wrong;
            }
        });
    }
    for (std::thread& host : hosts) host.join();
    rendering = false;
    sampler.join();
    EXPECT_EQ(wrong.load(), 0);
    // Besides the pool's workers: the hosts' threads and the sampler.
    EXPECT_LE(most.load(), before + kHosts + 1);
}

// A process held to fewer processors (taskset, a container's cpuset) starts
// no more threads than it may run at once.
TEST(Frei0rFrameRender, ThreadsFollowTheProcessorsTheProcessMayUse) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned usable = UsableProcessorCount();
    const unsigned threads = FrameThreadCount(3840, 2160);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(usable, 1u);
    EXPECT_EQ(threads, 1u);
    EXPECT_EQ(UsableProcessorCount(), std::min(std::max(1u, std::thread::hardware_concurrency()),
                                               static_cast<unsigned>(CPU_COUNT(&before))));
}

// Run with thread creation failing after TRELLISANT_THREADS_THAT_START
// successes (tests/support/thread_start_limit.c); skipped otherwise.
TEST(Frei0rFrameRender, BandsWhoseThreadsCannotStartAreShadedAnyway) {
    if (std::getenv("TRELLISANT_THREADS_THAT_START") == nullptr)
        GTEST_SKIP() << "runs with thread creation limited";
    constexpr unsigned kWidth = 64;
    constexpr unsigned kHeight = 40;
    const RenderSettings settings = ResolveFrameSettings(DefaultParamDefs({kWidth, kHeight}));
    const std::vector<uint32_t> in = RandomFrame(kWidth, kHeight, 5);
    std::vector<uint32_t> one(in.size(), 0xDEADBEEF);
    RenderFrame(settings, in.data(), one.data(), kWidth, kHeight, 1);
    for (int round = 0; round < 3; ++round) {  // the later rounds start no thread at all
        // A new buffer each round, so a band left unshaded cannot be hidden by the previous
        // round's pixels.
        std::vector<uint32_t> many(in.size(), 0xDEADBEEF);
        RenderFrame(settings, in.data(), many.data(), kWidth, kHeight, 8);
        EXPECT_TRUE(many == one) << round;
    }
}

}  // namespace
}  // namespace trellisant::frei0r
