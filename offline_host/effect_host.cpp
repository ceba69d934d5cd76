/*
 * Plays the host's side of the effect interface: it loads an effect module, sends it commands and
 * hands back rendered frames. OpenEffect must come first, since it registers the effect and runs
 * global setup and parameter setup, which fill the parameter table that the later calls index. A
 * command runs against a CommandContext whose address is the effect_ref and which is also the
 * thread's current command, so callbacks with or without a reference reach the same state.
 * Callbacks note in it what the effect borrows, and CallEffect turns anything left over, or an
 * error code, into an EffectError. RenderFrame either sends one render command or walks the frame
 * in tiles, with a smart pre-render and render for each.
 */
#include "offline_host/effect_host.h"

#include "offline_host/pipl_check.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>

namespace trellisant::offline {

namespace {

// The basic suite's "suite not found" and "bad parameter" codes ('S!Nf', 'Parm').
constexpr SPErr kSuiteNotFound = PF_FOURCC('S', '!', 'N', 'f');
constexpr SPErr kBadParameter = PF_FOURCC('P', 'a', 'r', 'm');

const char* CommandName(PF_Cmd command) {
    switch (command) {
    case PF_Cmd_ABOUT: return "PF_Cmd_ABOUT";
    case PF_Cmd_GLOBAL_SETUP: return "PF_Cmd_GLOBAL_SETUP";
    case PF_Cmd_PARAMS_SETUP: return "PF_Cmd_PARAMS_SETUP";
    case PF_Cmd_RENDER: return "PF_Cmd_RENDER";
    case PF_Cmd_UPDATE_PARAMS_UI: return "PF_Cmd_UPDATE_PARAMS_UI";
    case PF_Cmd_SMART_PRE_RENDER: return "PF_Cmd_SMART_PRE_RENDER";
    case PF_Cmd_SMART_RENDER: return "PF_Cmd_SMART_RENDER";
    default: return "an unknown command";
    }
}

// An effect handle or stream handle handed out by the AEGP suites.
struct AegpHandle {
    // FindHandle compares this too, so an effect handle passed where a stream is expected is
    // refused although both kinds live in one list.
    bool is_stream = false;
    // The parameter a stream belongs to; stays 0 for an effect handle, where it is not read.
    PF_ParamIndex param_index = 0;
    // A disposed record stays in the list until the command ends. Its address is therefore not
    // reused meanwhile, and using or disposing the handle again is refused.
    bool disposed = false;
};

// One entry per successful acquire. Acquiring the same suite twice makes two entries, and two
// releases are needed to clear them.
struct HeldSuite {
    std::string name;
    A_long version;
};

// Everything one command may touch, reached through effect_ref (and, for the
// calls that carry no reference, through the thread's current command).
struct CommandContext {
    // Must be set before the command is sent: the callbacks follow it without a null check.
    EffectHost* host = nullptr;
    // Set by CallEffect for the length of the call; AnsiSprintf uses it to recognise the message
    // buffer.
    PF_OutData* out_data = nullptr;
    std::vector<HostParam>* declaring = nullptr;  // during PF_Cmd_PARAMS_SETUP
    // Runs parallel to host->params, with the same index in both. Null during about and the setup
    // commands, which makes CheckoutParam refuse.
    const std::vector<ParamTrack>* tracks = nullptr;
    double scale_x = 1.0;  // point values are delivered in downsampled pixels
    double scale_y = 1.0;
    // Null except while RenderFrame is at work, and both layer checkouts refuse without it.
    const HostImage* layer = nullptr;  // the downsampled input layer
    PF_EffectWorld layer_world{};      // the whole layer, for checkout_param(0)
    // Smart rendering: what the pre-render was granted, by checkout id.
    std::map<A_long, PF_LRect> granted;
    // The effect receives pointers to these worlds, so the container must not move its elements
    // when another id is added; a std::map keeps them in place.
    std::map<A_long, PF_EffectWorld> layer_pixels;
    // Checkouts minus check-ins by id. CallEffect reports the ids whose count is not back at zero.
    std::map<A_long, int> layer_pixels_held;
    PF_EffectWorld* output = nullptr;
    // What the effect holds right now.
    std::vector<HeldSuite> suites;
    // Identified by address: the effect must check in the very record it passed to the checkout,
    // not a copy of it.
    std::vector<const PF_ParamDef*> params_held;
    // The address of an element is the handle given to the effect. A deque keeps existing elements
    // in place on push_back, where a vector could reallocate and leave the handles dangling.
    std::deque<AegpHandle> handles;
    // Callbacks write their complaints here instead of throwing, because an exception would have
    // to unwind through the effect's own code. CallEffect throws once the effect has returned.
    std::vector<std::string> violations;
};

// The command running on this thread, or null. It is per thread, so a callback made from a thread
// that runs no command finds null and is refused.
thread_local CommandContext* t_command = nullptr;

CommandContext* ContextOf(PF_ProgPtr effect_ref) {
    // effect_ref is the address of the command's context; accept it only for
    // the command running on this thread.
    auto* context = reinterpret_cast<CommandContext*>(effect_ref);
    // The pointer is compared before anything reads through it, so a stale or foreign reference
    // gives null without being dereferenced.
    return context != nullptr && context == t_command ? context : nullptr;
}

PF_ProgPtr RefOf(CommandContext& context) { return reinterpret_cast<PF_ProgPtr>(&context); }

// ---- Interaction callbacks ----------------------------------------------

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    CommandContext* context = ContextOf(effect_ref);
    // The declaring list is set for parameter setup alone, so adding a parameter during an earlier
    // command such as global setup is refused.
    if (!context || !context->declaring || !def) return PF_Err_BAD_CALLBACK_PARAM;
    // The list already holds the input layer at index 0. With the layer and two parameters
    // declared, the accepted values are -1 and 3; gaps and replacements are refused.
    if (index != -1 && index != static_cast<PF_ParamIndex>(context->declaring->size())) return PF_Err_INVALID_INDEX;
    AddDeclaredParam(*context->declaring, *def);
    return PF_Err_NONE;
}

// Delivers one parameter's value at any requested time, not just at the current frame, by
// evaluating its track. The record belongs to the effect and is remembered until CheckinParam sees
// the same address.
PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param) {
    (void)time_step;
    CommandContext* context = ContextOf(effect_ref);
    // The time scale is the divisor below, so zero is refused here.
    if (!context || !context->tracks || !param || time_scale == 0) return PF_Err_BAD_CALLBACK_PARAM;
    const std::vector<HostParam>& params = context->host->params;
    if (index < 0 || index >= static_cast<PF_ParamIndex>(params.size())) return PF_Err_INVALID_INDEX;
    const HostParam& declared = params[static_cast<std::size_t>(index)];
    if (index == 0) {
        *param = declared.def;
        // Parameter 0 has no track value to evaluate; its record carries the layer's pixel buffer
        // instead. The world is all zero when the command has no layer, as in SendUpdateParamsUI.
        param->u.ld = context->layer_world;
    } else {
        // what_time counts units of 1/time_scale second: 48 at a scale of 24 is 2.0 seconds.
        const double seconds = static_cast<double>(what_time) / static_cast<double>(time_scale);
        const ParamValue value =
            ValueAt(declared, (*context->tracks)[static_cast<std::size_t>(index)], seconds);
        DeliverValue(declared, value, context->scale_x, context->scale_y, *param);
    }
    // Reached on success only, so a failed checkout leaves nothing to check in.
    context->params_held.push_back(param);
    return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context) return PF_Err_BAD_CALLBACK_PARAM;
    auto held = std::find(context->params_held.begin(), context->params_held.end(), param);
    if (held == context->params_held.end()) {
        context->violations.push_back("checked in a parameter it had not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Removes one entry, so a record checked out twice still needs a second check-in.
    context->params_held.erase(held);
    return PF_Err_NONE;
}

// ---- Smart render callbacks ---------------------------------------------

PF_Err CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id, const PF_RenderRequest* request,
                     A_long, A_long, A_u_long, PF_CheckoutResult* result) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context || !context->layer || !request || !result) return PF_Err_BAD_CALLBACK_PARAM;
    // The input layer is the one layer this host can supply.
    if (index != 0) return PF_Err_INVALID_INDEX;
    const HostImage& layer = *context->layer;
    // The host grants the part of the request that lies on the layer.
    PF_LRect granted{std::max(request->rect.left, 0), std::max(request->rect.top, 0),
                     std::min(request->rect.right, layer.width), std::min(request->rect.bottom, layer.height)};
    // A request wholly beside the layer would come out with right below left. For a layer 100
    // wide, a request from 120 to 150 is cut to 120..100, and raising right to 120 makes it an
    // empty rectangle instead of one with negative width.
    granted.right = std::max(granted.right, granted.left);
    granted.bottom = std::max(granted.bottom, granted.top);
    // Remembered for the render command, where CheckoutLayerPixels looks the rectangle up by this
    // id. Asking again with the same id replaces the earlier grant.
    context->granted[checkout_id] = granted;
    *result = PF_CheckoutResult{};
    result->result_rect = granted;
    // Reports the whole layer whatever was requested, so the effect can tell how much more it
    // could ask for.
    result->max_result_rect = PF_LRect{0, 0, layer.width, layer.height};
    result->par = PF_RationalScale{1, 1};
    result->ref_width = layer.width;
    result->ref_height = layer.height;
    return PF_Err_NONE;
}

PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context || !context->layer || !pixels) return PF_Err_BAD_CALLBACK_PARAM;
    const auto granted = context->granted.find(checkout_id);
    // Pixels are handed out just for ids that the pre-render checked out, and for the rectangle
    // granted then.
    if (granted == context->granted.end()) return PF_Err_BAD_CALLBACK_PARAM;
    // Repeated checkouts of one id share this world and receive the same pointer; the count below
    // keeps track of how many are open.
    PF_EffectWorld& world = context->layer_pixels[checkout_id];
    world = WorldOfRect(*context->layer, granted->second);
    ++context->layer_pixels_held[checkout_id];
    *pixels = &world;
    return PF_Err_NONE;
}

PF_Err CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context) return PF_Err_BAD_CALLBACK_PARAM;
    // An id never checked out gets a fresh zero count here and falls into the refusal below. The
    // zero entry left behind does no harm, as CallEffect reports non-zero counts only.
    int& held = context->layer_pixels_held[checkout_id];
    if (held == 0) {
        context->violations.push_back("checked in layer pixels it had not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    --held;
    return PF_Err_NONE;
}

PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
    CommandContext* context = ContextOf(effect_ref);
    // The output is set just around the smart render command, so asking for it during the
    // pre-render is refused. The callback table has no check-in for it, hence nothing is recorded.
    if (!context || !context->output || !output) return PF_Err_BAD_CALLBACK_PARAM;
    *output = context->output;
    return PF_Err_NONE;
}

