// Opening an effect module as the host application does: load, read the
// property list, register, PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP; and the
// module's about text.
#include "offline_host/hosting/effect_module.h"

#include <cstdio>
#include <string_view>

#include "offline_host/hosting/command_context.h"
#include "offline_host/hosting/host_suites.h"
#include "offline_host/hosting/path_text.h"
#include "offline_host/hosting/pipl_check.h"

namespace trellisant::offline {

namespace {

// A list rather than a single record, so that a module registering none or several effects can be
// counted and refused.
struct Registration {
    std::vector<EffectIdentity> identities;
};

// A null string from the module becomes an empty one, since building a std::string from null is
// undefined.
std::string Text(const A_u_char* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Called back by the module during registration. host_ptr is the Registration that OpenEffect
// passed in, and the strings are copied, so the module need not keep them.
PF_Err RegisterEffect(PF_PluginDataPtr host_ptr, const A_u_char* name, const A_u_char* match_name,
                      const A_u_char* category, const A_u_char* entry_point_name, A_long kind,
                      A_long api_major, A_long api_minor, A_long reserved_info,
                      const A_u_char* support_url) {
    auto* registration = static_cast<Registration*>(host_ptr);
    if (!registration) return PF_Err_BAD_CALLBACK_PARAM;
    registration->identities.push_back(EffectIdentity{Text(name), Text(match_name), Text(category),
                                                      Text(entry_point_name), kind, api_major,
                                                      api_minor, reserved_info, Text(support_url)});
    return PF_Err_NONE;
}

}  // namespace

std::unique_ptr<EffectModule> OpenEffect(const std::filesystem::path& module_path) {
    auto effect = std::make_unique<EffectModule>();
    effect->module = LoadModule(module_path);
    // Like the host application, read the property list before calling any code.
    const std::optional<std::vector<PiPLProperty>> pipl = ReadModulePiPL(effect->module);
    const std::string file = PathText(module_path);

    Registration registration;
    const PF_Err registered = effect->module.plugin_data_entry(
        &registration, RegisterEffect, BasicSuite(), "trellisant offline host", "1.0");
    if (registered != PF_Err_NONE) {
        throw ModuleError("effect module " + file + ": registration returned error " +
                          DescribeError(registered));
    }
    if (registration.identities.size() != 1) {
        throw ModuleError("effect module " + file + " registered " +
                          std::to_string(registration.identities.size()) +
                          " plug-ins; this host loads exactly one");
    }
    effect->identity = registration.identities.front();
    if (effect->identity.kind != PF_Kind_EFFECT) {
        throw ModuleError("effect module " + file + " is not an effect: it registers kind '" +
                          FourCharacters(effect->identity.kind) + "', not 'eFKT'");
    }
    if (effect->identity.entry_point != "EffectMain") {
        throw ModuleError("effect module " + file + " registers the entry point \"" +
                          effect->identity.entry_point + "\"; this host calls \"EffectMain\"");
    }
    ResolveEffectMain(effect->module, effect->identity.entry_point);

    CommandContext context;
    context.effect = effect.get();
    PF_InData in_data = MakeInData(context, 0, 0);
    PF_OutData out_data{};
    CallEffect(context, PF_Cmd_GLOBAL_SETUP, in_data, out_data, nullptr, nullptr, nullptr);
    effect->version = out_data.my_version;
    effect->out_flags = out_data.out_flags;
    effect->out_flags2 = out_data.out_flags2;
    if (pipl)
        CheckPiPLAgrees(*pipl,
                        {effect->identity, effect->version, effect->out_flags, effect->out_flags2},
                        file);

    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    std::snprintf(layer.name, sizeof layer.name, "%s", "Input");
    std::vector<HostParam> declared;
    AddDeclaredParam(declared, layer);
    context.declaring = &declared;
    out_data = PF_OutData{};
    CallEffect(context, PF_Cmd_PARAMS_SETUP, in_data, out_data, nullptr, nullptr, nullptr);
    if (out_data.num_params != static_cast<A_long>(declared.size())) {
        throw EffectError("the effect declared num_params " + std::to_string(out_data.num_params) +
                          " but added " + std::to_string(declared.size() - 1) +
                          " parameters (plus the input layer)");
    }
    effect->params = std::move(declared);
    return effect;
}

std::string AboutText(const EffectModule& effect) {
    CommandContext context;
    context.effect = &effect;
    PF_InData in_data = MakeInData(context, 0, 0);
    PF_OutData out_data{};
    CallEffect(context, PF_Cmd_ABOUT, in_data, out_data, nullptr, nullptr, nullptr);
    // The view is bounded by the array's size, so a message that fills it without a terminating
    // zero is still read within bounds; find then returns npos and substr keeps it all.
    const std::string_view message(out_data.return_msg, sizeof out_data.return_msg);
    std::string text(message.substr(0, message.find('\0')));
    for (char& c : text) {
        if (c == '\r') c = '\n';
    }
    return text;
}

}  // namespace trellisant::offline
