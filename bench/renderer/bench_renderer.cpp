// Cost per pixel of shading a 1920x1080 buffer with PixelFunc8/16/Float,
// called through a function pointer row by row as a host iterator does, for
// every geometry and a spread of blend modes; and of the row path
// (ShadeRowRgba8, the frei0r filter's) beside the per-pixel path in the
// dense, rich and drawgrid looks and without lines (the row path's floor). Two floors are measured
// with every case, one pass of each after each pass of the case: memcpy of the same buffer and the
// same iteration over an empty per-pixel function. Every case reports ns_per_pixel and its ratios
// to both floors of its depth; as the floors share the case's moment, a machine whose speed drifts
// (other work, frequency changes) moves both sides of a ratio alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "bench/renderer/empty_pixel_func.h"
#include "host_api/host_api.h"
#include "renderer/access/pixel_access.h"
#include "renderer/isa/span_functions.h"
#include "renderer/shading/render_settings.h"
#include "tests/renderer/effect_params.h"
#include "tests/renderer/reference_shading.h"

namespace trellisant::bench {
namespace {

constexpr A_long kWidth = 1920;
constexpr A_long kHeight = 1080;
constexpr double kPixels = double{kWidth} * kHeight;
const std::string kSize = "1920x1080";

// A layer gradient with varying alpha, and an output buffer.
template <typename Pixel>
struct Buffers {
    std::vector<Pixel> source;
    std::vector<Pixel> output;
    Buffers() : source(static_cast<std::size_t>(kWidth) * kHeight), output(source.size()) {
        for (A_long y = 0; y < kHeight; ++y) {
            for (A_long x = 0; x < kWidth; ++x) {
                source[static_cast<std::size_t>(y) * kWidth + x] = Gradient(x, y);
            }
        }
    }
    static Pixel Gradient(A_long x, A_long y);
    std::size_t bytes() const { return source.size() * sizeof(Pixel); }
};

template <>
PF_Pixel Buffers<PF_Pixel>::Gradient(A_long x, A_long y) {
    return {static_cast<A_u_char>(128 + y % 128), static_cast<A_u_char>(x % 256),
            static_cast<A_u_char>(y % 256), static_cast<A_u_char>((x + y) % 256)};
}
template <>
PF_Pixel16 Buffers<PF_Pixel16>::Gradient(A_long x, A_long y) {
    return {static_cast<A_u_short>(16384 + (y % 128) * 128), static_cast<A_u_short>(x * 17),
            static_cast<A_u_short>(y * 30), static_cast<A_u_short>((x + y) * 11)};
}
template <>
PF_PixelFloat Buffers<PF_PixelFloat>::Gradient(A_long x, A_long y) {
    return {0.5f + static_cast<float>(y % 128) / 256.0f, static_cast<float>(x) / kWidth,
            static_cast<float>(y) / kHeight, static_cast<float>(x + y) / (kWidth + kHeight)};
}

template <typename Pixel>
Buffers<Pixel>& SharedBuffers() {
    static Buffers<Pixel> buffers;
    return buffers;
}

template <typename Pixel>
using PixelFn = PF_Err (*)(void*, A_long, A_long, Pixel*, Pixel*);

// The host iterator's loop: one call per pixel through a pointer the
// compiler cannot see through (read from a volatile once per row).
template <typename Pixel>
void IterateLikeHost(PixelFn<Pixel> const volatile& fn, void* refcon, Buffers<Pixel>& buffers) {
    for (A_long y = 0; y < kHeight; ++y) {
        const PixelFn<Pixel> call = fn;
        Pixel* in = buffers.source.data() + static_cast<std::size_t>(y) * kWidth;
        Pixel* out = buffers.output.data() + static_cast<std::size_t>(y) * kWidth;
        for (A_long x = 0; x < kWidth; ++x) call(refcon, x, y, in + x, out + x);
    }
    benchmark::ClobberMemory();
}

// The empty per-pixel function of each depth, for the floors.
template <typename Pixel>
PixelFn<Pixel> g_empty_fn = nullptr;

// Processor time of this process in seconds. The ratios are formed from
// processor time rather than wall time, so that other work on a shared
// machine inflates them less.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

template <typename Run>
double CpuSecondsOf(Run run) {
    const double start = CpuSeconds();
    run();
    return CpuSeconds() - start;
}

template <typename Pixel>
void RunMemcpy(Buffers<Pixel>& buffers) {
    std::memcpy(buffers.output.data(), buffers.source.data(), buffers.bytes());
    benchmark::ClobberMemory();
}

// Times the loop body in processor time, each pass followed by one pass of
// each floor outside the library's timer, and reports per-pixel cost and
// its ratios to the floors.
template <typename Pixel, typename Run>
void TimeAndReport(benchmark::State& state, Run run) {
    Buffers<Pixel>& buffers = SharedBuffers<Pixel>();
    const PixelFn<Pixel> volatile empty = g_empty_fn<Pixel>;
    double case_seconds = 0.0;
    double empty_seconds = 0.0;
    double memcpy_seconds = 0.0;
    for (auto _ : state) {
        case_seconds += CpuSecondsOf(run);
        state.PauseTiming();
        empty_seconds += CpuSecondsOf([&] { IterateLikeHost<Pixel>(empty, nullptr, buffers); });
        memcpy_seconds += CpuSecondsOf([&] { RunMemcpy(buffers); });
        state.ResumeTiming();
    }
    const double pixels = static_cast<double>(state.iterations()) * kPixels;
    state.counters["ns_per_pixel"] = case_seconds * 1e9 / pixels;
    state.counters["ratio_to_empty"] = case_seconds / empty_seconds;
    state.counters["ratio_to_memcpy"] = case_seconds / memcpy_seconds;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPixels));
}