// ---- Suites ---------------------------------------------------------------

A_long AnsiSprintf(A_char* buffer, const A_char* format, ...) {
    // The suite's sprintf has no size argument: the host only formats into
    // buffers it handed out and knows the size of.
    CommandContext* context = t_command;
    // The buffer must be the very start of return_msg; a pointer into its middle is refused as
    // well, because the size used below would then be too large.
    if (!context || !context->out_data || buffer != context->out_data->return_msg || !format) {
        if (context) context->violations.push_back("called sprintf on a buffer the host did not hand out");
        return -1;
    }
    va_list arguments;
    va_start(arguments, format);
    // Text that does not fit is cut, but the result is the full length: 300 characters leave 255
    // and a terminator in the buffer and return 300.
    const int length = std::vsnprintf(buffer, sizeof context->out_data->return_msg, format, arguments);
    va_end(arguments);
    return length;
}

PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context || !def) return PF_Err_BAD_CALLBACK_PARAM;
    std::vector<HostParam>& params = context->host->params;
    // Index 0 is the input layer, whose interface state the effect may not change.
    if (index < 1 || index >= static_cast<PF_ParamIndex>(params.size())) return PF_Err_INVALID_INDEX;
    // Takes over the interface flags and nothing else from the effect's copy, so a changed value,
    // name or range in it has no effect. The flags stay in the host's table after the command
    // ends.
    params[static_cast<std::size_t>(index)].def.ui_flags = def->ui_flags;
    return PF_Err_NONE;
}

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    if (!world || !format) return PF_Err_BAD_CALLBACK_PARAM;
    *format = world->host_pixel_format;
    return PF_Err_NONE;
}

