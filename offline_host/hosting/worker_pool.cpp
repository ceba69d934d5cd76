/*
 * Thin adapters that fit the shared row splitter, worker pool and processor count to the host's
 * rendering.
 */
#include "offline_host/hosting/worker_pool.h"

#include <algorithm>
#include <cstdint>

namespace trellisant::offline {

std::vector<RowBand> SplitRows(int first_row, int end_row, int threads) {
    // Zero or negative `threads` counts as one, and the 64-bit product cannot overflow; 8 threads
    // ask for 32 bands.
    return SplitRowsEvenly(first_row, end_row, std::int64_t{std::max(threads, 1)} * 4);
}

void RunOnPool(WorkerPool* pool, int count, const std::function<void(int)>& task) {
    if (pool != nullptr) {
        pool->Run(count, task);
        return;
    }
    for (int i = 0; i < count; ++i) task(i);
}

int DefaultThreadCount() {
    return static_cast<int>(std::min(UsableProcessors(), static_cast<unsigned>(kMostThreads)));
}

}  // namespace trellisant::offline
