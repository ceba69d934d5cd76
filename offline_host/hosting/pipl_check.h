// The property list (PiPL) a Windows effect module carries as resource
// "PIPL" 16000, and the check the host application makes before trusting the
// module: the list must say what the module's code says at registration and
// in PF_Cmd_GLOBAL_SETUP.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_api/host_api.h"
#include "offline_host/hosting/effect_identity.h"
#include "offline_host/hosting/module_loader.h"

namespace trellisant::offline {

// One property: vendor code, key, identifier and its data (without padding).
// Codes are 32-bit values whose most significant byte is the first character.
struct PiPLProperty {
    A_long vendor = 0;
    A_long key = 0;
    A_long id = 0;
    std::vector<std::uint8_t> data;
};

// Splits a property list into its properties, following each property's own
// length (data padded to a multiple of 4). Throws ModuleError naming `source`
// when the list is malformed or truncated.
std::vector<PiPLProperty> ParsePiPL(const std::vector<std::uint8_t>& bytes,
                                    const std::string& source);

// What the module reports in code and must agree with its property list.
struct ModuleSelfReport {
    EffectIdentity identity;  // from the registration call
    A_u_long version = 0;     // from PF_Cmd_GLOBAL_SETUP
    PF_OutFlags out_flags = 0;
    PF_OutFlags2 out_flags2 = 0;
};

// Every disagreement between the list and the report, one line each
// ("category: \"Vorlenbz\" in the PiPL, \"Vorlenby\" registered"); empty when
// they agree. A property the check needs but the list lacks is a disagreement.
std::vector<std::string> PiPLDisagreements(const std::vector<PiPLProperty>& properties,
                                           const ModuleSelfReport& report);

// The module's property list, read and parsed; nothing where modules carry
// none. Throws ModuleError when a Windows module lacks it or it is malformed.
std::optional<std::vector<PiPLProperty>> ReadModulePiPL(const LoadedModule& module);

// Refuses the module, with every disagreement in the message, unless its
// property list agrees with what its code reported.
void CheckPiPLAgrees(const std::vector<PiPLProperty>& properties, const ModuleSelfReport& report,
                     const std::string& file);

}  // namespace trellisant::offline