// Runs pix_fn over the rows of dst (or of area) in bands on the worker pool.
// Rows are independent, so the result does not depend on the thread count;
// a pixel function's error stops the iteration after its row, and the error
// of the lowest failing row is returned.
template <typename Pixel, typename PixelFunc>
PF_Err IteratePixels(WorkerPool* pool, PF_EffectWorld* src, const PF_Rect* area, void* refcon, PixelFunc pix_fn,
                     PF_EffectWorld* dst, PF_PixelFormat format) {
    // A null src is allowed and reads as transparent everywhere. The formats must match exactly,
    // because the row code below reinterprets the bytes as Pixel.
    if (!dst || !pix_fn || dst->host_pixel_format != format || (src && src->host_pixel_format != format)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_Rect bounds{0, 0, dst->width, dst->height};
    if (area) {
        bounds = PF_Rect{std::max(area->left, 0), std::max(area->top, 0), std::min(area->right, dst->width),
                         std::min(area->bottom, dst->height)};
    }
    // An empty area counts as success. This comes before the data check so that an empty world
    // without a buffer is accepted.
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return PF_Err_NONE;
    if (!dst->data) return PF_Err_BAD_CALLBACK_PARAM;

    const std::vector<RowBand> bands = SplitRows(bounds.top, bounds.bottom, pool ? pool->Threads() : 1);
    // Merely tells the other bands to quit early, which is why relaxed ordering is enough; the
    // error itself is guarded by the mutex.
    std::atomic<bool> stop{false};
    std::mutex failure_mutex;
    // Starts above any real row, so the first failure is taken whatever its row.
    int failed_row = std::numeric_limits<int>::max();
    PF_Err failure = PF_Err_NONE;

    const auto run_band = [&](int band_index) {
        const RowBand& band = bands[static_cast<std::size_t>(band_index)];
        // One per band, so that bands running at the same time do not share it.
        Pixel transparent{};
        for (int y = band.first_row; y < band.end_row; ++y) {
            if (stop.load(std::memory_order_relaxed)) return;
            // The offset is formed in ptrdiff_t, because row 40000 with 64000 bytes per row is
            // already 2,560,000,000 and exceeds 32 bits.
            auto* out_row = reinterpret_cast<Pixel*>(reinterpret_cast<std::byte*>(dst->data) +
                                                     static_cast<std::ptrdiff_t>(y) * dst->rowbytes);
            const bool src_row = src && src->data && y < src->height;
            auto* in_row = src_row ? reinterpret_cast<Pixel*>(reinterpret_cast<std::byte*>(src->data) +
                                                               static_cast<std::ptrdiff_t>(y) * src->rowbytes)
                                   : nullptr;
            // With no source row the width is 0, so every x takes the transparent pixel and in_row
            // is never used. The pixel is reset each time because the function gets a writable
            // pointer and may have changed it.
            const int src_width = src_row ? src->width : 0;
            PF_Err error = PF_Err_NONE;
            for (int x = bounds.left; x < bounds.right && error == PF_Err_NONE; ++x) {
                // Outside the source the function sees a fresh transparent pixel.
                Pixel* in = x < src_width ? in_row + x : (transparent = Pixel{}, &transparent);
                error = pix_fn(refcon, x, y, in, out_row + x);
            }
            if (error != PF_Err_NONE) {
                std::lock_guard lock(failure_mutex);
                // Bands finish in no fixed order. If row 12 is reported first and row 5 after it,
                // 5 replaces 12; the other way round, 12 is ignored.
                if (y < failed_row) {
                    failed_row = y;
                    failure = error;
                }
                stop.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };
    if (pool) {
        pool->Run(static_cast<int>(bands.size()), run_band);
    } else {
        for (int i = 0; i < static_cast<int>(bands.size()); ++i) run_band(i);
    }
    // Read without the mutex, and the lambda refers to locals of this call, so Run must not return
    // before all bands are done.
    return failure;
}

// Looks at the calling thread's command, so it must be asked before work moves to the pool. On a
// thread without a command it gives null, and IteratePixels then runs the bands right there.
WorkerPool* CommandPool() { return t_command ? t_command->host->pool.get() : nullptr; }

// The in_data and progress arguments are ignored. The three iterate functions differ only in pixel
// type and in the format they insist on, so a world of another depth is refused rather than
// misread.
PF_Err Iterate8(PF_InData*, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst) {
    return IteratePixels<PF_Pixel>(CommandPool(), src, area, refcon, pix_fn, dst, PF_PixelFormat_ARGB32);
}

PF_Err Iterate16(PF_InData*, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                 PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst) {
    return IteratePixels<PF_Pixel16>(CommandPool(), src, area, refcon, pix_fn, dst, PF_PixelFormat_ARGB64);
}

PF_Err IterateFloat(PF_InData*, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                    PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst) {
    return IteratePixels<PF_PixelFloat>(CommandPool(), src, area, refcon, pix_fn, dst, PF_PixelFormat_ARGB128);
}

// Searches by address among the current command's records and never reads through the pointer it
// was given, so an unknown handle simply is not found. Handles from an earlier command are gone,
// as CallEffect clears the list.
AegpHandle* FindHandle(const void* handle, bool is_stream) {
    CommandContext* context = t_command;
    if (!context) return nullptr;
    for (AegpHandle& record : context->handles) {
        if (&record == handle && record.is_stream == is_stream && !record.disposed) return &record;
    }
    return nullptr;
}

A_Err GetNewEffectForEffect(AEGP_PluginID, PF_ProgPtr effect_ref, AEGP_EffectRefH* effect) {
    CommandContext* context = ContextOf(effect_ref);
    if (!context || !effect) return PF_Err_BAD_CALLBACK_PARAM;
    // Each call makes a new record, even for the same effect, and each needs its own disposal.
    context->handles.push_back(AegpHandle{false, 0, false});
    *effect = reinterpret_cast<AEGP_EffectRefH>(&context->handles.back());
    return PF_Err_NONE;
}

A_Err GetNewEffectStreamByIndex(AEGP_PluginID, AEGP_EffectRefH effect, PF_ParamIndex index, AEGP_StreamRefH* stream) {
    CommandContext* context = t_command;
    // The effect handle must still be live here. The stream made from it is a separate record, so
    // the effect handle may be disposed before the stream.
    if (!context || !FindHandle(effect, false) || !stream) return PF_Err_BAD_CALLBACK_PARAM;
    if (index < 1 || index >= static_cast<PF_ParamIndex>(context->host->params.size())) return PF_Err_INVALID_INDEX;
    context->handles.push_back(AegpHandle{true, index, false});
    *stream = reinterpret_cast<AEGP_StreamRefH>(&context->handles.back());
    return PF_Err_NONE;
}

A_Err DisposeStream(AEGP_StreamRefH stream) {
    AegpHandle* record = FindHandle(stream, true);
    if (!record) return PF_Err_BAD_CALLBACK_PARAM;
    record->disposed = true;
    return PF_Err_NONE;
}

A_Err SetDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean, A_Boolean set) {
    AegpHandle* record = FindHandle(stream, true);
    if (!record) return PF_Err_BAD_CALLBACK_PARAM;
    // Other flags are accepted and ignored, as is the undoable argument.
    if (flag == AEGP_DynStreamFlag_HIDDEN) {
        // t_command cannot be null here, because FindHandle found the record through it. The index
        // was range-checked when the stream was made.
        t_command->host->params[static_cast<std::size_t>(record->param_index)].hidden = set != 0;
    }
    return PF_Err_NONE;
}

A_Err DisposeEffect(AEGP_EffectRefH effect) {
    AegpHandle* record = FindHandle(effect, false);
    if (!record) return PF_Err_BAD_CALLBACK_PARAM;
    record->disposed = true;
    return PF_Err_NONE;
}

// The initialisers follow the slot order of the tables, and the empty braces leave unused slots
// null. A new function must go in at its own slot, or the effect would call the wrong one.
const PF_ANSICallbacksSuite1 kAnsiSuite = {{}, AnsiSprintf};
const PF_ParamUtilsSuite3 kParamUtilsSuite = {UpdateParamUI};
const PF_WorldSuite2 kWorldSuite = {{}, GetPixelFormat};
const PF_Iterate8Suite2 kIterate8Suite = {Iterate8};
const PF_Iterate16Suite2 kIterate16Suite = {Iterate16};
const PF_iterateFloatSuite1 kIterateFloatSuite = {IterateFloat};
const AEGP_PFInterfaceSuite1 kPFInterfaceSuite = {{}, GetNewEffectForEffect};
const AEGP_StreamSuite11 kStreamSuite = {{}, GetNewEffectStreamByIndex, {}, DisposeStream};
const AEGP_DynamicStreamSuite5 kDynamicStreamSuite = {{}, SetDynamicStreamFlag};
const AEGP_EffectSuite5 kEffectSuite = {{}, DisposeEffect};

// The tables listed here have static lifetime, and releasing a suite just removes the note that it
// is held.
struct SuiteEntry {
    const char* name;
    A_long version;
    const void* suite;
};

const SuiteEntry kSuites[] = {
    {kPFANSISuite, kPFANSISuiteVersion1, &kAnsiSuite},
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &kParamUtilsSuite},
    {kPFWorldSuite, kPFWorldSuiteVersion2, &kWorldSuite},
    {kPFIterate8Suite, kPFIterate8SuiteVersion2, &kIterate8Suite},
    {kPFIterate16Suite, kPFIterate16SuiteVersion2, &kIterate16Suite},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &kIterateFloatSuite},
    {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &kPFInterfaceSuite},
    {kAEGPStreamSuite, kAEGPStreamSuiteVersion11, &kStreamSuite},
    {kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5, &kDynamicStreamSuite},
    {kAEGPEffectSuite, kAEGPEffectSuiteVersion5, &kEffectSuite},
};

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    CommandContext* context = t_command;
    if (!name || !suite) return kBadParameter;
    *suite = nullptr;
    // Withholding goes by name and covers every version, so a run can show how the effect copes
    // with a host that lacks the suite.
    if (!context || context->host->withheld_suites.count(name) != 0) return kSuiteNotFound;
    for (const SuiteEntry& entry : kSuites) {
        // The version must match exactly; a newer or older one is not offered in its place, since
        // its slots may differ.
        if (std::strcmp(entry.name, name) == 0 && entry.version == version) {
            context->suites.push_back(HeldSuite{name, version});
            *suite = entry.suite;
            return PF_Err_NONE;
        }
    }
    return kSuiteNotFound;
}

