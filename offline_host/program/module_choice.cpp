#include "offline_host/program/module_choice.h"

#include <CLI/CLI.hpp>
#include <system_error>
#include <vector>

#include "offline_host/hosting/module_loader.h"
#include "offline_host/hosting/path_text.h"

namespace trellisant::offline {

// Where the module is looked for when --module is not given: beside the
// program (a build folder, the Windows archive), then, for an installed
// program, in the module folder of its prefix. Never in the working directory
// or along the library search path.
namespace {

std::vector<std::filesystem::path> DefaultModuleCandidates() {
    const std::filesystem::path directory = ExecutableDirectory();
    std::vector<std::filesystem::path> candidates = {directory / DefaultModuleFileName()};
#ifdef TRELLISANT_INSTALLED_MODULE_DIR
    candidates.push_back(
        (directory / TRELLISANT_INSTALLED_MODULE_DIR / DefaultModuleFileName()).lexically_normal());
#endif
    return candidates;
}

}  // namespace

std::string DefaultModuleDescription() {
    std::string text = std::string(DefaultModuleFileName()) + " beside this program";
#ifdef TRELLISANT_INSTALLED_MODULE_DIR
    text += ", else in " + std::string(TRELLISANT_INSTALLED_MODULE_DIR) + "/ from it";
#endif
    return text;
}

void AddModuleOption(CLI::App& app, std::string& module_text) {
    app.add_option(kModuleOption, module_text,
                   "Effect module to load (default: " + DefaultModuleDescription() + ")");
}

std::filesystem::path ModulePathFrom(int argc, char** argv) {
    CLI::App first_stage{"", "trellisant"};
    first_stage.set_help_flag();  // --help is the whole command line's
    first_stage.allow_windows_style_options(false);
    first_stage.prefix_command();
    std::string module_text;
    AddModuleOption(first_stage, module_text);
    first_stage.parse(argc, argv);
    if (first_stage.count(kModuleOption) > 0) return PathFromText(module_text);
    const std::vector<std::filesystem::path> candidates = DefaultModuleCandidates();
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    std::string looked;
    for (const std::filesystem::path& candidate : candidates)
        looked += (looked.empty() ? "" : " or ") + PathText(candidate);
    throw ModuleError("no effect module: none at " + looked + "; name one with --module");
}

}  // namespace trellisant::offline
