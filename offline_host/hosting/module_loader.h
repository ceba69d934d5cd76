// Loading an effect module at run time and finding its two entry points.
// The only file of the offline host that speaks to the operating system's
// dynamic loader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_api/host_api.h"

namespace trellisant::offline {

// A module that could not be loaded or lacks an entry point; the message
// names the file, the symbol and the loader's reason.
struct ModuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ModuleCloser {
    void operator()(void* handle) const;
};

struct LoadedModule {
    std::filesystem::path path;
    std::unique_ptr<void, ModuleCloser> handle;
    PluginDataEntryFunction2Ptr plugin_data_entry = nullptr;
    PF_EffectMainFunc effect_main = nullptr;
};

// Loads the module and resolves its registration entry point,
// PluginDataEntryFunction2. Throws ModuleError.
LoadedModule LoadModule(const std::filesystem::path& path);

// Resolves the command entry point the module registered under `name` and
// stores it in the module. Throws ModuleError.
void ResolveEffectMain(LoadedModule& module, const std::string& name);

// The module's property list as the host application reads it: resource
// "PIPL" 16000 in US English. Throws ModuleError when a Windows module lacks
// it; nothing where modules carry no resources (shared objects).
std::optional<std::vector<std::uint8_t>> ReadPiPLResource(const LoadedModule& module);

// The module file name for this platform, and where the running program lies
// (throws ModuleError when the system cannot tell).
const char* DefaultModuleFileName();
std::filesystem::path ExecutableDirectory();

}  // namespace trellisant::offline
