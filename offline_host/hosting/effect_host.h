// The offline host: drives an effect module through its command entry point
// the way the host application does, supplies the suites and callbacks it
// asks for, and renders frames on the smart or the single-call path.
//
// An effect is opened once per module (registration, PF_Cmd_GLOBAL_SETUP,
// PF_Cmd_PARAMS_SETUP); an instance of it, as applied to a layer, carries the
// host's settings and the parameters' interface state.
//
// Shared rules:
//  - Everything the effect borrows during a command (suites, parameters,
//    layer pixels, AEGP handles) must be given back before the command
//    returns; otherwise the command fails with an EffectError naming what
//    was kept.
//  - An error code returned by the effect fails the command with an
//    EffectError naming the command and the code.
//  - The host only asks for what the effect declared it can do: a render it
//    did not declare fails with a CapabilityError before any command is sent.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "host_api/host_api.h"
#include "offline_host/hosting/effect_records.h"
#include "offline_host/hosting/host_params.h"
#include "offline_host/hosting/image.h"

namespace trellisant::offline {

// Throws std::invalid_argument for fewer than one thread.
EffectHost MakeEffectHost(const EffectModule& effect, HostOptions options);

// One track per parameter of host.params, starting at the declared defaults.
std::vector<ParamTrack> DefaultTracks(const EffectHost& host, int layer_width, int layer_height);

// Sets tracks[index] as the user does in the host application, and marks it
// set by the user. When the track really changes, the parameter is
// supervised (PF_ParamFlag_SUPERVISE) and the effect asked for it
// (PF_OutFlag_SEND_UPDATE_PARAMS_UI), sends PF_Cmd_UPDATE_PARAMS_UI once,
// with the values at time 0 after the change. Throws EffectError, and
// std::out_of_range for an index that is not a parameter's.
void ChangeParam(EffectHost& host, std::vector<ParamTrack>& tracks, std::size_t index,
                 ParamTrack track, int layer_width, int layer_height);

enum class RenderPath { kSmart, kSingle };

struct FrameRequest {
    RenderPath path = RenderPath::kSmart;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    std::array<int, 2> tile{0, 0};  // 0: the whole frame in one request
    FrameRate rate;
    int frame = 0;
};

// What a render can ask of an effect only when the effect declared it.
enum class Capability {
    kSmartRender,  // the smart render path: PF_OutFlag2_SUPPORTS_SMART_RENDER
    kFloatPixels,  // 32-bit float pixels: PF_OutFlag2_FLOAT_COLOR_AWARE
};

struct CapabilityError : EffectError {
    CapabilityError(Capability missing_capability, const std::string& message)
        : EffectError(message), missing(missing_capability) {}
    Capability missing;
};

// Throw CapabilityError unless the effect declared the path or the depth.
void RequireRenderPath(const EffectModule& effect, RenderPath path);
void RequirePixelDepth(const EffectModule& effect, PixelDepth depth);

// Renders one frame of `layer`, which is the input already downsampled to
// the request's factors; full_width and full_height are the layer's size at
// full resolution. Returns the output at the downsampled size, rendered into
// NewFrame(host, ...).
HostImage RenderFrame(EffectHost& host, const std::vector<ParamTrack>& tracks,
                      const HostImage& layer, int full_width, int full_height,
                      const FrameRequest& request);

// Hands a rendered frame back once its pixels are no longer needed, so that
// the next frame of its depth and size reuses its storage: a host rendering
// a sequence then allocates once. On Windows a new 8 MB image costs more
// than rendering into it (its pages are faulted in and zeroed one by one).
void RecycleFrame(EffectHost& host, HostImage frame);

// A zero-filled (transparent) image to render into: the storage handed back
// by RecycleFrame where its depth and size match, else a new one (and a
// spare of another size is freed first).
HostImage NewFrame(EffectHost& host, PixelDepth depth, int width, int height);

}  // namespace trellisant::offline
