// The threads the iterate suites run per-pixel functions on, and how a range
// of rows is cut into bands for them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "threading/row_bands.h"

namespace trellisant::offline {

using trellisant::RowBand;

// Cuts rows [first_row, end_row) into contiguous bands, in order, each at least
// one row, about four per thread so that uneven rows still balance.
std::vector<RowBand> SplitRows(int first_row, int end_row, int threads);

// A fixed set of threads. Run() hands out task indices 0..count-1 to the
// workers and the calling thread and returns when all are done. One Run() at a
// time; a Run() from inside a task runs its tasks inline.
//
// The calling thread is one of the `threads`, so a pool always works: when
// the system refuses to start a worker (a process limit), the pool keeps
// those that started and StartError() says why it has fewer.
class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int Threads() const { return static_cast<int>(workers_.size()) + 1; }
    int RequestedThreads() const { return requested_; }
    // Why Threads() < RequestedThreads(); empty when every thread started.
    std::error_code StartError() const { return start_error_; }
    void Run(int count, const std::function<void(int)>& task);

private:
    void WorkerLoop();
    void RunTasks();

    std::vector<std::thread> workers_;
    int requested_ = 1;
    std::error_code start_error_;
    std::mutex run_mutex_;  // one Run() at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

// Tasks 0..count-1 on the pool, or one after another on the calling thread
// where there is none.
void RunOnPool(WorkerPool* pool, int count, const std::function<void(int)>& task);

// The most threads a render may ask for.
inline constexpr int kMostThreads = 256;

// Every processor the process may run on (its affinity, where the system
// keeps one), at least one and at most kMostThreads.
int DefaultThreadCount();

}  // namespace trellisant::offline
