/*
 * Implements the functions an effect calls back into while one of its commands runs, and builds
 * the tables through which it reaches them. Callbacks find their CommandContext through effect_ref
 * or, where the signature carries none, through RunningCommand. What an effect checks out or
 * acquires is recorded in that context, and a return that matches no record is refused, in several
 * cases with a note in violations. Some calls depend on earlier ones: layer pixels need a
 * rectangle granted under the same id, and stream functions need a handle given out before.
 */
#include "offline_host/hosting/host_suites.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "host_api/suite_tables.h"
#include "offline_host/hosting/pixel_iteration.h"

namespace trellisant::offline {

namespace {

// The basic suite's "suite not found" and "bad parameter" codes ('S!Nf', 'Parm').
constexpr SPErr kSuiteNotFound = PF_FOURCC('S', '!', 'N', 'f');
constexpr SPErr kBadParameter = PF_FOURCC('P', 'a', 'r', 'm');

// ---- Interaction callbacks ----------------------------------------------

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    // The declaring table doubles as a switch: while it is null, declarations are refused.
    CommandContext* context = ContextOf(effect_ref);
    if (!context || !context->declaring || !def) return PF_Err_BAD_CALLBACK_PARAM;
    // An index of -1 means append. An explicit index must equal the current size, so with three
    // entries only -1 or 3 is accepted, and parameters cannot be declared out of order or
    // replaced.
    if (index != -1 && index != static_cast<PF_ParamIndex>(context->declaring->size()))
        return PF_Err_INVALID_INDEX;
    AddDeclaredParam(*context->declaring, *def);
    return PF_Err_NONE;
}

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param) {
    (void)time_step;
    CommandContext* context = ContextOf(effect_ref);
    // A zero time scale is refused here because it is the divisor below.
    if (!context || !context->host || !context->tracks || !param || time_scale == 0)
        return PF_Err_BAD_CALLBACK_PARAM;
    const std::vector<HostParam>& params = context->host->params;
    if (index < 0 || index >= static_cast<PF_ParamIndex>(params.size()))
        return PF_Err_INVALID_INDEX;
    // Reads the instance's parameters rather than the module's, so the effect sees flags changed
    // earlier through UpdateParamUI.
    const HostParam& declared = params[static_cast<std::size_t>(index)];
    if (index == 0) {
        *param = declared.def;
        param->u.ld = context->layer_world;
    } else {
        // Ticks become seconds, the unit keyframes use: what_time 48 at time_scale 24 is 2 s. The
        // tracks are indexed like the parameters, so the context must supply a track for every
        // parameter, including an entry for index 0.
        const double seconds = static_cast<double>(what_time) / static_cast<double>(time_scale);
        const ParamValue value =
            ValueAt(declared, (*context->tracks)[static_cast<std::size_t>(index)], seconds);
        DeliverValue(declared, value, context->scale_x, context->scale_y, *param);
    }
    // The address of the caller's record identifies the checkout. It is added once per call, so a
    // record checked out twice must be checked in twice.
    context->params_held.push_back(param);
    return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context) return PF_Err_BAD_CALLBACK_PARAM;
    // The pointer must be the very one given to CheckoutParam, since a copy of the record has
    // another address. One match is removed per call, and the record's contents are left alone.
    auto held = std::find(context->params_held.begin(), context->params_held.end(), param);
    if (held == context->params_held.end()) {
        context->violations.push_back("checked in a parameter it had not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    context->params_held.erase(held);
    return PF_Err_NONE;
}

// ---- Smart render callbacks ---------------------------------------------

PF_Err CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* request, A_long, A_long, A_u_long,
                     PF_CheckoutResult* result) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context || !context->layer || !request || !result) return PF_Err_BAD_CALLBACK_PARAM;
    // Only the input layer can be checked out. The time arguments are ignored, so the same image
    // is granted for any time.
    if (index != 0) return PF_Err_INVALID_INDEX;
    const HostImage& layer = *context->layer;
    // The host grants the part of the request that lies on the layer.
    PF_LRect granted{std::max(request->rect.left, 0), std::max(request->rect.top, 0),
                     std::min(request->rect.right, layer.width),
                     std::min(request->rect.bottom, layer.height)};
    // A request entirely off the layer would otherwise end up with right below left. On a layer
    // 100 wide, a request from 120 to 150 is cut to 120..100 and then raised to 120..120, an empty
    // rectangle. A request from -10 to 50 simply becomes 0..50.
    granted.right = std::max(granted.right, granted.left);
    granted.bottom = std::max(granted.bottom, granted.top);
    // CheckoutLayerPixels looks the rectangle up by this id later. Using an id again replaces its
    // earlier grant.
    context->granted[checkout_id] = granted;
    *result = PF_CheckoutResult{};
    result->result_rect = granted;
    // The largest possible result is the whole layer, however small the request was.
    result->max_result_rect = PF_LRect{0, 0, layer.width, layer.height};
    result->par = PF_RationalScale{1, 1};
    result->ref_width = layer.width;
    result->ref_height = layer.height;
    return PF_Err_NONE;
}

PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context || !context->layer || !pixels) return PF_Err_BAD_CALLBACK_PARAM;
    // Pixels are given only for an id that CheckoutLayer has granted, and they cover the granted
    // rectangle, which may be smaller than the one requested.
    const auto granted = context->granted.find(checkout_id);
    if (granted == context->granted.end()) return PF_Err_BAD_CALLBACK_PARAM;
    // The world is stored in the context because the effect receives a pointer to it. Another
    // checkout of the same id refills this entry and hands out the same address, while the count
    // below tracks how many returns are due.
    PF_EffectWorld& world = context->layer_pixels[checkout_id];
    world = WorldOfRect(*context->layer, granted->second);
    ++context->layer_pixels_held[checkout_id];
    *pixels = &world;
    return PF_Err_NONE;
}

PF_Err CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context) return PF_Err_BAD_CALLBACK_PARAM;
    // An id never seen before gets a new entry of zero here, so it takes the same path as one that
    // was returned too often.
    int& held = context->layer_pixels_held[checkout_id];
    if (held == 0) {
        context->violations.push_back("checked in layer pixels it had not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    --held;
    return PF_Err_NONE;
}

// No hold is recorded for the output, so there is nothing to check in. It is refused while the
// context has no output.
PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context || !context->output || !output) return PF_Err_BAD_CALLBACK_PARAM;
    *output = context->output;
    return PF_Err_NONE;
}

// ---- Suites ---------------------------------------------------------------

A_long AnsiSprintf(A_char* buffer, const A_char* format, ...) {
    // The suite's sprintf has no size argument: the host only formats into
    // buffers it handed out and knows the size of.
    CommandContext* context = RunningCommand();
    // Only the start of return_msg is accepted, as its size is what bounds the formatting below. A
    // pointer into its middle would leave less room than that size and is refused.
    if (!context || !context->out_data || buffer != context->out_data->return_msg || !format) {
        if (context)
            context->violations.push_back("called sprintf on a buffer the host did not hand out");
        return -1;
    }
    va_list arguments;
    va_start(arguments, format);
    // Text that is too long is cut and still terminated. The result is then the length the full
    // text would have had, as vsnprintf defines it, not the number of characters stored.
    const int length =
        std::vsnprintf(buffer, sizeof context->out_data->return_msg, format, arguments);
    va_end(arguments);
    return length;
}

PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context || !context->host || !def) return PF_Err_BAD_CALLBACK_PARAM;
    std::vector<HostParam>& params = context->host->params;
    if (index < 1 || index >= static_cast<PF_ParamIndex>(params.size()))
        return PF_Err_INVALID_INDEX;
    // Only ui_flags is taken over, and other changes the effect made in def are ignored. The flags
    // belong to the instance, so they last beyond this command and leave the shared module record
    // as declared.
    params[static_cast<std::size_t>(index)].def.ui_flags = def->ui_flags;
    return PF_Err_NONE;
}

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    if (!world || !format) return PF_Err_BAD_CALLBACK_PARAM;
    *format = world->host_pixel_format;
    return PF_Err_NONE;
}

