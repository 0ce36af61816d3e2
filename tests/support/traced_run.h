// A whole run on a fresh simulated PC with its trace as text, the lines the headless --trace
// writes: the program's process writes each line to a file of the test's, read back at the end.
#pragma once

#include <string>

#include "scenario.h"

struct traced_run {
    sim::run_result result;
    std::string trace;  // a line a line, the run's end "end"
};

traced_run run_traced(const sim::program& which, sim::machine_config config);