SPErr ReleaseSuite(const char* name, A_long version) {
    CommandContext* context = t_command;
    if (!context || !name) return kBadParameter;
    // Name and version must both match a held entry, and one entry is removed per call.
    auto held = std::find_if(context->suites.begin(), context->suites.end(),
                             [&](const HeldSuite& s) { return s.name == name && s.version == version; });
    if (held == context->suites.end()) {
        context->violations.push_back("released \"" + std::string(name) + "\" version " + std::to_string(version) +
                                      ", which it did not hold");
        return kBadParameter;
    }
    context->suites.erase(held);
    return PF_Err_NONE;
}

SPBasicSuite g_basic_suite = {AcquireSuite, ReleaseSuite};

// ---- Commands -------------------------------------------------------------

PF_InData MakeInData(CommandContext& context, int full_width, int full_height) {
    // effect_ref is the address of the context, so the context must stay where it is for as long
    // as this record is in use.
    PF_InData in_data{};
    in_data.inter.checkout_param = CheckoutParam;
    in_data.inter.checkin_param = CheckinParam;
    in_data.inter.add_param = AddParam;
    in_data.effect_ref = RefOf(context);
    // Defaults of time 0 and 24 units per second for commands that are not tied to a frame;
    // RenderFrame replaces them.
    in_data.time_step = 1;
    in_data.time_scale = 24;
    in_data.width = full_width;
    in_data.height = full_height;
    in_data.downsample_x = PF_RationalScale{1, 1};
    in_data.downsample_y = PF_RationalScale{1, 1};
    in_data.pica_basicP = &g_basic_suite;
    return in_data;
}

// Makes a context current for a scope and puts the previous one back on every way out, exceptions
// included, so a nested command leaves the outer one in place.
struct CurrentCommand {
    explicit CurrentCommand(CommandContext& context) : previous(t_command) { t_command = &context; }
    ~CurrentCommand() { t_command = previous; }
    CurrentCommand(const CurrentCommand&) = delete;
    CurrentCommand& operator=(const CurrentCommand&) = delete;
    CommandContext* previous;
};

// Calls the effect; fails when it kept anything it borrowed or returned an error.
void CallEffect(EffectHost& host, CommandContext& context, PF_Cmd command, PF_InData& in_data, PF_OutData& out_data,
                PF_ParamDef** params, PF_LayerDef* output, void* extra) {
    PF_Err error = PF_Err_NONE;
    {
        // The inner block ends the command before the checks below run. After it, callbacks with
        // this reference are refused.
        CurrentCommand current(context);
        context.out_data = &out_data;
        try {
            error = host.module.effect_main(command, &in_data, &out_data, params, output, extra);
        } catch (...) {
            // The error code is still PF_Err_NONE at this point; the recorded violation is what
            // makes the call fail.
            context.violations.push_back("let an exception escape its entry point");
        }
        context.out_data = nullptr;
    }
    // From here on, whatever is still listed as held was not given back. Each leftover becomes one
    // violation, so a single message names them all.
    for (const HeldSuite& suite : context.suites) {
        context.violations.push_back("did not release \"" + suite.name + "\" version " + std::to_string(suite.version));
    }
    if (!context.params_held.empty()) {
        context.violations.push_back("did not check in " + std::to_string(context.params_held.size()) + " parameter(s)");
    }
    for (const auto& [id, count] : context.layer_pixels_held) {
        if (count != 0) context.violations.push_back("did not check in the layer pixels of checkout " + std::to_string(id));
    }
    for (const AegpHandle& handle : context.handles) {
        if (!handle.disposed) {
            context.violations.push_back(handle.is_stream ? "did not dispose a stream handle"
                                                          : "did not dispose an effect handle");
        }
    }
    // The context may serve further commands, so one command's leftovers must not be blamed on the
    // next. The granted rectangles are kept, because the smart render needs those of its
    // pre-render.
    context.suites.clear();
    context.params_held.clear();
    context.layer_pixels_held.clear();
    context.handles.clear();
    // Protocol violations come before the returned error: if both occur, the message tells of the
    // violations alone.
    if (!context.violations.empty()) {
        std::string message = "the effect broke the host protocol in " + std::string(CommandName(command)) + ": it";
        for (std::size_t i = 0; i < context.violations.size(); ++i) {
            message += (i == 0 ? " " : "; ") + context.violations[i];
        }
        context.violations.clear();
        throw EffectError(message);
    }
    if (error != PF_Err_NONE) {
        throw EffectError("the effect returned error " + DescribeError(error) + " to " + CommandName(command));
    }
}

