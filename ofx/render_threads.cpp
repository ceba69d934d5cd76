#include "ofx/render_threads.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "threading/worker_pool.h"

namespace trellisant::ofx {
namespace {

// Threads of the plug-in's own for hosts without a multi-thread suite: a
// pool of the processors the process may use, started by the first render
// that needs it and joined by the unload action. Never by the process's
// end: on Windows that runs while the DLL is being unloaded, where waiting
// for a thread to end would never return; a host unloads first.
std::mutex g_pool_lock;
WorkerPool* g_pool = nullptr;

WorkerPool& OwnPool() {
    std::lock_guard<std::mutex> lock(g_pool_lock);
    if (g_pool == nullptr) {
        g_pool = new WorkerPool(static_cast<int>(std::min(UsableProcessors(), 1024u)));
    }
    return *g_pool;
}

}  // namespace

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
    const unsigned count = std::min(UsableProcessors(), most_bands);
    if (count <= 1) {
        band(0, 1, arg);
        return;
    }
    WorkerPool* pool = nullptr;
    try {
        pool = &OwnPool();
    } catch (const std::bad_alloc&) {
        band(0, 1, arg);
        return;
    }
    // A render that finds the pool busy waits its turn: the pool has a
    // thread for every processor already.
    pool->Run(static_cast<int>(count),
              [&](int index) { band(static_cast<unsigned>(index), count, arg); });
}

void StopOwnThreads() {
    std::lock_guard<std::mutex> lock(g_pool_lock);
    delete g_pool;  // joins its threads
    g_pool = nullptr;
}

}  // namespace trellisant::ofx
