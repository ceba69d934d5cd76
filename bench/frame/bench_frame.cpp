// Whole frames rendered through the offline host (module loaded, smart path,
// 8-bit), Square and Hex, 1920x1080 and 3840x2160, on 1 and 2 threads. Each
// is reported against floors measured in the same run: a memcpy of the same
// buffer, and the host's iteration of the same buffer through an empty
// per-pixel function called through a function pointer; the 2-thread figure
// also as a speed-up over 1 thread.
// The "interleaved" cases render one frame of each kind in turn (1 thread,
// 2 threads, both floors, the copy) and form their ratios from those: on a
// shared machine whose speed drifts by the second, figures measured one
// after another can differ by half, while frames taken in turn meet the
// same conditions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/frame/empty_pixel.h"
#include "bench/frame/frame_setup.h"
#include "offline_host/hosting/pixel_iteration.h"

namespace {

using namespace trellisant::offline;

// Registers one benchmark case per combination of size, geometry and thread count, runs them
// through the library, and prints two summary tables after its own console report. The name
// helpers tie the halves together: main registers a case under a built name, CollectingReporter
// files its results under that name, and the tables rebuild the name to look the result up. The
// first table divides figures of separately run cases. The second prints counters that
// BenchInterleaved has already worked out from frames taken in turn.
struct Size {
    int width;
    int height;
};
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};
constexpr const char* kGeometries[] = {"square", "hex"};
constexpr int kThreads[] = {1, 2};

