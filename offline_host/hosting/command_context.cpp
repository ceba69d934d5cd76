/*
 * Sends one command to an effect and checks afterwards that everything it borrowed came back.
 * CallEffect makes the context the thread's running command, calls the entry point, then turns
 * each item still held into a violation text. Violations and returned error codes both end as an
 * EffectError. ContextOf and RunningCommand give code called by the effect its way back to that
 * context.
 */
#include "offline_host/hosting/command_context.h"

#include "offline_host/hosting/effect_identity.h"

namespace trellisant::offline {

namespace {

thread_local CommandContext* t_command = nullptr;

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

// Saves the previous pointer instead of resetting to null, so a command sent while another runs on
// the same thread hands control back to the outer one.
struct CurrentCommand {
    explicit CurrentCommand(CommandContext& context) : previous(t_command) { t_command = &context; }
    ~CurrentCommand() { t_command = previous; }
    CurrentCommand(const CurrentCommand&) = delete;
    CurrentCommand& operator=(const CurrentCommand&) = delete;
    CommandContext* previous;
};

}  // namespace

CommandContext* RunningCommand() { return t_command; }

CommandContext* ContextOf(PF_ProgPtr effect_ref) {
    // effect_ref is the address of the command's context.
    auto* context = reinterpret_cast<CommandContext*>(effect_ref);
    // The pointer is compared before anyone reads through it, so a reference kept from an earlier
    // command gives null unless its context is running again.
    return context != nullptr && context == t_command ? context : nullptr;
}

PF_ProgPtr RefOf(CommandContext& context) { return reinterpret_cast<PF_ProgPtr>(&context); }

void CallEffect(CommandContext& context, PF_Cmd command, PF_InData& in_data, PF_OutData& out_data,
                PF_ParamDef** params, PF_LayerDef* output, void* extra) {
    PF_Err error = PF_Err_NONE;
    {
        CurrentCommand current(context);
        context.out_data = &out_data;
        try {
            error = context.effect->module.effect_main(command, &in_data, &out_data, params, output,
                                                       extra);
        } catch (...) {
            // Recorded rather than rethrown, so the checks below still run; error stays
            // PF_Err_NONE in this case.
            context.violations.push_back("let an exception escape its entry point");
        }
        context.out_data = nullptr;
    }
    for (const HeldSuite& suite : context.suites) {
        context.violations.push_back("did not release \"" + suite.name + "\" version " +
                                     std::to_string(suite.version));
    }
    if (!context.params_held.empty()) {
        context.violations.push_back("did not check in " +
                                     std::to_string(context.params_held.size()) + " parameter(s)");
    }
    for (const auto& [id, count] : context.layer_pixels_held) {
        // An entry can remain with a count of zero after a balanced checkout and checkin; only a
        // nonzero count is a violation.
        if (count != 0)
            context.violations.push_back("did not check in the layer pixels of checkout " +
                                         std::to_string(id));
    }
    for (const AegpHandle& handle : context.handles) {
        if (!handle.disposed) {
            context.violations.push_back(handle.is_stream ? "did not dispose a stream handle"
                                                          : "did not dispose an effect handle");
        }
    }
    // The records are emptied before the throw, because one context can serve several commands and
    // each must start with nothing held.
    context.suites.clear();
    context.params_held.clear();
    context.layer_pixels_held.clear();
    context.handles.clear();
    // Violations come before the error code: when both occur, the message lists only the
    // violations, joined by semicolons.
    if (!context.violations.empty()) {
        std::string message =
            "the effect broke the host protocol in " + std::string(CommandName(command)) + ": it";
        for (std::size_t i = 0; i < context.violations.size(); ++i) {
            message += (i == 0 ? " " : "; ") + context.violations[i];
        }
        context.violations.clear();
        throw EffectError(message);
    }
    if (error != PF_Err_NONE) {
        throw EffectError("the effect returned error " + DescribeError(error) + " to " +
                          CommandName(command));
    }
}

}  // namespace trellisant::offline
