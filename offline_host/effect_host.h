// The offline host: drives an effect module through its command entry point
// the way the host application does, supplies the suites and callbacks it
// asks for, and renders frames on the smart or the single-call path.
//
// Shared rules:
//  - Everything the effect borrows during a command (suites, parameters,
//    layer pixels, AEGP handles) must be given back before the command
//    returns; otherwise the command fails with an EffectError naming what
//    was kept.
//  - An error code returned by the effect fails the command with an
//    EffectError naming the command and the code.
#pragma once

#include "host_api/host_api.h"
#include "offline_host/host_params.h"
#include "offline_host/image.h"
#include "offline_host/module_loader.h"
#include "offline_host/worker_pool.h"

#include <array>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace trellisant::offline {

struct EffectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the module reported through its registration entry point.
struct EffectIdentity {
    std::string name;
    std::string match_name;
    std::string category;
    std::string entry_point;
    A_long kind = 0;
    A_long api_version_major = 0;
    A_long api_version_minor = 0;
    A_long reserved_info = 0;
    std::string support_url;
};

struct HostOptions {
    int threads = DefaultThreadCount();
    std::set<std::string> withheld_suites;  // suite names the host acts as lacking
};

struct EffectHost {
    LoadedModule module;
    EffectIdentity identity;
    A_u_long version = 0;
    PF_OutFlags out_flags = 0;
    PF_OutFlags2 out_flags2 = 0;
    std::vector<HostParam> params;  // index 0 is the input layer
    std::set<std::string> withheld_suites;
    std::unique_ptr<WorkerPool> pool;
};

// Loads the module, registers it, sends PF_Cmd_GLOBAL_SETUP and
// PF_Cmd_PARAMS_SETUP. Throws ModuleError or EffectError.
std::unique_ptr<EffectHost> OpenEffect(const std::filesystem::path& module_path, const HostOptions& options);

// The text PF_Cmd_ABOUT leaves in return_msg (carriage returns as new lines).
std::string AboutText(EffectHost& host);

// One track per parameter of host.params, starting at the declared defaults.
std::vector<ParamTrack> DefaultTracks(const EffectHost& host, int layer_width, int layer_height);

// Sends PF_Cmd_UPDATE_PARAMS_UI with the values at time 0, as the host
// application does when the user sets a supervised parameter.
void SendUpdateParamsUI(EffectHost& host, const std::vector<ParamTrack>& tracks, int layer_width,
                        int layer_height);

enum class RenderPath { kSmart, kSingle };

struct FrameRequest {
    RenderPath path = RenderPath::kSmart;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    std::array<int, 2> tile{0, 0};  // 0: the whole frame in one request
    FrameRate rate;
    int frame = 0;
};

// Renders one frame of `layer`, which is the input already downsampled to
// the request's factors; full_width and full_height are the layer's size at
// full resolution. Returns the output at the downsampled size.
HostImage RenderFrame(EffectHost& host, const std::vector<ParamTrack>& tracks, const HostImage& layer,
                      int full_width, int full_height, const FrameRequest& request);

// The 8-bit iterate suite's work on a given pool, outside any command: for
// measuring the host's own per-pixel cost against an effect's.
PF_Err IterateWorld8(WorkerPool* pool, PF_EffectWorld* src, PF_EffectWorld* dst, void* refcon,
                     PF_IteratePixel8Func pix_fn);

// A host error code with its name, e.g. "516 (PF_Err_BAD_CALLBACK_PARAM)".
std::string DescribeError(PF_Err error);

// A four-character code as text, e.g. "eFKT"; unprintable bytes become '?'.
std::string FourCharacters(A_long code);

}  // namespace trellisant::offline