// Part of every case name, and so of the lookup keys: a change here alters registration and lookup
// together, as long as no name is written out by hand elsewhere.
std::string SizeName(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string RenderName(const char* geometry, const Size& size, int threads) {
    return std::string("frame smart ") + geometry + " normal " + SizeName(size) +
           " threads:" + std::to_string(threads);
}
std::string MemcpyName(const Size& size) { return "floor memcpy " + SizeName(size); }
std::string EmptyName(const Size& size, int threads) {
    return "floor empty iterate " + SizeName(size) + " threads:" + std::to_string(threads);
}

void BenchRender(benchmark::State& state, const char* geometry, Size size, int threads) {
    // Built before the loop, so that loading the module and making the layer stay out of the
    // timings.
    BenchFrame frame =
        MakeBenchFrame(TRELLISANT_MODULE, geometry, size.width, size.height, threads);
    // Verify once before timing: the frame must not come back untouched.
    if (!ShowsLineColour(RenderBenchFrame(frame))) {
        // After this call the library does not enter the timed loop. The run is marked as failed,
        // CollectingReporter leaves it out, and the first table drops its row.
        state.SkipWithError("no line colour found in the rendered frame");
    }
    for (auto _ : state) {
        HostImage output = RenderBenchFrame(frame);
        benchmark::DoNotOptimize(output.storage.get());
        // Runs inside the timed loop, so its cost counts as part of the frame.
        RecycleFrame(frame.host, std::move(output));
    }
}

void BenchMemcpy(benchmark::State& state, Size size) {
    const HostImage source = MakeTestImage(PixelDepth::k8, size.width, size.height);
    HostImage target = MakeImage(PixelDepth::k8, size.width, size.height);
    // Whole rows, including any padding in rowbytes, and not just width times pixel size. The
    // target must hold at least this many bytes.
    const std::size_t bytes =
        static_cast<std::size_t>(source.rowbytes) * static_cast<std::size_t>(size.height);
    for (auto _ : state) {
        std::memcpy(target.storage.get(), source.storage.get(), bytes);
        // Makes the compiler assume the copied bytes are read; without it the memcpy could be
        // dropped as a dead store.
        benchmark::ClobberMemory();
    }
}

void BenchEmptyIterate(benchmark::State& state, Size size, int threads) {
    // The pool outlives the loop, so the cost of starting threads is not part of the floor.
    WorkerPool pool(threads);
    HostImage image = MakeTestImage(PixelDepth::k8, size.width, size.height);
    PF_EffectWorld world = WorldOf(image);
    PF_IteratePixel8Func function = EmptyPixelFunc;
    // Hides the pointer's value from the optimiser, so that it cannot turn the indirect call into
    // a direct one.
    benchmark::DoNotOptimize(function);
    for (auto _ : state) {
        benchmark::DoNotOptimize(IterateWorld8(&pool, &world, nullptr, nullptr, function, &world));
    }
}

std::string InterleavedName(const char* geometry, const Size& size) {
    return std::string("interleaved ") + geometry + " normal " + SizeName(size);
}

template <typename Run>
double WallSecondsOf(Run run) {
    // steady_clock never steps back when the system time is adjusted. Wall time is what counts
    // here: processor time summed over the threads would not show the gain of a second one.
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sets up both frames, both pools and the buffers first, then adds up five separate wall times per
// iteration. The library's own time for this case covers all five steps together, so only the
// counters are meaningful per step.
void BenchInterleaved(benchmark::State& state, const char* geometry, Size size) {
    BenchFrame one_thread = MakeBenchFrame(TRELLISANT_MODULE, geometry, size.width, size.height, 1);
    BenchFrame two_threads =
        MakeBenchFrame(TRELLISANT_MODULE, geometry, size.width, size.height, 2);
    WorkerPool pool_of_one(1);
    WorkerPool pool_of_two(2);
    HostImage image = MakeTestImage(PixelDepth::k8, size.width, size.height);
    PF_EffectWorld world = WorldOf(image);
    // Read through a volatile: the call stays a call through a pointer.
    PF_IteratePixel8Func volatile empty_function = EmptyPixelFunc;
    const PF_IteratePixel8Func function = empty_function;
    HostImage copy_target = MakeImage(PixelDepth::k8, size.width, size.height);
    const std::size_t bytes =
        static_cast<std::size_t>(image.rowbytes) * static_cast<std::size_t>(size.height);
    const auto render = [&](BenchFrame& frame) {
        HostImage output = RenderBenchFrame(frame);
        benchmark::DoNotOptimize(output.storage.get());
        RecycleFrame(frame.host, std::move(output));
    };
    // Sums over all iterations, in seconds. The ratios below are taken between sums, so the
    // iteration count cancels out and a slow frame weighs by its length.
    double render_1 = 0.0, render_2 = 0.0, empty_1 = 0.0, empty_2 = 0.0, copy = 0.0;
    for (auto _ : state) {
        render_1 += WallSecondsOf([&] { render(one_thread); });
        render_2 += WallSecondsOf([&] { render(two_threads); });
        empty_1 += WallSecondsOf([&] {
            benchmark::DoNotOptimize(
                IterateWorld8(&pool_of_one, &world, nullptr, nullptr, function, &world));
        });
        empty_2 += WallSecondsOf([&] {
            benchmark::DoNotOptimize(
                IterateWorld8(&pool_of_two, &world, nullptr, nullptr, function, &world));
        });
        copy += WallSecondsOf([&] {
            std::memcpy(copy_target.storage.get(), image.storage.get(), bytes);
            benchmark::ClobberMemory();
        });
    }
    const double frames = static_cast<double>(state.iterations());
    // Seconds to milliseconds per frame: 1.2 s summed over 100 iterations gives 12 ms.
    state.counters["ms_1_thread"] = render_1 * 1e3 / frames;
    state.counters["ms_2_threads"] = render_2 * 1e3 / frames;
    state.counters["x_memcpy"] = render_1 / copy;
    state.counters["x_empty_1"] = render_1 / empty_1;
    state.counters["x_empty_2"] = render_2 / empty_2;
    state.counters["speed_up"] = render_1 / render_2;
    // The gain the bare iteration gets from a second thread, a yardstick for speed_up.
    state.counters["empty_speed_up"] = empty_1 / empty_2;
}

// Keeps the real time per iteration of every case for the summary table:
// with --benchmark_repetitions, the fastest repetition, the one least
// disturbed by whatever else the machine runs.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as mean and median, which the library adds for repetitions, are
            // no measurements of their own and are passed over, as are failed runs. The iteration
            // check also guards the division.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                const double time = run.real_accumulated_time / static_cast<double>(run.iterations);
                // Uses function_name and not the full name, to which the library appends
                // "/real_time" because of UseRealTime; the lookups in main would then find
                // nothing.
                const auto [at, inserted] = seconds.emplace(run.run_name.function_name, time);
                // emplace leaves an existing entry alone, so a later repetition must replace it
                // here: 12, 10 and 11 ms leave 10 ms.
                if (!inserted && time < at->second) at->second = time;
                if (!run.counters.empty()) counters[run.run_name.function_name] = run.counters;
            }
        }
        // The base class still prints the usual console lines.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, benchmark::UserCounters> counters;  // the last repetition's
};

}  // namespace

