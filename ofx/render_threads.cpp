#include "ofx/render_threads.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace trellisant::ofx {
namespace {

struct OwnBands {
    BandFunction band;
    void* arg;
    unsigned count;
};

void RunOnOwnThreads(unsigned count, BandFunction band, void* arg) {
    std::vector<std::thread> workers;
    try {
        workers.reserve(count - 1);
        for (unsigned i = 1; i < count; ++i) {
            try {
                workers.emplace_back(band, i, count, arg);
            } catch (const std::system_error&) {
                band(i, count, arg);  // no thread to be had: this one does it
            }
        }
    } catch (const std::bad_alloc&) {
        for (unsigned i = static_cast<unsigned>(workers.size()) + 1; i < count; ++i)
            band(i, count, arg);
    }
    band(0, count, arg);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

unsigned UsableProcessorCount() {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return std::min(hardware, static_cast<unsigned>(count));
    }
#endif
    return hardware;
}

void RunBands(const HostSuites& s, unsigned most_bands, BandFunction band, void* arg) {
    most_bands = std::max(1u, most_bands);
    if (s.thread != nullptr && s.thread->multiThread != nullptr) {
        // The host's threads, as many as it has processors: asked for 0 some
        // hosts run nothing. The band count comes from the host's call.
        unsigned cpus = 1;
        if (s.thread->multiThreadNumCPUs == nullptr ||
            s.thread->multiThreadNumCPUs(&cpus) != kOfxStatOK || cpus < 1) {
            cpus = 1;
        }
        const unsigned count = std::min(cpus, most_bands);
        if (count > 1 && s.thread->multiThread(band, count, arg) == kOfxStatOK) return;
        band(0, 1, arg);  // every pixel once more, on this thread: same values
        return;
    }
    const unsigned count = std::min(UsableProcessorCount(), most_bands);
    if (count <= 1) {
        band(0, 1, arg);
        return;
    }
    RunOnOwnThreads(count, band, arg);
}

}  // namespace trellisant::ofx
