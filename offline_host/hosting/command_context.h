// One command sent to an effect: everything the effect may touch while it
// runs, what it has borrowed, and the call that checks everything borrowed
// came back. The callbacks and suites (host_suites.h) find the running
// command through effect_ref or, for calls that carry none, the thread.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host_api/host_api.h"
#include "offline_host/hosting/effect_records.h"
#include "offline_host/hosting/host_params.h"
#include "offline_host/hosting/image.h"

namespace trellisant::offline {

// An effect handle or stream handle handed out by the AEGP suites.
struct AegpHandle {
    bool is_stream = false;
    PF_ParamIndex param_index = 0;
    bool disposed = false;
};

struct HeldSuite {
    std::string name;
    A_long version;
};

struct CommandContext {
    const EffectModule* effect = nullptr;
    EffectHost* host = nullptr;  // the instance; none for the module's own commands (set-up, about)
    PF_OutData* out_data = nullptr;
    std::vector<HostParam>* declaring = nullptr;  // during PF_Cmd_PARAMS_SETUP
    const std::vector<ParamTrack>* tracks = nullptr;
    double scale_x = 1.0;  // point values are delivered in downsampled pixels
    double scale_y = 1.0;
    const HostImage* layer = nullptr;  // the downsampled input layer
    PF_EffectWorld layer_world{};      // the whole layer, for checkout_param(0)
    // Smart rendering: what the pre-render was granted, by checkout id.
    std::map<A_long, PF_LRect> granted;
    std::map<A_long, PF_EffectWorld> layer_pixels;
    std::map<A_long, int> layer_pixels_held;
    PF_EffectWorld* output = nullptr;
    // What the effect holds right now.
    std::vector<HeldSuite> suites;
    std::vector<const PF_ParamDef*> params_held;
    std::deque<AegpHandle> handles;
    std::vector<std::string> violations;
};

// The command running on this thread, or none.
CommandContext* RunningCommand();

// The command effect_ref stands for, accepted only when it is the one
// running on this thread; none otherwise.
CommandContext* ContextOf(PF_ProgPtr effect_ref);
PF_ProgPtr RefOf(CommandContext& context);

// Calls the effect with `command` as the running command; fails with an
// EffectError when it kept anything it borrowed or returned an error.
void CallEffect(CommandContext& context, PF_Cmd command, PF_InData& in_data, PF_OutData& out_data,
                PF_ParamDef** params, PF_LayerDef* output, void* extra);

}  // namespace trellisant::offline