template <typename Pixel>
void BenchMemcpy(benchmark::State& state) {
    Buffers<Pixel>& buffers = SharedBuffers<Pixel>();
    TimeAndReport<Pixel>(state, [&] { RunMemcpy(buffers); });
}

template <typename Pixel>
void BenchEmptyIteration(benchmark::State& state, PixelFn<Pixel> empty) {
    Buffers<Pixel>& buffers = SharedBuffers<Pixel>();
    const PixelFn<Pixel> volatile fn = empty;
    TimeAndReport<Pixel>(state, [&] { IterateLikeHost<Pixel>(fn, nullptr, buffers); });
}

template <typename Pixel>
void BenchShading(benchmark::State& state, PixelFn<Pixel> pixel_fn, RenderSettings settings) {
    Buffers<Pixel>& buffers = SharedBuffers<Pixel>();
    const PixelFn<Pixel> volatile fn = pixel_fn;

    // Verify once before timing: the function must have written the output.
    std::memset(buffers.output.data(), 0xCD, buffers.bytes());
    IterateLikeHost<Pixel>(fn, &settings, buffers);
    Pixel sentinel;
    std::memset(&sentinel, 0xCD, sizeof sentinel);
    std::size_t written = 0;
    for (const Pixel& p : buffers.output) {
        written += std::memcmp(&p, &sentinel, sizeof p) != 0 ? 1 : 0;
    }
    if (written == 0) {
        state.SkipWithError("the per-pixel function left the output untouched");
        return;
    }
    TimeAndReport<Pixel>(state, [&] { IterateLikeHost<Pixel>(fn, &settings, buffers); });
}

// The row path (the frei0r filter's on one thread): the frame's rows shaded
// by one call, the buffer read as RGBA bytes.
void ShadeRowsRgba(const RenderSettings& settings, Buffers<PF_Pixel>& buffers) {
    ShadeRowsRgba8(settings, 0, 0, kHeight, kWidth,
                   reinterpret_cast<const uint8_t*>(buffers.source.data()),
                   reinterpret_cast<uint8_t*>(buffers.output.data()),
                   int64_t{kWidth} * static_cast<int64_t>(sizeof(PF_Pixel)));
    benchmark::ClobberMemory();
}

