// The host's pixel iteration: a per-pixel function run over the rows of an
// output world, in bands on a worker pool. Behind the iterate suites, and
// usable outside any command (to measure the host's own per-pixel cost).
//
// Shared rules:
//  - Rows are independent, so the result does not depend on the thread
//    count; without a pool the calling thread does every row.
//  - `area` (none: the whole of dst) is cut to dst; an empty area is success.
//  - src is read at the same position as dst; outside src the function sees
//    a fresh transparent pixel.
//  - A pixel function's error stops the iteration after its row; the error
//    of the lowest failing row is returned.
//  - A missing dst or function, or a world whose pixel format is not the
//    function's, gives PF_Err_BAD_CALLBACK_PARAM.
#pragma once

#include "host_api/host_api.h"
#include "offline_host/hosting/worker_pool.h"

namespace trellisant::offline {

PF_Err IterateWorld8(WorkerPool* pool, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                     PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
PF_Err IterateWorld16(WorkerPool* pool, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
PF_Err IterateWorldFloat(WorkerPool* pool, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                         PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);

}  // namespace trellisant::offline
