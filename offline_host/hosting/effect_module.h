// Opening an effect module as the host application does: load it, check its
// property list, register it, send PF_Cmd_GLOBAL_SETUP and
// PF_Cmd_PARAMS_SETUP; and its about text.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "offline_host/hosting/effect_records.h"

namespace trellisant::offline {

// Loads the module, registers it, sends PF_Cmd_GLOBAL_SETUP and
// PF_Cmd_PARAMS_SETUP. Throws ModuleError or EffectError.
std::unique_ptr<EffectModule> OpenEffect(const std::filesystem::path& module_path);

// The text PF_Cmd_ABOUT leaves in return_msg (carriage returns as new lines).
std::string AboutText(const EffectModule& effect);

}  // namespace trellisant::offline