// The instance's threads; its render starts them.
WorkerPool* CommandPool() {
    // Gives null when no command is running, when the command has no instance, or when the
    // instance's pool has not been created. The iterate functions pass that null on.
    const CommandContext* context = RunningCommand();
    return context && context->host ? context->host->pool.get() : nullptr;
}

// The first three arguments are unused: the pool comes from the running command, not from the
// in_data passed in. The same holds for the other two depths.
PF_Err Iterate8(PF_InData*, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst) {
    return IterateWorld8(CommandPool(), src, area, refcon, pix_fn, dst);
}

PF_Err Iterate16(PF_InData*, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                 PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst) {
    return IterateWorld16(CommandPool(), src, area, refcon, pix_fn, dst);
}

PF_Err IterateFloat(PF_InData*, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area,
                    void* refcon, PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst) {
    return IterateWorldFloat(CommandPool(), src, area, refcon, pix_fn, dst);
}

// Compares addresses and never reads through the handle, so a stale or foreign pointer simply
// finds nothing. The kind must match too, which keeps an effect handle from being used as a
// stream.
AegpHandle* FindHandle(const void* handle, bool is_stream) {
    CommandContext* context = RunningCommand();
    if (!context) return nullptr;
    for (AegpHandle& record : context->handles) {
        if (&record == handle && record.is_stream == is_stream && !record.disposed) return &record;
    }
    return nullptr;
}

A_Err GetNewEffectForEffect(AEGP_PluginID, PF_ProgPtr effect_ref, AEGP_EffectRefH* effect) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context || !effect) return PF_Err_BAD_CALLBACK_PARAM;
    // The handle is the address of this record. The container must therefore keep its elements in
    // place as it grows, or handles given out earlier would stop matching in FindHandle.
    context->handles.push_back(AegpHandle{false, 0, false});
    *effect = reinterpret_cast<AEGP_EffectRefH>(&context->handles.back());
    return PF_Err_NONE;
}

A_Err GetNewEffectStreamByIndex(AEGP_PluginID, AEGP_EffectRefH effect, PF_ParamIndex index,
                                AEGP_StreamRefH* stream) {
    CommandContext* context = RunningCommand();
    if (!context || !context->host || !FindHandle(effect, false) || !stream)
        return PF_Err_BAD_CALLBACK_PARAM;
    // Index 0, the input layer, has no stream here. The bounds check also protects
    // SetDynamicStreamFlag, which uses the stored index without testing it again.
    if (index < 1 || index >= static_cast<PF_ParamIndex>(context->host->params.size()))
        return PF_Err_INVALID_INDEX;
    context->handles.push_back(AegpHandle{true, index, false});
    *stream = reinterpret_cast<AEGP_StreamRefH>(&context->handles.back());
    return PF_Err_NONE;
}

A_Err DisposeStream(AEGP_StreamRefH stream) {
    AegpHandle* record = FindHandle(stream, true);
    if (!record) return PF_Err_BAD_CALLBACK_PARAM;
    // The record is marked, not removed, so its address is not reused for a later handle in the
    // same command. Disposing of it a second time fails.
    record->disposed = true;
    return PF_Err_NONE;
}

A_Err SetDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean,
                           A_Boolean set) {
    AegpHandle* record = FindHandle(stream, true);
    if (!record) return PF_Err_BAD_CALLBACK_PARAM;
    // The hidden flag is the only one with an effect. Others are accepted and reported as done,
    // without any change.
    if (flag == AEGP_DynStreamFlag_HIDDEN) {
        // Stream handles are only handed out for a parameter of the instance.
        RunningCommand()->host->params[static_cast<std::size_t>(record->param_index)].hidden =
            set != 0;
    }
    return PF_Err_NONE;
}

A_Err DisposeEffect(AEGP_EffectRefH effect) {
    // Marks just this record. Streams obtained through the effect handle have records of their own
    // and remain usable until they are disposed of.
    AegpHandle* record = FindHandle(effect, false);
    if (!record) return PF_Err_BAD_CALLBACK_PARAM;
    record->disposed = true;
    return PF_Err_NONE;
}

