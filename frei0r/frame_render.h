// Renders one whole 8-bit RGBA frame (frei0r's RGBA8888: bytes red, green,
// blue, alpha; rows packed, width * 4 bytes each) through the plug-in's
// renderer, in row bands on several threads for large frames: the process's
// shared pool (threading/worker_pool.h), started with the first large frame
// and kept, so that no frame starts threads of its own and instances
// rendering at once on the host's threads share no more threads than there
// are processors. Every pixel depends only on the read-only settings, its
// position and its input pixel, so the result does not depend on the number
// of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "frei0r/frei0r_params.h"
#include "renderer/shading/render_settings.h"
#include "threading/row_bands.h"

namespace trellisant::frei0r {

// Resolves the settings the plug-in would use for these parameter values at
// full resolution on a frame whose origin is the layer's.
RenderSettings ResolveFrameSettings(const EffectParamDefs& defs);

// The processors this process may run on: the hardware's concurrency, or
// fewer where the process is limited to some (taskset, a container's
// cpuset).
unsigned UsableProcessorCount();

// Threads worth starting for a frame: 1 for small frames, otherwise up to
// UsableProcessorCount(), with bands of at least a few rows.
unsigned FrameThreadCount(unsigned width, unsigned height);

// The bands RenderFrame cuts a frame of `height` rows into for `threads`
// threads: several a thread, of at least a few rows; none for frames taller
// than int rows (shaded on one thread).
std::vector<RowBand> FrameBands(unsigned height, unsigned threads);

// Shades rows [0, height) of the frame in bands for `threads` threads (0 and
// 1 both mean the calling thread only) on the shared pool, which may hold
// fewer where the system started fewer. While another instance's frame is
// on the pool, this one waits for it. in and out may not overlap partially;
// the same buffer for both is fine (each pixel is read before it is written).
void RenderFrame(const RenderSettings& settings, const uint32_t* in, uint32_t* out, unsigned width,
                 unsigned height, unsigned threads);

}  // namespace trellisant::frei0r