int main(int argc, char** argv) {
    for (const Size& size : kSizes) {
        // The library copies the name, so the temporary string behind c_str() may end with this
        // statement. UseRealTime makes wall time decide the iteration count, since work on pool
        // threads would be missed by the main thread's processor time.
        benchmark::RegisterBenchmark(MemcpyName(size).c_str(), BenchMemcpy, size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        for (int threads : kThreads) {
            benchmark::RegisterBenchmark(EmptyName(size, threads).c_str(), BenchEmptyIterate, size,
                                         threads)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
        for (const char* geometry : kGeometries) {
            for (int threads : kThreads) {
                benchmark::RegisterBenchmark(RenderName(geometry, size, threads).c_str(),
                                             BenchRender, geometry, size, threads)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
            benchmark::RegisterBenchmark(InterleavedName(geometry, size).c_str(), BenchInterleaved,
                                         geometry, size)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Gives 0 for a case that has no stored time, because a filter left it out or it failed; the
    // code below takes 0 as "not measured".
    const auto time_of = [&](const std::string& name) {
        const auto found = reporter.seconds.find(name);
        return found != reporter.seconds.end() ? found->second : 0.0;
    };
    std::printf("\n%-46s %10s %10s %12s %9s\n", "case", "ms/frame", "x memcpy", "x empty-iter",
                "speed-up");
    for (const Size& size : kSizes) {
        const double copy = time_of(MemcpyName(size));
        for (const char* geometry : kGeometries) {
            for (int threads : kThreads) {
                const double render = time_of(RenderName(geometry, size, threads));
                // The floor with the same thread count, so that both sides of the ratio have equal
                // means.
                const double empty = time_of(EmptyName(size, threads));
                const double one_thread = time_of(RenderName(geometry, size, 1));
                if (render <= 0.0) continue;
                // A floor that was not run prints as 0.0. With a render of 12 ms and a copy of 2
                // ms, the memcpy column shows 6.0.
                std::printf("%-46s %10.2f %10.1f %12.2f",
                            RenderName(geometry, size, threads).c_str(), render * 1e3,
                            copy > 0 ? render / copy : 0.0, empty > 0 ? render / empty : 0.0);
                // Only rows above one thread have a speed-up: 12 ms on one thread against 7.5 ms
                // on two prints 1.60.
                if (threads > 1 && one_thread > 0) std::printf(" %9.2f", one_thread / render);
                std::printf("\n");
            }
        }
    }

    std::printf("\nFrames taken in turn (ms per frame; ratios from the same moments):\n");
    std::printf("%-36s %9s %9s %9s %10s %10s %9s %9s\n", "case", "1 thread", "2 threads",
                "x memcpy", "x empty 1", "x empty 2", "speed-up", "empty's");
    // The map is sorted by name, so hex rows come before square ones, unlike the order of
    // registration.
    for (const auto& [name, values] : reporter.counters) {
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // prefix must stay the same as the one in InterleavedName, or the table comes out empty.
        if (name.rfind("interleaved ", 0) != 0) continue;
        const auto value = [&](const char* key) {
            const auto found = values.find(key);
            return found != values.end() ? found->second.value : 0.0;
        };
        std::printf("%-36s %9.2f %9.2f %9.1f %10.2f %10.2f %9.2f %9.2f\n", name.c_str(),
                    value("ms_1_thread"), value("ms_2_threads"), value("x_memcpy"),
                    value("x_empty_1"), value("x_empty_2"), value("speed_up"),
                    value("empty_speed_up"));
    }
    return 0;
}