// Reached through the host pointer that registration passes back. It keeps a list rather than one
// entry so that OpenEffect can refuse a module registering none or several.
struct Registration {
    std::vector<EffectIdentity> identities;
};

std::string Text(const A_u_char* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

PF_Err RegisterEffect(PF_PluginDataPtr host_ptr, const A_u_char* name, const A_u_char* match_name,
                      const A_u_char* category, const A_u_char* entry_point_name, A_long kind, A_long api_major,
                      A_long api_minor, A_long reserved_info, const A_u_char* support_url) {
    auto* registration = static_cast<Registration*>(host_ptr);
    if (!registration) return PF_Err_BAD_CALLBACK_PARAM;
    // The strings are copied, so the module's own pointers need not outlive the callback. Null
    // text becomes an empty string.
    registration->identities.push_back(EffectIdentity{Text(name), Text(match_name), Text(category),
                                                      Text(entry_point_name), kind, api_major, api_minor,
                                                      reserved_info, Text(support_url)});
    return PF_Err_NONE;
}

// Values of every parameter at a time, as PF_ParamDef records and the
// pointer array the single-call commands take.
struct ParamArray {
    // The pointers below refer to these elements, so the vector must not grow once they are taken.
    // Moving the struct keeps them valid; a copy would still point into the original.
    std::vector<PF_ParamDef> defs;
    std::vector<PF_ParamDef*> pointers;
};

ParamArray ParamsAt(const EffectHost& host, const std::vector<ParamTrack>& tracks, double seconds, double scale_x,
                    double scale_y, const PF_EffectWorld& layer) {
    ParamArray array;
    // Sized in full before any address is taken. Element 0 is the layer, and the others match
    // host.params and tracks by index.
    array.defs.resize(host.params.size());
    for (std::size_t i = 0; i < host.params.size(); ++i) {
        if (i == 0) {
            array.defs[0] = host.params[0].def;
            array.defs[0].u.ld = layer;
        } else {
            DeliverValue(host.params[i], ValueAt(host.params[i], tracks[i], seconds), scale_x, scale_y, array.defs[i]);
        }
    }
    for (PF_ParamDef& def : array.defs) array.pointers.push_back(&def);
    return array;
}

double ScaleOf(const PF_RationalScale& scale) {
    // A zero denominator counts as 1 to avoid dividing by zero; 1/2 gives 0.5.
    return static_cast<double>(scale.num) / static_cast<double>(std::max<A_u_long>(scale.den, 1));
}

}  // namespace