void BenchRowShading(benchmark::State& state, RenderSettings settings) {
    Buffers<PF_Pixel>& buffers = SharedBuffers<PF_Pixel>();
    TimeAndReport<PF_Pixel>(state, [&] { ShadeRowsRgba(settings, buffers); });
}

struct Mode {
    const char* name;
    int32_t popup_value;
};
constexpr Mode kModes[] = {{"none", blend_mode::kNone},
                           {"normal", blend_mode::kNormal},
                           {"soft-light", blend_mode::kSoftLight},
                           {"hue", blend_mode::kHue},
                           {"dither", blend_mode::kDither}};

struct Geometry {
    const char* name;
    int32_t value;
};
constexpr Geometry kGeometries[] = {
    {"square", SQUARE}, {"diamond", DIAMOND}, {"triangle", TRIANGLE}, {"hex", HEX}};

// The default look (cell 100, line width 2), turned 15 degrees so that no
// line runs along a row or column; the dense look (cell 8, line width 3)
// puts most pixels on a line; the rich look (cell 60, line width 4, turned
// 15 degrees) is what the effect is picked for; drawgrid's look (cell 100,
// line width 2, unturned, hard, opaque) is ffmpeg's drawgrid filter's.
struct Look {
    const char* name;
    double cell_size;
    double line_width;
    double rotation_degrees = 15;
    bool antialiasing = true;
    bool opaque = false;
};
constexpr Look kDefaultLook{"", 100, 2};
constexpr Look kDenseLook{"dense", 8, 3};
constexpr Look kRichLook{"rich", 60, 4};
constexpr Look kDrawgridLook{"drawgrid", 100, 2, 0, false, true};

RenderSettings BenchSettings(int32_t geometry, int32_t blend_mode, Look look = kDefaultLook) {
    testing::EffectValues values;
    values.geometry = geometry;
    values.center_x = 960;
    values.center_y = 540;
    values.rotation_degrees = look.rotation_degrees;
    values.cell_size = look.cell_size;
    values.line_width = look.line_width;
    values.line_color = {255, 255, 160, 40};
    values.blend_mode = blend_mode;
    values.opacity = look.opaque ? 100 : 90;
    values.antialiasing = look.antialiasing ? 1 : 0;
    values.dither_seed = 1000;
    return testing::Resolve(values);
}

template <typename Pixel>
void RegisterDepth(const char* function_name, PixelFn<Pixel> pixel_fn, PixelFn<Pixel> empty,
                   const char* depth_name) {
    benchmark::RegisterBenchmark((std::string("memcpy ") + depth_name + " " + kSize).c_str(),
                                 BenchMemcpy<Pixel>);
    benchmark::RegisterBenchmark(
        (std::string("empty ") + function_name + " " + kSize).c_str(),
        [empty](benchmark::State& state) { BenchEmptyIteration<Pixel>(state, empty); });
    for (const Geometry& geometry : kGeometries) {
        for (const Mode& mode : kModes) {
            const std::string name =
                std::string(function_name) + " " + geometry.name + " " + mode.name + " " + kSize;
            const RenderSettings settings = BenchSettings(geometry.value, mode.popup_value);
            benchmark::RegisterBenchmark(name.c_str(),
                                         [pixel_fn, settings](benchmark::State& state) {
                                             BenchShading<Pixel>(state, pixel_fn, settings);
                                         });
        }
    }
}

