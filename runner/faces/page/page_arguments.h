// The page module's arguments, from the page (or from node):
//   --program=NAME [--speed=SPEED] [--paused] [--keys=SCRIPT]      the page's run
//   --headless --program=NAME [--keys=SCRIPT] [--trace] [--attributes] [--time-limit=SECONDS]
// Plain C++, built natively too, so that a test or a fuzzer reads them as the page does.
#pragma once

#include <string>

#include "headless.h"
#include "run.h"

struct page_arguments {
    run_options run;
    headless_options headless_run;
    bool headless = false;
};

// Reads argv (its first the module's name) into `parsed`, the program looked up among the hosted
// ones; false with the mistake in `mistake`.
bool parse_page_arguments(int argc, char** argv, page_arguments& parsed, std::string& mistake);
