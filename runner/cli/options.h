// pcsim's command line: the program to host and how, in the terminal or headless.
#pragma once

#include "headless.h"
#include "run.h"
#include "terminal_session.h"

struct pcsim_options {
    run_options run;
    bool headless = false;
    headless_options headless_run;
    terminal_options terminal;
};

// Reads the command line into `parsed`; on a mistake returns false with it in `mistake`, and the
// process goes on. --help prints the help and ends the process with 0.
bool read_options(int argc, char** argv, pcsim_options& parsed, std::string& mistake);
// Reads the command line. --help prints the help and ends the process with 0; a mistake is named
// on standard error, with the command the user typed, and ends it with 2.
pcsim_options parse_options(int argc, char** argv);
