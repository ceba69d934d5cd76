// The `trellisant` command line: parses arguments, runs the chosen
// subcommand and returns the process exit code (0 success, 1 any error, or
// the parser's code for a malformed command line).
#pragma once

namespace trellisant::offline {

int RunCommandLine(int argc, char** argv);

}  // namespace trellisant::offline
