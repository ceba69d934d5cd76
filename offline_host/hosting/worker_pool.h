// The threads the iterate suites run per-pixel functions on (the pool of
// threading/worker_pool.h), how a range of rows is cut into bands for them,
// and how many a render takes by default.
#pragma once

#include <functional>
#include <vector>

#include "threading/row_bands.h"
#include "threading/worker_pool.h"

namespace trellisant::offline {

using trellisant::RowBand;
using trellisant::WorkerPool;

// Cuts rows [first_row, end_row) into contiguous bands, in order, each at least
// one row, about four per thread so that uneven rows still balance.
std::vector<RowBand> SplitRows(int first_row, int end_row, int threads);

// Tasks 0..count-1 on the pool, or one after another on the calling thread
// where there is none.
void RunOnPool(WorkerPool* pool, int count, const std::function<void(int)>& task);

// The most threads a render may ask for.
inline constexpr int kMostThreads = 256;

// Every processor the process may run on (its affinity, where the system
// keeps one), at least one and at most kMostThreads.
int DefaultThreadCount();

}  // namespace trellisant::offline
