// A minimal effect module for testing the offline host. Built in variants:
//   FAKE_KIND               the kind it registers (default 'eFKT')
//   FAKE_WITHOUT_EFFECT_MAIN exports the command entry under another name
//                            than the "EffectMain" it registers
//   FAKE_DECLARES_NOTHING    declares no capability: no smart rendering,
//                            no PF_Cmd_UPDATE_PARAMS_UI
// Parameters: "Fail Row" (slider, -1 = never): the pixel function returns
// error 4 on that row; "Keep Suite" (checkbox): the render does not release
// the iterate suite; "Watch A" and "Watch B" (sliders 0..99, supervised):
// each PF_Cmd_UPDATE_PARAMS_UI logs their values as A * 100 + B. Each output
// pixel is (x, y, x ^ y, 255) in 8 bits.
#include <atomic>
#include <cstring>
#include <new>

#include "host_api/host_api.h"

#ifndef FAKE_KIND
// The build may set another kind, which the registration below passes on; the host must then
// refuse the module.
#define FAKE_KIND PF_Kind_EFFECT
#endif

// C linkage keeps the names unmangled for dlsym, and default visibility exports them even when the
// build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef FAKE_WITHOUT_EFFECT_MAIN
// The registration still names "EffectMain", so the host's lookup of that name finds nothing.
#define FAKE_ENTRY_POINT FakeEffectMain
#else
#define FAKE_ENTRY_POINT EffectMain
#endif

