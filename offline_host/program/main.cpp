/*
 * Hands the arguments to RunCommandLine and returns its result as exit code.
 */
#include "offline_host/program/command_line.h"

int main(int argc, char** argv) { return trellisant::offline::RunCommandLine(argc, argv); }
