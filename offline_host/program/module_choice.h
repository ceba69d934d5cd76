// Which effect module the program loads: the one --module names, else the
// default module beside the program or in its installed module folder.
#pragma once

#include <filesystem>
#include <string>

namespace CLI {
class App;
}

namespace trellisant::offline {

inline constexpr const char* kModuleOption = "--module";

// Adds --module to `app`, storing its value in `module_text`. The same
// definition serves the first stage of parsing (which module) and the whole
// command line.
void AddModuleOption(CLI::App& app, std::string& module_text);

// The module to load for this command line, read by the parser with only
// --module defined: it stops at the first argument it does not know (the
// command) and at "--", after which nothing is an option. Throws
// CLI::ParseError for a malformed --module, ModuleError when --module is not
// given and no default module exists.
std::filesystem::path ModulePathFrom(int argc, char** argv);

// Where the default module is looked for, in words, for the help.
std::string DefaultModuleDescription();

}  // namespace trellisant::offline
