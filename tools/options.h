// pcsim's command line: the program to host and how, as runner_options.
#pragma once

#include "runner.h"

// Reads the command line. --help prints the help and ends the process with 0; a mistake is named
// on standard error, with the command the user typed, and ends it with 2.
runner_options parse_options(int argc, char** argv);