// Reads the highest byte first: 0x65464B54 gives "eFKT". Bytes outside printable ASCII become '?',
// so the text can go into a message.
std::string FourCharacters(A_long code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<A_u_long>(code) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// Works without a running command because the pool is passed in; with a null pool the rows run on
// the calling thread. Covers the whole of dst.
PF_Err IterateWorld8(WorkerPool* pool, PF_EffectWorld* src, PF_EffectWorld* dst, void* refcon,
                     PF_IteratePixel8Func pix_fn) {
    return IteratePixels<PF_Pixel>(pool, src, nullptr, refcon, pix_fn, dst, PF_PixelFormat_ARGB32);
}

// Gives the number with its name when it is known: 516 becomes "516 (PF_Err_BAD_CALLBACK_PARAM)",
// while 7 stays "7".
std::string DescribeError(PF_Err error) {
    const char* name = nullptr;
    switch (error) {
    case PF_Err_NONE: name = "PF_Err_NONE"; break;
    case PF_Err_OUT_OF_MEMORY: name = "PF_Err_OUT_OF_MEMORY"; break;
    case PF_Err_INTERNAL_STRUCT_DAMAGED: name = "PF_Err_INTERNAL_STRUCT_DAMAGED"; break;
    case PF_Err_INVALID_INDEX: name = "PF_Err_INVALID_INDEX"; break;
    case PF_Err_UNRECOGNIZED_PARAM_TYPE: name = "PF_Err_UNRECOGNIZED_PARAM_TYPE"; break;
    case PF_Err_INVALID_CALLBACK: name = "PF_Err_INVALID_CALLBACK"; break;
    case PF_Err_BAD_CALLBACK_PARAM: name = "PF_Err_BAD_CALLBACK_PARAM"; break;
    default: break;
    }
    return std::to_string(error) + (name ? " (" + std::string(name) + ")" : "");
}

std::unique_ptr<EffectHost> OpenEffect(const std::filesystem::path& module_path, const HostOptions& options) {
    auto host = std::make_unique<EffectHost>();
    host->module = LoadModule(module_path);
    // Like the host application, read the property list before calling any code.
    const std::optional<std::vector<PiPLProperty>> pipl = ReadModulePiPL(host->module);
    host->withheld_suites = options.withheld_suites;
    // A thread count of zero or less is raised to one.
    host->pool = std::make_unique<WorkerPool>(std::max(1, options.threads));
    const std::string file = module_path.string();

    Registration registration;
    // Registration does not go through CallEffect, so it gets no context of its own. With no
    // command current on the thread, a suite request made here is answered with "suite not found".
    const PF_Err registered = host->module.plugin_data_entry(&registration, RegisterEffect, &g_basic_suite,
                                                             "trellisant offline host", "1.0");
    if (registered != PF_Err_NONE) {
        throw ModuleError("effect module " + file + ": registration returned error " + DescribeError(registered));
    }
    if (registration.identities.size() != 1) {
        throw ModuleError("effect module " + file + " registered " + std::to_string(registration.identities.size()) +
                          " plug-ins; this host loads exactly one");
    }
    host->identity = registration.identities.front();
    if (host->identity.kind != PF_Kind_EFFECT) {
        throw ModuleError("effect module " + file + " is not an effect: it registers kind '" +
                          FourCharacters(host->identity.kind) + "', not 'eFKT'");
    }
    if (host->identity.entry_point != "EffectMain") {
        throw ModuleError("effect module " + file + " registers the entry point \"" + host->identity.entry_point +
                          "\"; this host calls \"EffectMain\"");
    }
    // Must come before the first CallEffect, which calls through effect_main.
    ResolveEffectMain(host->module, host->identity.entry_point);

    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    std::snprintf(layer.name, sizeof layer.name, "%s", "Input");
    // The host adds the input layer itself, which puts the effect's own first parameter at index
    // 1.
    AddDeclaredParam(host->params, layer);

    CommandContext context;
    context.host = host.get();
    PF_InData in_data = MakeInData(context, 0, 0);
    PF_OutData out_data{};
    CallEffect(*host, context, PF_Cmd_GLOBAL_SETUP, in_data, out_data, nullptr, nullptr, nullptr);
    host->version = out_data.my_version;
    host->out_flags = out_data.out_flags;
    host->out_flags2 = out_data.out_flags2;
    // Possible only now, because the version and flags are known once global setup has filled them
    // in. A module without a property list skips the comparison.
    if (pipl) CheckPiPLAgrees(*pipl, {host->identity, host->version, host->out_flags, host->out_flags2}, file);

    // Parameters are collected in a separate list that starts with the layer. The host's table is
    // replaced only after the command and the count check have succeeded.
    std::vector<HostParam> declared;
    declared.push_back(host->params.front());
    context.declaring = &declared;
    out_data = PF_OutData{};
    CallEffect(*host, context, PF_Cmd_PARAMS_SETUP, in_data, out_data, nullptr, nullptr, nullptr);
    // num_params includes the input layer: an effect that adds 5 parameters must report 6.
    if (out_data.num_params != static_cast<A_long>(declared.size())) {
        throw EffectError("the effect declared num_params " + std::to_string(out_data.num_params) + " but added " +
                          std::to_string(declared.size() - 1) + " parameters (plus the input layer)");
    }
    host->params = std::move(declared);
    return host;
}

std::string AboutText(EffectHost& host) {
    CommandContext context;
    context.host = &host;
    PF_InData in_data = MakeInData(context, 0, 0);
    PF_OutData out_data{};
    CallEffect(host, context, PF_Cmd_ABOUT, in_data, out_data, nullptr, nullptr, nullptr);
    // The view is bounded by the array size, so a message that fills the buffer without a
    // terminator is still read within it.
    const std::string_view message(out_data.return_msg, sizeof out_data.return_msg);
    std::string text(message.substr(0, message.find('\0')));
    for (char& c : text) {
        // Carriage returns in the message serve as line breaks and are turned into newlines.
        if (c == '\r') c = '\n';
    }
    return text;
}

std::vector<ParamTrack> DefaultTracks(const EffectHost& host, int layer_width, int layer_height) {
    // Has an element for the layer too, so that tracks and parameters share their indices.
    std::vector<ParamTrack> tracks(host.params.size());
    for (std::size_t i = 0; i < host.params.size(); ++i) {
        tracks[i].value = DefaultValue(host.params[i], layer_width, layer_height);
    }
    return tracks;
}

void SendUpdateParamsUI(EffectHost& host, const std::vector<ParamTrack>& tracks, int layer_width, int layer_height) {
    CommandContext context;
    context.host = &host;
    context.tracks = &tracks;
    PF_InData in_data = MakeInData(context, layer_width, layer_height);
    PF_OutData out_data{};
    // Values are taken at time 0 and full scale, with an empty layer world since nothing is
    // rendered. What the effect changes arrives through UpdateParamUI and SetDynamicStreamFlag and
    // stays in host.params.
    ParamArray params = ParamsAt(host, tracks, 0.0, 1.0, 1.0, PF_EffectWorld{});
    CallEffect(host, context, PF_Cmd_UPDATE_PARAMS_UI, in_data, out_data, params.pointers.data(), nullptr, nullptr);
}

namespace {

// Sends the smart pre-render and render of one output rectangle into `output`
// (whose pixel (0, 0) is the rectangle's top-left corner). Frees the
// pre-render data exactly once, whatever happens.
void RenderSmartRect(EffectHost& host, CommandContext& context, PF_InData& in_data, const PF_LRect& rect,
                     const HostImage& frame) {
    PF_RenderRequest request{};
    request.rect = rect;
    request.channel_mask = 0xF;
    const A_short bitdepth = static_cast<A_short>(static_cast<int>(frame.depth));
    PF_PreRenderInput pre_input{request, bitdepth};
    PF_PreRenderOutput pre_output{};
    PF_PreRenderCallbacks pre_callbacks{CheckoutLayer};
    PF_PreRenderExtra pre_extra{&pre_input, &pre_output, &pre_callbacks};
    // Holds a reference, so it sees what the pre-render stores later. Being set up before the
    // first call, it also frees the data when either command throws or the function returns early.
    struct PreRenderDataOwner {
        PF_PreRenderOutput& output;
        ~PreRenderDataOwner() {
            if (output.delete_pre_render_data_func && output.pre_render_data) {
                output.delete_pre_render_data_func(output.pre_render_data);
            }
        }
    } owner{pre_output};
    PF_OutData out_data{};
    CallEffect(host, context, PF_Cmd_SMART_PRE_RENDER, in_data, out_data, nullptr, nullptr, &pre_extra);

    // The output buffer covers what the effect said it will produce, cut to the frame.
    const PF_LRect result{std::max(pre_output.result_rect.left, 0), std::max(pre_output.result_rect.top, 0),
                          std::min(pre_output.result_rect.right, frame.width),
                          std::min(pre_output.result_rect.bottom, frame.height)};
    // The effect announced nothing inside the frame, so no render is sent and that part of the
    // frame stays as it was.
    if (result.right <= result.left || result.bottom <= result.top) return;
    // When the result covers the whole frame the effect writes straight into it, which saves the
    // tile and the copy.
    const bool whole_frame =
        result.left == 0 && result.top == 0 && result.right == frame.width && result.bottom == frame.height;
    HostImage tile;
    PF_EffectWorld output_world;
    if (whole_frame) {
        output_world = WorldOf(frame);
    } else {
        // Sized to the announced result, not to the request, with its pixel (0, 0) at result.left,
        // result.top. A result of 50..100 by 0..80 makes a 50 by 80 tile that is copied to (50,
        // 0).
        tile = MakeImage(frame.depth, result.right - result.left, result.bottom - result.top);
        output_world = WorldOf(tile);
    }
    // Points to a local, so it is set just for the render command and cleared afterwards.
    context.output = &output_world;
    PF_SmartRenderInput input{request, bitdepth, pre_output.pre_render_data};
    PF_SmartRenderCallbacks callbacks{CheckoutLayerPixels, CheckinLayerPixels, CheckoutOutput};
    PF_SmartRenderExtra extra{&input, &callbacks};
    out_data = PF_OutData{};
    CallEffect(host, context, PF_Cmd_SMART_RENDER, in_data, out_data, nullptr, nullptr, &extra);
    context.output = nullptr;
    if (!whole_frame) CopyInto(frame, tile, result.left, result.top);
}

}  // namespace

HostImage RenderFrame(EffectHost& host, const std::vector<ParamTrack>& tracks, const HostImage& layer, int full_width,
                      int full_height, const FrameRequest& request) {
    // ParamsAt and CheckoutParam index tracks by parameter number without a further check, so the
    // sizes must agree.
    if (tracks.size() != host.params.size()) throw EffectError("internal: parameter values do not match the table");
    // Multiplied in 64 bits so that the limit can be tested: frame 3,000,000 with a step of 1001
    // is 3,003,000,000, too large for the 32-bit time field.
    const std::int64_t current_time = std::int64_t{request.frame} * request.rate.time_step;
    if (current_time > std::numeric_limits<A_long>::max()) {
        throw EffectError("frame " + std::to_string(request.frame) + " lies beyond the host's time range");
    }
    // The frame has the size of the layer as passed in, which is already downsampled, while
    // full_width and full_height tell the effect the full-resolution size.
    HostImage frame = MakeImage(layer.depth, layer.width, layer.height);

    CommandContext context;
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
        // The same division as in CheckoutParam, so both render paths evaluate the tracks at the
        // same moment for the current frame.
        const double seconds = static_cast<double>(current_time) / static_cast<double>(request.rate.time_scale);
        ParamArray params = ParamsAt(host, tracks, seconds, context.scale_x, context.scale_y, context.layer_world);
        PF_EffectWorld output = WorldOf(frame);
        PF_OutData out_data{};
        CallEffect(host, context, PF_Cmd_RENDER, in_data, out_data, params.pointers.data(), &output, nullptr);
        return frame;
    }
    // A tile size of zero or less means the whole frame in that direction.
    const int tile_width = request.tile[0] > 0 ? request.tile[0] : frame.width;
    const int tile_height = request.tile[1] > 0 ? request.tile[1] : frame.height;
    // Tiles at the right and bottom edges are cut to fit: a width of 100 with tiles of 64 gives
    // 0..64 and 64..100.
    for (int top = 0; top < frame.height; top += tile_height) {
        for (int left = 0; left < frame.width; left += tile_width) {
            // Grants belong to one rectangle. If they were kept, a checkout id from the previous
            // tile would still be accepted and would deliver that tile's pixels.
            context.granted.clear();
            context.layer_pixels.clear();
            const PF_LRect rect{left, top, std::min(left + tile_width, frame.width),
                                std::min(top + tile_height, frame.height)};
            RenderSmartRect(host, context, in_data, rect, frame);
        }
    }
    return frame;
}

}  // namespace trellisant::offline
