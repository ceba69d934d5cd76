// The records of an opened effect and of one instance of it. Plain data that
// every part of hosting shares: the commands that fill them (effect_module.h,
// effect_host.h) and the running command's context (command_context.h).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host_api/host_api.h"
#include "offline_host/hosting/effect_identity.h"
#include "offline_host/hosting/host_params.h"
#include "offline_host/hosting/image.h"
#include "offline_host/hosting/module_loader.h"
#include "offline_host/hosting/worker_pool.h"

namespace trellisant::offline {

// A loaded module after registration and set-up: what every instance shares.
struct EffectModule {
    LoadedModule module;
    EffectIdentity identity;
    A_u_long version = 0;
    PF_OutFlags out_flags = 0;
    PF_OutFlags2 out_flags2 = 0;
    std::vector<HostParam> params;  // as declared; index 0 is the input layer
};

// How the host serves an instance's commands.
struct HostOptions {
    int threads = 1;                        // for the iterate suites, at least 1
    std::set<std::string> withheld_suites;  // suite names the host acts as lacking
    // Told, once per instance, when the system started fewer threads than
    // `threads` (the render goes on with those that started).
    std::function<void(const std::string&)> notice = nullptr;
};

// One instance of an effect. Its threads start with its first render.
struct EffectHost {
    const EffectModule* effect = nullptr;  // outlives the instance
    HostOptions options;
    std::vector<HostParam> params;     // the declared ones, with the interface state the effect set
    std::unique_ptr<WorkerPool> pool;  // options.threads, once a render needs them
    HostImage spare_frame;             // a rendered frame handed back (RecycleFrame)
};

}  // namespace trellisant::offline
