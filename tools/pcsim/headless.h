// Headless runs, for scripts and bug reports: the program runs on the virtual clock with the keys
// of a script, and what is left on the screen goes to standard output.
#pragma once

#include "run.h"

struct headless_options {
    sim::clocks time_limit = sim::seconds(600);
    bool attributes = false;  // the final screen's attributes too
};

// Returns the program's exit code, or MACHINE_STOPPED_EXIT_CODE when the machine stopped without
// the program ending (said on standard error), or 2 for a mistake in the key script.
int run_headless(const run_options& options, const headless_options& headless);
