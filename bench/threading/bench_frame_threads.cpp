// What the frei0r filter's frame threads cost, against a floor: one line of
// figures for the processors this process may use (run it under taskset at
// several counts; bench/frame_threads.sh does, in alternating rounds).
//
// Workloads, each on the shared pool with the filter's own bands:
//  - render: the filter's whole frame (RenderFrame), rich Hex, Normal;
//  - copy: a plain memcpy of each band, the least a band can cost;
// and input conditions:
//  - kept: the same input every frame, untouched in between;
//  - fresh: the calling thread writes the whole input before each frame, as
//    a host that reads or decodes its frames does; that write, measured
//    alone, is taken off.
// Figures: CPU time (the process's user + system) and wall time per frame,
// the least of a few repetitions.
//
// Usage: bench_frame_threads [WIDTHxHEIGHT, default 3840x2160]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frei0r/frame_render.h"
#include "frei0r/frei0r_params.h"
#include "threading/row_bands.h"
#include "threading/worker_pool.h"

namespace {

using trellisant::frei0r::Frei0rParam;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Cost {
    double cpu_ms = 0, wall_ms = 0;
};

// The least CPU and wall time per frame of `repetitions` runs of `frames`.
Cost Measure(int frames, const std::function<void(int)>& frame) {
    constexpr int kRepetitions = 5;
    Cost best{1e300, 1e300};
    frame(0);  // pages touched, the pool started
    for (int r = 0; r < kRepetitions; ++r) {
        const double cpu_start = ProcessCpuSeconds();
        const auto wall_start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) frame(f);
        const std::chrono::duration<double, std::milli> wall =
            std::chrono::steady_clock::now() - wall_start;
        best.cpu_ms = std::min(best.cpu_ms, (ProcessCpuSeconds() - cpu_start) * 1000 / frames);
        best.wall_ms = std::min(best.wall_ms, wall.count() / frames);
    }
    return best;
}

const Frei0rParam& ParamNamed(const std::string& name) {
    for (const Frei0rParam& param : trellisant::frei0r::Frei0rParams()) {
        if (param.name == name) return param;
    }
    std::fprintf(stderr, "error: no frei0r parameter \"%s\"\n", name.c_str());
    std::exit(1);
}

// The rich look: cell 60, line width 4, rotated 15 degrees, antialiased.
trellisant::RenderSettings RichHexSettings(int width, int height) {
    using namespace trellisant::frei0r;
    const FrameSize frame{width, height};
    trellisant::EffectParamDefs defs = DefaultParamDefs(frame);
    SetChoice(ParamNamed("Grid Geometry"), "Hex", defs);
    SetChoice(ParamNamed("Blend Mode"), "Normal", defs);
    SetDouble(ParamNamed("Grid Rotation"), 15.0 / 360, frame, defs);
    SetDouble(ParamNamed("Cell Size"), 0.06, frame, defs);
    SetDouble(ParamNamed("Line Width"), 0.04, frame, defs);
    SetColor(ParamNamed("Line Color"), {1.0f, 0.5f, 0.0f}, defs);
    SetDouble(ParamNamed("Antialiasing"), 1.0, frame, defs);
    return ResolveFrameSettings(defs);
}

}  // namespace

int main(int argc, char** argv) {
    int width = 3840, height = 2160;
    if (argc > 1 && std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "usage: %s [WIDTHxHEIGHT]\n", argv[0]);
        return 2;
    }
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "error: %dx%d: each side must be 1..16384\n", width, height);
        return 2;
    }
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    std::vector<uint32_t> in(pixels), out(pixels), source(2 * pixels);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = uint32_t(i * 2654435761u);
    std::memcpy(in.data(), source.data(), pixels * 4);
    const trellisant::RenderSettings settings = RichHexSettings(width, height);
    const unsigned threads = trellisant::frei0r::FrameThreadCount(width, height);
    const std::vector<trellisant::RowBand> bands =
        trellisant::frei0r::FrameBands(static_cast<unsigned>(height), threads);
    // Enough frames for about a quarter of a second on one thread.
    const int frames = int(std::clamp<std::size_t>(std::size_t(8e6) * 32 / pixels, 4, 2000));

    const auto write_input = [&](int f) {
        std::memcpy(in.data(), source.data() + std::size_t(f % 2) * pixels, pixels * 4);
    };
    const auto render = [&] {
        trellisant::frei0r::RenderFrame(settings, in.data(), out.data(), width, height, threads);
    };
    const auto copy = [&] {
        trellisant::SharedWorkerPool().Run(int(bands.size()), [&](int index) {
            const trellisant::RowBand& band = bands[std::size_t(index)];
            const std::size_t first = std::size_t(band.first_row) * width;
            const std::size_t count = std::size_t(band.end_row - band.first_row) * width;
            std::memcpy(out.data() + first, in.data() + first, count * 4);
        });
    };
    const Cost write = Measure(frames, write_input);
    const Cost render_kept = Measure(frames, [&](int) { render(); });
    const Cost render_fresh = Measure(frames, [&](int f) { write_input(f), render(); });
    const Cost copy_kept = Measure(frames, [&](int) { copy(); });
    const Cost copy_fresh = Measure(frames, [&](int f) { write_input(f), copy(); });
    std::printf("%ux%u on %u threads, %zu bands, %d frames; ms per frame (CPU wall):", width,
                height, threads, bands.size(), frames);
    const auto print = [](const char* name, Cost cost, Cost less = {}) {
        std::printf(" %s %.3f %.3f", name, cost.cpu_ms - less.cpu_ms, cost.wall_ms - less.wall_ms);
    };
    print("render-kept", render_kept);
    print("render-fresh", render_fresh, write);
    print("copy-kept", copy_kept);
    print("copy-fresh", copy_fresh, write);
    std::printf("\n");
}
