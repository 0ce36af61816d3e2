// The page module's arguments, from the page (or from node):
//   --program=NAME [--binary] [--speed=SPEED] [--paused] [--keys=SCRIPT]      the page's run
//   --headless --program=NAME [--binary] [--keys=SCRIPT] [--trace] [--attributes] [--time-limit=SECONDS]
//              [--commands=COMMANDS]
// With --binary the program is the real .COM in the module's files, PAGE_PROGRAMS_FOLDER/NAME.COM
// with its ELF file beside it (the page's script puts them there from its site); --commands are
// the debugger's, a line each, ";" between them as pcsim has them.
// Plain C++, built natively too, so that a test or a fuzzer reads them as the page does.
#pragma once

#include <string>

#include "headless.h"
#include "run.h"

// Where the page's script puts the real .COM files and their ELF files in the module's files.
constexpr const char* PAGE_PROGRAMS_FOLDER = "/programs";

struct page_arguments {
    run_options run;
    headless_options headless_run;
    bool headless = false;
};

// Reads argv (its first the module's name) into `parsed`, the program looked up among the hosted
// ones; false with the mistake in `mistake`.
bool parse_page_arguments(int argc, char** argv, page_arguments& parsed, std::string& mistake);
