// Running a render's row bands on several threads: the host's multi-thread
// suite with its processor count where it has one, otherwise threads of
// the plug-in's own, never more than the processors the process may use.
#pragma once

#include "ofx/ofx_suites.h"

namespace trellisant::ofx {

// Shades band `index` of `count`; any thread may call it, for any band,
// once per band.
using BandFunction = void (*)(unsigned index, unsigned count, void* arg);

// Calls band for every band of at most `most_bands`, on as many threads as
// the host or the process allows, and returns when all have run.
void RunBands(const HostSuites& s, unsigned most_bands, BandFunction band, void* arg);

// Joins the plug-in's own threads, if any were started (the unload action).
void StopOwnThreads();

}  // namespace trellisant::ofx
