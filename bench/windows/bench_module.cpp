// Whole 1920x1080 8-bit frames through the offline host and the built module
// (smart path, the rich look of frame_setup.h), Square, Diamond, Triangle and
// Hex on 1 and 2 threads, against the host's own floors: its iteration of the same buffer
// through an empty per-pixel function (1 and 2 threads) and a memcpy of it.
//
// Timed with the standard clock alone, so the same program builds for
// Windows, where it runs under Wine (bench/wine_module.sh), and for Linux,
// whose figures it is read beside.
//
// Each round renders one frame of every case in turn, and beside each
// geometry's frames takes one frame of every floor: on a shared machine
// whose speed drifts by the second, frames taken in turn meet the same
// conditions. A case counts its least time over the rounds; its ratio is to
// the least of the floor frames taken beside it, the same number of them.
//
//   bench_module [--rounds N] [--module PATH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bench/frame/empty_pixel.h"
#include "bench/frame/frame_setup.h"
#include "offline_host/hosting/image.h"
#include "offline_host/hosting/pixel_iteration.h"

namespace {

using namespace trellisant::offline;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr const char* kGeometries[] = {"square", "diamond", "triangle", "hex"};
constexpr int kGeometryCount = static_cast<int>(std::size(kGeometries));

// Keeps the compiler from dropping work whose result nobody reads.
inline void KeepMemory(const void* pointer) { asm volatile("" : : "r"(pointer) : "memory"); }

template <typename Run>
double SecondsOf(Run run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The least time seen.
struct Least {
    double seconds = std::numeric_limits<double>::infinity();
    void Add(double sample) { seconds = std::min(seconds, sample); }
};

// What one geometry's slot of a round measures.
struct GeometryTimes {
    Least render_1, render_2;
    Least empty_1, empty_2, copy;  // the floors taken beside this geometry's frames
    Least allocate;                // not a floor: a new output image, shown for scale
};

struct Options {
    int rounds = 20;
    std::filesystem::path module = TRELLISANT_MODULE;
};

[[noreturn]] void Usage(const char* complaint) {
    std::fprintf(stderr, "bench_module: %s\nusage: bench_module [--rounds N] [--module PATH]\n",
                 complaint);
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) Usage(("no value after " + option).c_str());
        const char* value = argv[++i];
        if (option == "--rounds") {
            char* end = nullptr;
            const long rounds = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || rounds < 1 || rounds > 100000) {
                Usage("--rounds takes a whole number from 1 to 100000");
            }
            options.rounds = static_cast<int>(rounds);
        } else if (option == "--module") {
            options.module = value;
        } else {
            Usage(("unknown option " + option).c_str());
        }
    }
    return options;
}

const char* Platform() {
#ifdef _WIN32
    return "Windows";
#else
    return "Linux";
#endif
}

