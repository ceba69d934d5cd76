// A fixed set of threads that runs a task's indices, for every face that
// shades on several threads: the offline host's iterate suites and sequence,
// the frei0r filter, and the process-wide pool they can share. Standard
// library only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace trellisant {

// Run() hands out task indices 0..count-1 to the workers and the calling
// thread and returns when all are done. One Run() at a time: a second caller
// waits for the first; a Run() from inside a task of any pool runs its tasks
// inline.
//
// The calling thread is one of the `threads`, so a pool always works: when
// the system refuses to start a worker (a process limit), the pool keeps
// those that started and StartError() says why it has fewer. Workers wait
// for work without spinning.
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
    void RunTasks(const std::function<void(int)>& task, int count);

    std::vector<std::thread> workers_;
    int requested_ = 1;
    std::error_code start_error_;
    std::mutex run_mutex_;  // one Run() at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};  // the next index to hand out
    int busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

// The processors this process may run on: the hardware's concurrency, or
// fewer where the process is limited to some (taskset, a container's
// cpuset); at least 1.
unsigned UsableProcessors();

// The process's pool: UsableProcessors() threads (the caller's among them),
// started by the first call and kept until the process ends or the library
// holding it is unloaded. Shared by every caller, so that hosts running
// several frames at once never run more of its threads than processors.
// Throws std::bad_alloc only.
WorkerPool& SharedWorkerPool();

}  // namespace trellisant
