#include "threading/worker_pool.h"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace trellisant {

namespace {
thread_local bool t_inside_pool_task = false;
}

unsigned UsableProcessors() {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
#if defined(__linux__)
    // More threads than the processors the process may run on only take turns.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return std::min(hardware, static_cast<unsigned>(count));
    }
#endif
    return hardware;
}

WorkerPool& SharedWorkerPool() {
    // Joined when the process ends or the library is unloaded; the workers
    // are then idle (no host renders while it unloads a filter).
    static WorkerPool pool(static_cast<int>(std::min(UsableProcessors(), 1024u)));
    return pool;
}

WorkerPool::WorkerPool(int threads) : requested_(std::max(threads, 1)) {
    workers_.reserve(static_cast<std::size_t>(requested_ - 1));
    for (int i = 1; i < requested_; ++i) {
        try {
            workers_.emplace_back([this] { WorkerLoop(); });
        } catch (const std::system_error& error) {
            // The ones already started wait for work; the destructor stops them.
            start_error_ = error.code();
            break;
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::RunTasks(const std::function<void(int)>& task, int count) {
    // Indices are taken without the lock: a frame's bands are many and short.
    for (int index = next_.fetch_add(1, std::memory_order_relaxed); index < count;
         index = next_.fetch_add(1, std::memory_order_relaxed)) {
        t_inside_pool_task = true;
        task(index);
        t_inside_pool_task = false;
    }
}

void WorkerPool::WorkerLoop() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        // A worker that wakes after its Run() is over finds no task.
        const std::function<void(int)>* task = task_;
        const int count = count_;
        if (task == nullptr) continue;
        ++busy_;
        lock.unlock();
        RunTasks(*task, count);
        lock.lock();
        if (--busy_ == 0) done_.notify_all();
    }
}

void WorkerPool::Run(int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
    if (workers_.empty() || t_inside_pool_task || count == 1) {
        for (int i = 0; i < count; ++i) task(i);
        return;
    }
    std::lock_guard run_lock(run_mutex_);
    {
        std::lock_guard lock(mutex_);
        task_ = &task;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        ++generation_;
    }
    // Only as many workers as there are tasks besides the caller's: the
    // others sleep on (a small frame wakes none it cannot use).
    const std::size_t wanted = static_cast<std::size_t>(count - 1);
    if (wanted >= workers_.size()) {
        wake_.notify_all();
    } else {
        for (std::size_t i = 0; i < wanted; ++i) wake_.notify_one();
    }
    RunTasks(task, count);
    std::unique_lock lock(mutex_);
    // Every index is taken; wait for the workers still inside a task.
    done_.wait(lock, [&] { return busy_ == 0; });
    task_ = nullptr;
}

}  // namespace trellisant
