// An instance of an effect: its parameter values and the commands that
// use them, the interface update after a change and the two render paths.
#include "offline_host/hosting/effect_host.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "offline_host/hosting/command_context.h"
#include "offline_host/hosting/host_suites.h"
#include "offline_host/hosting/worker_pool.h"

namespace trellisant::offline {

namespace {

// Values of every parameter at a time, as PF_ParamDef records and the
// pointer array the single-call commands take.
struct ParamArray {
    // The pointers refer to elements of defs. Moving the struct keeps them valid because the
    // vector's buffer moves along; copying it would leave them pointing into the original.
    std::vector<PF_ParamDef> defs;
    std::vector<PF_ParamDef*> pointers;
};

ParamArray ParamsAt(const EffectHost& host, const std::vector<ParamTrack>& tracks, double seconds,
                    double scale_x, double scale_y, const PF_EffectWorld& layer) {
    ParamArray array;
    // Sized once up front, since growing the vector after the pointers are taken would invalidate
    // them.
    array.defs.resize(host.params.size());
    for (std::size_t i = 0; i < host.params.size(); ++i) {
        // Index 0 is the input layer: it has no value to evaluate, so its declared record is
        // copied and given the layer's pixels. tracks[0] is not read.
        if (i == 0) {
            array.defs[0] = host.params[0].def;
            array.defs[0].u.ld = layer;
        } else {
            DeliverValue(host.params[i], ValueAt(host.params[i], tracks[i], seconds), scale_x,
                         scale_y, array.defs[i]);
        }
    }
    for (PF_ParamDef& def : array.defs) array.pointers.push_back(&def);
    return array;
}

// Converts before dividing, so 1/2 gives 0.5 rather than 0. A denominator of 0 counts as 1, so 3/0
// gives 3.
double ScaleOf(const PF_RationalScale& scale) {
    return static_cast<double>(scale.num) / static_cast<double>(std::max<A_u_long>(scale.den, 1));
}

// PF_Cmd_UPDATE_PARAMS_UI with the values at time 0.
void SendUpdateParamsUI(EffectHost& host, const std::vector<ParamTrack>& tracks, int layer_width,
                        int layer_height) {
    CommandContext context;
    context.effect = host.effect;
    context.host = &host;
    context.tracks = &tracks;
    PF_InData in_data = MakeInData(context, layer_width, layer_height);
    PF_OutData out_data{};
    // No frame is being rendered here, so parameter 0 gets an empty world and point values are
    // delivered at full scale.
    ParamArray params = ParamsAt(host, tracks, 0.0, 1.0, 1.0, PF_EffectWorld{});
    CallEffect(context, PF_Cmd_UPDATE_PARAMS_UI, in_data, out_data, params.pointers.data(), nullptr,
               nullptr);
}

// Compares the plain value and each key's time and value exactly, without tolerance. Lists of
// different length are unequal, because std::equal gets both ends. The set_by_user mark plays no
// part.
bool SameValues(const ParamTrack& a, const ParamTrack& b) {
    const auto same_keys = [](const Keyframe& x, const Keyframe& y) {
        return x.seconds == y.seconds && x.value.v == y.value.v;
    };
    return a.value.v == b.value.v &&
           std::equal(a.keys.begin(), a.keys.end(), b.keys.begin(), b.keys.end(), same_keys);
}

// Sends the smart pre-render and render of one output rectangle into `output`
// (whose pixel (0, 0) is the rectangle's top-left corner). Frees the
// pre-render data exactly once, whatever happens.
void RenderSmartRect(CommandContext& context, PF_InData& in_data, const PF_LRect& rect,
                     const HostImage& frame) {
    PF_RenderRequest request{};
    request.rect = rect;
    request.channel_mask = 0xF;
    const A_short bitdepth = static_cast<A_short>(static_cast<int>(frame.depth));
    PF_PreRenderInput pre_input{request, bitdepth};
    PF_PreRenderOutput pre_output{};
    PF_PreRenderCallbacks pre_callbacks = PreRenderCallbacks();
    PF_PreRenderExtra pre_extra{&pre_input, &pre_output, &pre_callbacks};
    // Declared before the first command, so its destructor runs on the early return for an empty
    // result, after the render, and when either command throws. It holds a reference, and so sees
    // the function and data the effect stored later. Nothing is called unless both are set.
    struct PreRenderDataOwner {
        PF_PreRenderOutput& output;
        ~PreRenderDataOwner() {
            if (output.delete_pre_render_data_func && output.pre_render_data) {
                output.delete_pre_render_data_func(output.pre_render_data);
            }
        }
    } owner{pre_output};
    PF_OutData out_data{};
    CallEffect(context, PF_Cmd_SMART_PRE_RENDER, in_data, out_data, nullptr, nullptr, &pre_extra);

    // The output buffer covers what the effect said it will produce, cut to the frame.
    const PF_LRect result{std::max(pre_output.result_rect.left, 0),
                          std::max(pre_output.result_rect.top, 0),
                          std::min(pre_output.result_rect.right, frame.width),
                          std::min(pre_output.result_rect.bottom, frame.height)};
    // Nothing to draw: the render command is skipped and the frame keeps its pixels. In a frame
    // 100 wide, a result from 120 to 150 is cut to left 120 and right 100, which ends here.
    if (result.right <= result.left || result.bottom <= result.top) return;
    // A result covering the whole frame is rendered straight into it, which saves the temporary
    // image and the copy.
    const bool whole_frame = result.left == 0 && result.top == 0 && result.right == frame.width &&
                             result.bottom == frame.height;
    HostImage tile;
    PF_EffectWorld output_world;
    if (whole_frame) {
        output_world = WorldOf(frame);
    } else {
        // The buffer has the size of the cut result, not of the requested rectangle: a result from
        // (10, 20) to (60, 50) needs 50 by 30 pixels.
        tile = MakeImage(frame.depth, result.right - result.left, result.bottom - result.top);
        output_world = WorldOf(tile);
    }
    // Set only for the render command, so the output is not available during the pre-render. It
    // points to a local variable and is cleared once the command succeeds.
    context.output = &output_world;
    // Carries the same request as the pre-render, together with the data the effect left there for
    // itself.
    PF_SmartRenderInput input{request, bitdepth, pre_output.pre_render_data};
    PF_SmartRenderCallbacks callbacks = SmartRenderCallbacks();
    PF_SmartRenderExtra extra{&input, &callbacks};
    // Starts empty again, so nothing the pre-render wrote is carried into the render command.
    out_data = PF_OutData{};
    CallEffect(context, PF_Cmd_SMART_RENDER, in_data, out_data, nullptr, nullptr, &extra);
    context.output = nullptr;
    // Pixel (0, 0) of the tile belongs at the result's top-left corner, which can differ from the
    // corner of the requested rectangle.
    if (!whole_frame) CopyInto(frame, tile, result.left, result.top);
}

}  // namespace

EffectHost MakeEffectHost(const EffectModule& effect, HostOptions options) {
    if (options.threads < 1)
        throw std::invalid_argument("an effect host needs at least one thread");
    EffectHost host;
    // Only the address is kept, so the module must outlive the host.
    host.effect = &effect;
    host.options = std::move(options);
    // A copy, so each instance has its own parameter records and leaves the module's untouched.
    host.params = effect.params;
    return host;
}

std::vector<ParamTrack> DefaultTracks(const EffectHost& host, int layer_width, int layer_height) {
    // Includes an entry for the input layer at index 0, so that tracks and host.params share the
    // same indices.
    std::vector<ParamTrack> tracks(host.params.size());
    for (std::size_t i = 0; i < host.params.size(); ++i) {
        tracks[i].value = DefaultValue(host.params[i], layer_width, layer_height);
    }
    return tracks;
}

void ChangeParam(EffectHost& host, std::vector<ParamTrack>& tracks, std::size_t index,
                 ParamTrack track, int layer_width, int layer_height) {
    // Index 0 is refused because it is the input layer, which the user cannot set as a value.
    if (index == 0 || index >= host.params.size() || tracks.size() != host.params.size()) {
        throw std::out_of_range("no parameter " + std::to_string(index) + " to change");
    }
    // Must be decided before the move below overwrites the old track.
    const bool changed = !SameValues(tracks[index], track);
    tracks[index] = std::move(track);
    // Set after the move, which would otherwise replace the mark with the incoming track's own. It
    // is set even when the values are equal.
    tracks[index].set_by_user = true;
    // The host application tells the effect each time the user changes a supervised parameter.
    const bool supervised = (host.params[index].def.flags & PF_ParamFlag_SUPERVISE) != 0;
    const bool asked = (host.effect->out_flags & PF_OutFlag_SEND_UPDATE_PARAMS_UI) != 0;
    // The new track is already stored, so the effect sees the changed value; if the command
    // throws, the change stays in place.
    if (changed && supervised && asked) SendUpdateParamsUI(host, tracks, layer_width, layer_height);
}

void RequireRenderPath(const EffectModule& effect, RenderPath path) {
    if (path == RenderPath::kSmart &&
        (effect.out_flags2 & PF_OutFlag2_SUPPORTS_SMART_RENDER) == 0) {
        throw CapabilityError(Capability::kSmartRender,
                              "the effect does not support the smart render path");
    }
}

void RequirePixelDepth(const EffectModule& effect, PixelDepth depth) {
    // Only 32-bit float needs a declaration; other depths pass this check.
    if (depth == PixelDepth::k32 && (effect.out_flags2 & PF_OutFlag2_FLOAT_COLOR_AWARE) == 0) {
        throw CapabilityError(Capability::kFloatPixels,
                              "the effect does not accept 32-bit float pixels");
    }
}

void RecycleFrame(EffectHost& host, HostImage frame) { host.spare_frame = std::move(frame); }

namespace {

// Zeroes every row of the image, in the iteration's bands on the pool's
// threads where there is a pool: on one thread, a frame's zeroing does not
// shrink with the render's threads (a twentieth of a 1920x1080 frame's work
// on one).
void ZeroRows(WorkerPool* pool, HostImage& image) {
    const auto rowbytes = static_cast<std::size_t>(image.rowbytes);
    const std::vector<RowBand> bands = SplitRows(0, image.height, pool ? pool->Threads() : 1);
    const auto zero = [&](int index) {
        const RowBand& band = bands[static_cast<std::size_t>(index)];
        std::memset(image.storage.get() + rowbytes * static_cast<std::size_t>(band.first_row), 0,
                    rowbytes * static_cast<std::size_t>(band.end_row - band.first_row));
    };
    RunOnPool(pool, static_cast<int>(bands.size()), zero);
}

}  // namespace

HostImage NewFrame(EffectHost& host, PixelDepth depth, int width, int height) {
    HostImage spare = std::move(host.spare_frame);
    host.spare_frame = HostImage{};
    if (spare.storage && spare.depth == depth && spare.width == width && spare.height == height) {
        ZeroRows(host.pool.get(), spare);
        return spare;
    }
    spare = HostImage{};
    return MakeImage(depth, width, height);
}

HostImage RenderFrame(EffectHost& host, const std::vector<ParamTrack>& tracks,
                      const HostImage& layer, int full_width, int full_height,
                      const FrameRequest& request) {
    if (tracks.size() != host.params.size())
        throw EffectError("internal: parameter values do not match the table");
    RequireRenderPath(*host.effect, request.path);
    RequirePixelDepth(*host.effect, layer.depth);
    const std::int64_t current_time = std::int64_t{request.frame} * request.rate.time_step;
    if (current_time > std::numeric_limits<A_long>::max()) {
        throw EffectError("frame " + std::to_string(request.frame) +
                          " lies beyond the host's time range");
    }
    if (!host.pool && host.options.threads > 1) {
        host.pool = std::make_unique<WorkerPool>(host.options.threads);
        if (host.pool->StartError() && host.options.notice) {
            host.options.notice("started " + std::to_string(host.pool->Threads()) + " of " +
                                std::to_string(host.pool->RequestedThreads()) +
                                " threads; the system could not create more (" +
                                host.pool->StartError().message() + ")");
        }
    }
    HostImage frame = NewFrame(host, layer.depth, layer.width, layer.height);

    CommandContext context;
    context.effect = host.effect;
    context.host = &host;
    context.tracks = &tracks;
    context.scale_x = ScaleOf(request.downsample_x);
    context.scale_y = ScaleOf(request.downsample_y);
    context.layer = &layer;
    context.layer_world = WorldOf(layer);
    PF_InData in_data = MakeInData(context, full_width, full_height);
    in_data.current_time = static_cast<A_long>(current_time);
    in_data.time_step = request.rate.time_step;
    in_data.time_scale = request.rate.time_scale;
    in_data.downsample_x = request.downsample_x;
    in_data.downsample_y = request.downsample_y;

    if (request.path == RenderPath::kSingle) {
        const double seconds =
            static_cast<double>(current_time) / static_cast<double>(request.rate.time_scale);
        ParamArray params =
            ParamsAt(host, tracks, seconds, context.scale_x, context.scale_y, context.layer_world);
        PF_EffectWorld output = WorldOf(frame);
        PF_OutData out_data{};
        CallEffect(context, PF_Cmd_RENDER, in_data, out_data, params.pointers.data(), &output,
                   nullptr);
        return frame;
    }
    const int tile_width = request.tile[0] > 0 ? request.tile[0] : frame.width;
    const int tile_height = request.tile[1] > 0 ? request.tile[1] : frame.height;
    for (int top = 0; top < frame.height; top += tile_height) {
        for (int left = 0; left < frame.width; left += tile_width) {
            context.granted.clear();
            context.layer_pixels.clear();
            const PF_LRect rect{left, top, std::min(left + tile_width, frame.width),
                                std::min(top + tile_height, frame.height)};
            RenderSmartRect(context, in_data, rect, frame);
        }
    }
    return frame;
}

}  // namespace trellisant::offline
