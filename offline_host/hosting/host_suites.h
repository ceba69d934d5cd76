// The callbacks and suites this host hands an effect, and the PF_InData
// that carries them. Each call finds its command (command_context.h) and
// records what the effect borrows; the suite tables are the host's whole
// offer, less the suites the instance withholds.
#pragma once

#include <string>
#include <vector>

#include "host_api/host_api.h"
#include "offline_host/hosting/command_context.h"

namespace trellisant::offline {

// The PF_InData of a command of `context`: this host's interaction callbacks
// and basic suite, the layer's full-resolution size, time 0 at 24 frames per
// second, no downsampling.
PF_InData MakeInData(CommandContext& context, int full_width, int full_height);

PF_PreRenderCallbacks PreRenderCallbacks();
PF_SmartRenderCallbacks SmartRenderCallbacks();

// The basic suite, as the registration entry point receives it.
SPBasicSuite* BasicSuite();

// The names of the suites this host offers (HostOptions::withheld_suites
// takes these).
std::vector<std::string> SuiteNames();

}  // namespace trellisant::offline