// 8-bit, every geometry, the per-pixel path and the row path side by side:
// Normal in the dense look; Normal, Soft Light and Hue in the rich look;
// Normal in drawgrid's look.
void RegisterLooks() {
    struct LookMode {
        Look look;
        Mode mode;
    };
    const LookMode cases[] = {{kDenseLook, kModes[1]},
                              {kRichLook, kModes[1]},
                              {kRichLook, kModes[2]},
                              {kRichLook, kModes[3]},
                              {kDrawgridLook, kModes[1]}};
    for (const LookMode& c : cases) {
        for (const Geometry& geometry : kGeometries) {
            const RenderSettings settings =
                BenchSettings(geometry.value, c.mode.popup_value, c.look);
            const std::string name =
                std::string(geometry.name) + " " + c.mode.name + " " + c.look.name + " " + kSize;
            benchmark::RegisterBenchmark(("PixelFunc8 " + name).c_str(),
                                         [settings](benchmark::State& state) {
                                             BenchShading<PF_Pixel>(state, PixelFunc8, settings);
                                         });
            benchmark::RegisterBenchmark(
                ("ShadeRowRgba8 " + name).c_str(),
                [settings](benchmark::State& state) { BenchRowShading(state, settings); });
        }
    }
}

}  // namespace
}  // namespace trellisant::bench

int main(int argc, char** argv) {
    using namespace trellisant;
    using namespace trellisant::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // TRELLISANT_SPAN_ISA=scalar|sse2|avx2|avx512 measures with that
    // instruction set for the spans measured ahead (default: the renderer's
    // own choice).
    if (const char* isa = std::getenv("TRELLISANT_SPAN_ISA")) {
        struct IsaName {
            const char* name;
            SpanIsa isa;
        };
        constexpr IsaName kIsaNames[] = {{"scalar", SpanIsa::kScalar},
                                         {"sse2", SpanIsa::kSse2},
                                         {"avx2", SpanIsa::kAvx2},
                                         {"avx512", SpanIsa::kAvx512}};
        const IsaName* chosen =
            std::find_if(std::begin(kIsaNames), std::end(kIsaNames),
                         [&](const IsaName& entry) { return std::strcmp(entry.name, isa) == 0; });
        if (chosen == std::end(kIsaNames) || !UseSpanIsa(chosen->isa)) {
            std::fprintf(stderr,
                         "TRELLISANT_SPAN_ISA=%s: not an instruction set this machine has\n", isa);
            return 1;
        }
    }
    g_empty_fn<PF_Pixel> = EmptyPixelFunc8;
    g_empty_fn<PF_Pixel16> = EmptyPixelFunc16;
    g_empty_fn<PF_PixelFloat> = EmptyPixelFuncFloat;

    RegisterDepth<PF_Pixel>("PixelFunc8", PixelFunc8, EmptyPixelFunc8, "8-bit");
    RegisterLooks();
    // Line width 0: every pixel takes the path of pixels proven uncovered;
    // the row path's ratio to memcpy is its floor.
    {
        const RenderSettings settings =
            BenchSettings(SQUARE, blend_mode::kNormal, Look{"no-lines", 100, 0});
        benchmark::RegisterBenchmark(("PixelFunc8 square normal no-lines " + kSize).c_str(),
                                     [settings](benchmark::State& state) {
                                         BenchShading<PF_Pixel>(state, PixelFunc8, settings);
                                     });
        benchmark::RegisterBenchmark(
            ("ShadeRowRgba8 square normal no-lines " + kSize).c_str(),
            [settings](benchmark::State& state) { BenchRowShading(state, settings); });
    }
    // The same shading written plainly from the rules, for comparison.
    for (const char* geometry : {"square", "hex"}) {
        const int32_t value = std::string(geometry) == "square" ? SQUARE : HEX;
        const RenderSettings settings = BenchSettings(value, blend_mode::kNormal);
        benchmark::RegisterBenchmark(
            (std::string("plain PixelFunc8 ") + geometry + " normal " + kSize).c_str(),
            [settings](benchmark::State& state) {
                BenchShading<PF_Pixel>(state, testing::ReferencePixelFunc8, settings);
            });
    }
    RegisterDepth<PF_Pixel16>("PixelFunc16", PixelFunc16, EmptyPixelFunc16, "16-bit");
    RegisterDepth<PF_PixelFloat>("PixelFuncFloat", PixelFuncFloat, EmptyPixelFuncFloat, "float");

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
