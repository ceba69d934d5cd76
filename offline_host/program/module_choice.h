// Which effect module the program loads: the one --module names, else the
// default module beside the program or in its installed module folder.
#pragma once

#include <filesystem>
#include <string>

namespace trellisant::offline {

inline constexpr const char* kModuleOption = "--module";

// The module to load for this command line. Throws ModuleError when
// --module is not given and no default module exists.
std::filesystem::path ModulePathFrom(int argc, char** argv);

// Where the default module is looked for, in words, for the help.
std::string DefaultModuleDescription();

}  // namespace trellisant::offline
