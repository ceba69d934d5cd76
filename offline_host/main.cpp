/*
 * Hands the arguments to RunCommandLine and returns its exit code.
 */
#include "offline_host/command_line.h"

int main(int argc, char** argv) { return trellisant::offline::RunCommandLine(argc, argv); }