namespace {

std::atomic<int> g_pre_render_deletes{0};
constexpr int kUpdateLogSize = 16;
A_long g_update_log[kUpdateLogSize] = {};
// Counts every update, also those after the log is full, so it can exceed kUpdateLogSize.
int g_updates = 0;

// Indices follow the order of the add_param calls. PARAM_COUNT includes the layer at index 0,
// which is not added here.
enum { FAIL_ROW = 1, KEEP_SUITE = 2, WATCH_A = 3, WATCH_B = 4, PARAM_COUNT = 5 };

// The host receives this function together with the data and calls it to free them. Null data is
// harmless to delete and still counts as a call.
void DeleteRect(void* data) {
    delete static_cast<PF_LRect*>(data);
    ++g_pre_render_deletes;
}

// Called for each pixel, possibly from several threads at once; it reads the shared refcon and
// writes only its own output pixel. A refcon of -1 matches no row, as rows start at 0.
PF_Err Pixel(void* refcon, A_long x, A_long y, PF_Pixel*, PF_Pixel* out) {
    if (y == *static_cast<const A_long*>(refcon)) return PF_Err_OUT_OF_MEMORY;
    *out = PF_Pixel{255, static_cast<A_u_char>(x), static_cast<A_u_char>(y),
                    static_cast<A_u_char>(x ^ y)};
    return PF_Err_NONE;
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
    PF_ParamDef def{};
    def.param_type = PF_Param_SLIDER;
    std::strcpy(def.name, "Fail Row");
    def.uu.id = 1;
    def.u.sd = PF_SliderDef{-1, "", "", -1, 100000, -1, 100, -1};
    if (PF_Err error = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return error;
    // Cleared before each reuse, so that no slider field or flag of the previous parameter carries
    // over into the next.
    def = PF_ParamDef{};
    def.param_type = PF_Param_CHECKBOX;
    std::strcpy(def.name, "Keep Suite");
    def.uu.id = 2;
    def.u.bd.nameptr = "";
    if (PF_Err error = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return error;
    for (const char* name : {"Watch A", "Watch B"}) {
        def = PF_ParamDef{};
        def.param_type = PF_Param_SLIDER;
        std::strcpy(def.name, name);
        // Character 6 is the letter after "Watch ", so A gets id 3 and B id 4, the same numbers as
        // their indices.
        def.uu.id = name[6] == 'A' ? 3 : 4;
        def.flags = PF_ParamFlag_SUPERVISE;
        // The range 0..99 keeps B within two digits, so A * 100 + B can be taken apart again.
        def.u.sd = PF_SliderDef{0, "", "", 0, 99, 0, 99, 0};
        if (PF_Err error = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return error;
    }
    out_data->num_params = PARAM_COUNT;
    return PF_Err_NONE;
}

PF_Err SmartPreRender(PF_InData* in_data, PF_PreRenderExtra* extra) {
    PF_RenderRequest request = extra->input->output_request;
    PF_CheckoutResult result{};
    // Asks for the layer at index 0 over the same area as the requested output, and passes the
    // rectangles that come back on as its own result.
    extra->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                              in_data->time_step, in_data->time_scale, &result);
    extra->output->result_rect = result.result_rect;
    extra->output->max_result_rect = result.max_result_rect;
    // The non-throwing form keeps an exception from leaving the C entry point. The render never
    // reads this data; it exists so that its deletion can be counted.
    extra->output->pre_render_data = new (std::nothrow) PF_LRect(result.result_rect);
    extra->output->delete_pre_render_data_func = DeleteRect;
    return PF_Err_NONE;
}

PF_Err SmartRender(PF_InData* in_data, PF_SmartRenderExtra* extra) {
    PF_EffectWorld* output = nullptr;
    if (PF_Err error = extra->cb->checkout_output(in_data->effect_ref, &output)) return error;
    PF_ParamDef params[PARAM_COUNT]{};
    // Starts at 1 because index 0 is the layer, whose pixels this effect does not use.
    for (int i = 1; i < PARAM_COUNT; ++i) {
        in_data->inter.checkout_param(in_data->effect_ref, i, in_data->current_time,
                                      in_data->time_step, in_data->time_scale, &params[i]);
    }
    // Rows are numbered in the output buffer; the fail row counts in the frame.
    A_long fail_row = params[FAIL_ROW].u.sd.value;
    // Frame row 40 in a tile whose top is 32 becomes buffer row 8; in a tile starting at 48 it
    // becomes -8 and matches nothing. The test for >= 0 keeps -1 as "never": with a top of -5 it
    // would otherwise turn into row 4.
    if (fail_row >= 0) fail_row -= extra->input->output_request.rect.top;
    const bool keep_suite = params[KEEP_SUITE].u.bd.value != 0;
    // The values are copied out by now, so the parameters go back before the suite is asked for
    // and the early return below leaves none checked out.
    for (int i = 1; i < PARAM_COUNT; ++i)
        in_data->inter.checkin_param(in_data->effect_ref, &params[i]);

    const void* suite = nullptr;
    if (in_data->pica_basicP->AcquireSuite(kPFIterate8Suite, kPFIterate8SuiteVersion2, &suite) !=
            0 ||
        !suite) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The output also serves as the source, because Pixel ignores its input. The null area means
    // the whole buffer, and fail_row is a local that stays alive until iterate returns.
    const PF_Err error = static_cast<const PF_Iterate8Suite2*>(suite)->iterate(
        in_data, 0, output->height, output, nullptr, &fail_row, Pixel, output);
    // Released whether or not iterate failed, before its error is returned; only "Keep Suite"
    // leaves it held.
    if (!keep_suite) in_data->pica_basicP->ReleaseSuite(kPFIterate8Suite, kPFIterate8SuiteVersion2);
    return error;
}

PF_Err UpdateParamsUI(PF_ParamDef** params) {
    // Values past the end of the log are dropped, but the update is still counted below.
    if (g_updates < kUpdateLogSize)
        g_update_log[g_updates] = params[WATCH_A]->u.sd.value * 100 + params[WATCH_B]->u.sd.value;
    ++g_updates;
    return PF_Err_NONE;
}

}  // namespace

FAKE_EXPORT int FakeEffectPreRenderDeletes() { return g_pre_render_deletes.load(); }

// The number of PF_Cmd_UPDATE_PARAMS_UI so far; the first `capacity` logged
// values go to `log`.
FAKE_EXPORT int FakeEffectUpdates(A_long* log, int capacity) {
    // Stops at the caller's capacity, at the updates received and at the log's length, whichever
    // comes first.
    for (int i = 0; i < capacity && i < g_updates && i < kUpdateLogSize; ++i)
        log[i] = g_update_log[i];
    return g_updates;
}

FAKE_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr host, PF_PluginDataCB2 callback,
                                            SPBasicSuite*, const char*, const char*) {
    return callback(host, reinterpret_cast<const A_u_char*>("Fake Effect"),
                    reinterpret_cast<const A_u_char*>("Fake_Effect"),
                    reinterpret_cast<const A_u_char*>("Tests"),
                    reinterpret_cast<const A_u_char*>("EffectMain"), FAKE_KIND, 13, 29, 0,
                    reinterpret_cast<const A_u_char*>(""));
}

FAKE_EXPORT PF_Err FAKE_ENTRY_POINT(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef** params, PF_LayerDef*, void* extra) {
    switch (cmd) {
        case PF_Cmd_GLOBAL_SETUP:
#ifndef FAKE_DECLARES_NOTHING
            // Only these declarations depend on the variant. The cases below remain in both, so an
            // update sent to a module that did not ask for it would still show up in its log.
            out_data->out_flags = PF_OutFlag_SEND_UPDATE_PARAMS_UI;
            out_data->out_flags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER;
#endif
            return PF_Err_NONE;
        case PF_Cmd_UPDATE_PARAMS_UI: return UpdateParamsUI(params);
        case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data);
        case PF_Cmd_SMART_PRE_RENDER:
            return SmartPreRender(in_data, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            return SmartRender(in_data, static_cast<PF_SmartRenderExtra*>(extra));
        // Commands without a case succeed without touching their arguments.
        default: return PF_Err_NONE;
    }
}
