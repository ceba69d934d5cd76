/*
 * Connects the host to the effect: one exported function registers the effect's identity, the
 * other receives each command and passes it to a handler. Handlers may throw, since EffectMain
 * turns whatever leaves DispatchCommand into a return code. The identity macros feed registration,
 * global setup and the about text alike, and the compile-time checks tie several of them to the
 * host API's own constants.
 */
#include "host/entry.h"

#include "host/params_setup.h"
#include "host/render_commands.h"
#include "host/suite_cache.h"
#include "host/update_params_ui.h"
#include "resources/identity.h"

namespace trellisant {

namespace {

// Packed version and separate parts are defined independently, so raising one without the other
// stops the build here.
static_assert(TRELLISANT_PACKED_VERSION ==
                  PF_VERSION(TRELLISANT_VERSION_MAJOR, TRELLISANT_VERSION_MINOR,
                             TRELLISANT_VERSION_FIX, TRELLISANT_VERSION_STAGE,
                             TRELLISANT_VERSION_BUILD),
              "packed version disagrees with its parts");
static_assert(TRELLISANT_VERSION_STAGE == PF_Stage_RELEASE);
static_assert(TRELLISANT_KIND == PF_Kind_EFFECT);
static_assert(TRELLISANT_OUT_FLAGS == PF_OutFlag_SEND_UPDATE_PARAMS_UI);
// A capability added to or dropped from the macro has to be repeated here. GlobalSetup reports the
// macro's number, so this check shows which flags that number contains.
static_assert(TRELLISANT_OUT_FLAGS2 ==
              (PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG | PF_OutFlag2_SUPPORTS_SMART_RENDER |
               PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_SUPPORTS_THREADED_RENDERING));

// "\r" is the host's line break in an about box.
constexpr const char* kAboutFormat =
    TRELLISANT_DISPLAY_NAME " v%d.%d.%d - " TRELLISANT_CATEGORY "\r" TRELLISANT_DESCRIPTION;

// Only the pointer type changes and nothing is copied, so the text has to live as long as the host
// may read it. The string literals passed here live for the whole run.
const A_u_char* HostString(const char* text) { return reinterpret_cast<const A_u_char*>(text); }

PF_Err DispatchCommand(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                       PF_LayerDef* output, void* extra) {
    switch (cmd) {
        case PF_Cmd_ABOUT: return About(in_data, out_data);
        case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(out_data);
        case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data);
        case PF_Cmd_RENDER: return Render(in_data, params, output);
        case PF_Cmd_UPDATE_PARAMS_UI: return UpdateParamsUI(in_data, params);
        case PF_Cmd_SMART_PRE_RENDER:
            // extra is untyped and the command alone tells what it points to, so each cast has to
            // stay with its own command.
            return SmartPreRender(in_data, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            return SmartRender(in_data, static_cast<PF_SmartRenderExtra*>(extra));
        default: return PF_Err_NONE;
    }
}

}  // namespace

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data == nullptr || out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteCache suites(in_data->pica_basicP);
    // Fills the three %d of kAboutFormat in order. The name, category and description macros are
    // part of the format itself, so a percent sign in them would be read as a conversion.
    suites.Get<PF_ANSICallbacksSuite1>().sprintf(out_data->return_msg, kAboutFormat,
                                                 TRELLISANT_VERSION_MAJOR, TRELLISANT_VERSION_MINOR,
                                                 TRELLISANT_VERSION_FIX);
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_OutData* out_data) {
    if (out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    out_data->my_version = TRELLISANT_PACKED_VERSION;
    out_data->out_flags = TRELLISANT_OUT_FLAGS;
    out_data->out_flags2 = TRELLISANT_OUT_FLAGS2;
    return PF_Err_NONE;
}

}  // namespace trellisant

extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                             PF_ParamDef* params[], PF_LayerDef* output, void* extra) noexcept {
    try {
        // This function is noexcept, so an exception that got past the handlers below would
        // terminate the host process. The first handler matches the exact type without integer
        // conversion: a code thrown as another integer type falls through to the second.
        return trellisant::DispatchCommand(cmd, in_data, out_data, params, output, extra);
    } catch (const PF_Err& code) {
        return code;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

extern "C" PF_Err PluginDataEntryFunction2(PF_PluginDataPtr host_ptr, PF_PluginDataCB2 callback,
                                           SPBasicSuite* /*basic*/, const char* /*host_name*/,
                                           const char* /*host_version*/) noexcept {
    using trellisant::HostString;
    if (callback == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The arguments are positional and the text ones share one type, so two swapped strings would
    // still compile.
    return callback(host_ptr, HostString(TRELLISANT_DISPLAY_NAME),
                    HostString(TRELLISANT_MATCH_NAME), HostString(TRELLISANT_CATEGORY),
                    HostString(TRELLISANT_ENTRY_POINT), TRELLISANT_KIND,
                    TRELLISANT_API_VERSION_MAJOR, TRELLISANT_API_VERSION_MINOR,
                    TRELLISANT_REGISTRATION_RESERVED_INFO, HostString(TRELLISANT_SUPPORT_URL));
}
