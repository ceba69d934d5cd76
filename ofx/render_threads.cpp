#include "ofx/render_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace trellisant::ofx {
namespace {

// Threads of the plug-in's own for hosts without a multi-thread suite:
// started on first use, one fewer than the processors the process may use
// (the calling thread shades bands too), kept until the host unloads the
// plug-in. One render at a time uses them; a render that finds them busy
// (renders on several host threads at once) shades on its own thread.
struct PoolJob {
    BandFunction band;
    void* arg;
    unsigned count;
    std::atomic<unsigned> next{0};
};

void TakeBands(PoolJob& job) {
    for (unsigned i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
        job.band(i, job.count, job.arg);
    }
}

class BandPool {
public:
    // False (nothing run) when the pool is busy or has no thread.
    bool TryRun(unsigned count, BandFunction band, void* arg) {
        std::unique_lock<std::mutex> run(run_lock_, std::try_to_lock);
        if (!run.owns_lock() || !Started()) return false;
        PoolJob job{band, arg, count};
        {
            std::lock_guard<std::mutex> lock(lock_);
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
        TakeBands(job);
        // Every band is taken; wait for those the workers took, and let no
        // late worker pick the job up.
        std::unique_lock<std::mutex> lock(lock_);
        job_ = nullptr;
        finished_.wait(lock, [&] { return active_ == 0; });
        return true;
    }

    void Stop() {
        std::lock_guard<std::mutex> run(run_lock_);
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(lock_);
            stopping_ = true;
            workers.swap(workers_);
        }
        wake_.notify_all();
        for (std::thread& worker : workers) worker.join();
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = false;
        started_ = false;
    }

    ~BandPool() {
        // At process exit: threads are told to stop, not waited for (on
        // Windows they may already be gone, and waiting under the loader's
        // lock would never end). The host's unload has joined them before.
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.detach();
    }

private:
    bool Started() {
        std::lock_guard<std::mutex> lock(lock_);
        if (!started_) {
            started_ = true;
            const unsigned wanted = UsableProcessorCount() - 1;
            try {
                for (unsigned i = 0; i < wanted; ++i) workers_.emplace_back(&BandPool::Work, this);
            } catch (const std::exception&) {
                // fewer threads than processors: the pool works with those
            }
        }
        return !workers_.empty();
    }

    void Work() {
        std::unique_lock<std::mutex> lock(lock_);
        uint64_t seen = generation_;
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || (job_ != nullptr && generation_ != seen); });
            if (stopping_) return;
            seen = generation_;
            PoolJob* job = job_;
            ++active_;
            lock.unlock();
            TakeBands(*job);
            lock.lock();
            if (--active_ == 0) finished_.notify_all();
        }
    }

    std::mutex run_lock_;  // one render at a time
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<std::thread> workers_;
    PoolJob* job_ = nullptr;
    uint64_t generation_ = 0;
    unsigned active_ = 0;
    bool started_ = false;
    bool stopping_ = false;
};

BandPool& Pool() {
    static BandPool pool;
    return pool;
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
    if (!Pool().TryRun(count, band, arg)) band(0, 1, arg);
}

void StopOwnThreads() { Pool().Stop(); }

}  // namespace trellisant::ofx