// The whole offer; an instance may withhold suites by name. The record and
// the suites' names are the ones the test hosts use (host_api/suite_tables.h);
// the functions are this host's own, since it serves modules it does not
// know, keeps its records per command and iterates on its worker pool.
const SuiteTables kSuites = {
    .ansi = {{}, AnsiSprintf},
    .param_utils = {UpdateParamUI},
    .world = {{}, GetPixelFormat},
    .iterate8 = {Iterate8},
    .iterate16 = {Iterate16},
    .iterate_float = {IterateFloat},
    .pf_interface = {{}, GetNewEffectForEffect},
    .streams = {{}, GetNewEffectStreamByIndex, {}, DisposeStream},
    .dynamic_streams = {{}, SetDynamicStreamFlag},
    .effects = {{}, DisposeEffect},
};

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    CommandContext* context = RunningCommand();
    if (!name || !suite) return kBadParameter;
    *suite = nullptr;
    // A withheld suite gives the same answer as one that does not exist, and withholding a name
    // covers all its versions. The output pointer was cleared first, so a failed request leaves
    // null in it.
    if (!context || (context->host && context->host->options.withheld_suites.count(name) != 0))
        return kSuiteNotFound;
    *suite = FindSuite(kSuites, name, version);
    if (*suite == nullptr) return kSuiteNotFound;
    // One record is kept per successful acquire, so the same suite acquired twice needs two
    // releases.
    context->suites.push_back(HeldSuite{name, version});
    return PF_Err_NONE;
}

SPErr ReleaseSuite(const char* name, A_long version) {
    CommandContext* context = RunningCommand();
    if (!context || !name) return kBadParameter;
    // Name and version must both match: holding version 1 does not permit a release of version 2.
    // One hold is dropped per call.
    auto held =
        std::find_if(context->suites.begin(), context->suites.end(),
                     [&](const HeldSuite& s) { return s.name == name && s.version == version; });
    if (held == context->suites.end()) {
        context->violations.push_back("released \"" + std::string(name) + "\" version " +
                                      std::to_string(version) + ", which it did not hold");
        return kBadParameter;
    }
    context->suites.erase(held);
    return PF_Err_NONE;
}

// One table serves all instances. It can be shared because it holds only function pointers, and
// each call finds its own state through RunningCommand.
SPBasicSuite g_basic_suite = {AcquireSuite, ReleaseSuite};

}  // namespace

// The record refers to the context through effect_ref, so the context must outlive it. Fields not
// set here are zero.
PF_InData MakeInData(CommandContext& context, int full_width, int full_height) {
    PF_InData in_data{};
    in_data.inter.checkout_param = CheckoutParam;
    in_data.inter.checkin_param = CheckinParam;
    in_data.inter.add_param = AddParam;
    in_data.effect_ref = RefOf(context);
    // One tick per frame at 24 ticks per second, the same as the defaults of FrameRate, so a time
    // of 12 means half a second.
    in_data.time_step = 1;
    in_data.time_scale = 24;
    in_data.width = full_width;
    in_data.height = full_height;
    // Full resolution. CheckoutParam scales points by the context's scale_x and scale_y, not by
    // these, so code that changes one pair must keep the other in step.
    in_data.downsample_x = PF_RationalScale{1, 1};
    in_data.downsample_y = PF_RationalScale{1, 1};
    in_data.pica_basicP = &g_basic_suite;
    return in_data;
}

PF_PreRenderCallbacks PreRenderCallbacks() { return PF_PreRenderCallbacks{CheckoutLayer}; }

// The pixel checkout reads the rectangles recorded by the pre-render callback, so the context used
// here must still hold those grants.
PF_SmartRenderCallbacks SmartRenderCallbacks() {
    return PF_SmartRenderCallbacks{CheckoutLayerPixels, CheckinLayerPixels, CheckoutOutput};
}

SPBasicSuite* BasicSuite() { return &g_basic_suite; }

// Lists the whole offer, without regard to the suites an instance withholds.
std::vector<std::string> SuiteNames() {
    std::vector<std::string> names;
    for (const SuiteEntry& entry : SuiteEntries(kSuites)) names.emplace_back(entry.name);
    return names;
}

}  // namespace trellisant::offline