int Run(const Options& options) {
    std::vector<BenchFrame> one_thread, two_threads;
    one_thread.reserve(kGeometryCount);
    two_threads.reserve(kGeometryCount);
    for (const char* geometry : kGeometries) {
        one_thread.push_back(MakeBenchFrame(options.module, geometry, kWidth, kHeight, 1));
        two_threads.push_back(MakeBenchFrame(options.module, geometry, kWidth, kHeight, 2));
        for (BenchFrame* frame : {&one_thread.back(), &two_threads.back()}) {
            if (!ShowsLineColour(RenderBenchFrame(*frame))) {
                std::fprintf(stderr, "bench_module: no line colour in the %s frame\n", geometry);
                return 1;
            }
        }
    }
    WorkerPool pool_of_one(1);
    WorkerPool pool_of_two(2);
    if (pool_of_two.Threads() != 2) {
        std::fprintf(stderr, "bench_module: the system started only %d of 2 threads\n",
                     pool_of_two.Threads());
        return 1;
    }
    HostImage image = MakeTestImage(PixelDepth::k8, kWidth, kHeight);
    PF_EffectWorld world = WorldOf(image);
    // Read through a volatile: the call stays a call through a pointer.
    PF_IteratePixel8Func volatile empty_function = EmptyPixelFunc;
    const PF_IteratePixel8Func function = empty_function;
    HostImage copy_target = MakeImage(PixelDepth::k8, kWidth, kHeight);
    const std::size_t bytes =
        static_cast<std::size_t>(image.rowbytes) * static_cast<std::size_t>(kHeight);

    // Each frame is handed back for the next, as the command line does for a
    // sequence.
    const auto render = [](BenchFrame& frame) {
        HostImage output = RenderBenchFrame(frame);
        KeepMemory(output.storage.get());
        RecycleFrame(frame.host, std::move(output));
    };
    const auto iterate = [&](WorkerPool& pool) {
        if (IterateWorld8(&pool, &world, nullptr, nullptr, function, &world) != PF_Err_NONE) {
            std::fprintf(stderr, "bench_module: the empty iteration failed\n");
            std::exit(1);
        }
    };
    const auto copy = [&] {
        std::memcpy(copy_target.storage.get(), image.storage.get(), bytes);
        KeepMemory(copy_target.storage.get());
    };
    // A new zero-filled output image, on one thread: what a render would
    // cost more without a frame handed back.
    const auto allocate = [] {
        const HostImage output = MakeImage(PixelDepth::k8, kWidth, kHeight);
        KeepMemory(output.storage.get());
    };

    std::vector<GeometryTimes> times(kGeometryCount);
    // Round 0 warms caches, threads and the allocator and is not counted.
    for (int round = 0; round <= options.rounds; ++round) {
        for (int g = 0; g < kGeometryCount; ++g) {
            GeometryTimes sample;
            sample.render_1.Add(SecondsOf([&] { render(one_thread[g]); }));
            sample.empty_1.Add(SecondsOf([&] { iterate(pool_of_one); }));
            sample.render_2.Add(SecondsOf([&] { render(two_threads[g]); }));
            sample.empty_2.Add(SecondsOf([&] { iterate(pool_of_two); }));
            sample.copy.Add(SecondsOf(copy));
            sample.allocate.Add(SecondsOf(allocate));
            if (round == 0) continue;
            GeometryTimes& kept = times[g];
            kept.render_1.Add(sample.render_1.seconds);
            kept.render_2.Add(sample.render_2.seconds);
            kept.empty_1.Add(sample.empty_1.seconds);
            kept.empty_2.Add(sample.empty_2.seconds);
            kept.copy.Add(sample.copy.seconds);
            kept.allocate.Add(sample.allocate.seconds);
        }
    }

    std::printf("bench_module on %s: %dx%d 8-bit, smart path, least of %d rounds\n", Platform(),
                kWidth, kHeight, options.rounds);
    std::printf(
        "x empty: against the empty iteration of the same thread count; speed-up: 1 "
        "thread over 2, the empty iteration's own beside it\n");
    std::printf("%-12s %9s %8s %9s %9s %8s\n", "case", "ms/frame", "x empty", "x memcpy",
                "speed-up", "empty's");
    Least empty_1, empty_2, memcpy_floor, allocate_output;
    for (int g = 0; g < kGeometryCount; ++g) {
        const GeometryTimes& t = times[g];
        std::printf("%-12s %9.2f %8.2f %9.1f\n", (std::string(kGeometries[g]) + "/1").c_str(),
                    t.render_1.seconds * 1e3, t.render_1.seconds / t.empty_1.seconds,
                    t.render_1.seconds / t.copy.seconds);
        std::printf("%-12s %9.2f %8.2f %9.1f %9.2f %8.2f\n",
                    (std::string(kGeometries[g]) + "/2").c_str(), t.render_2.seconds * 1e3,
                    t.render_2.seconds / t.empty_2.seconds, t.render_2.seconds / t.copy.seconds,
                    t.render_1.seconds / t.render_2.seconds, t.empty_1.seconds / t.empty_2.seconds);
        empty_1.Add(t.empty_1.seconds);
        empty_2.Add(t.empty_2.seconds);
        memcpy_floor.Add(t.copy.seconds);
        allocate_output.Add(t.allocate.seconds);
    }
    std::printf("%-12s %9.2f %8.2f %9.1f\n", "empty/1", empty_1.seconds * 1e3, 1.0,
                empty_1.seconds / memcpy_floor.seconds);
    std::printf("%-12s %9.2f %8.2f %9.1f %9s %8.2f\n", "empty/2", empty_2.seconds * 1e3, 1.0,
                empty_2.seconds / memcpy_floor.seconds, "", empty_1.seconds / empty_2.seconds);
    std::printf("%-12s %9.2f\n", "memcpy", memcpy_floor.seconds * 1e3);
    std::printf(
        "%-12s %9.2f %8.2f %9.1f   (a new output image, on 1 thread; renders reuse the last)\n",
        "allocate", allocate_output.seconds * 1e3, allocate_output.seconds / empty_1.seconds,
        allocate_output.seconds / memcpy_floor.seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_module: %s\n", error.what());
        return 1;
    }
}
