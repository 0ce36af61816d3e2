// Headless runs, for scripts and bug reports: the program runs in this process on the virtual
// clock with the keys of a script; the trace goes to standard error or a file as it comes, and what
// is left on the screen goes to standard output at the end.
#pragma once

#include <functional>

#include "run.h"

struct headless_options {
    sim::clocks time_limit = sim::seconds(600);
    bool attributes = false;  // the final screen's attributes too
};

// Makes a fresh simulated PC for the run, with the script's keys and the trace, and the hook that
// ends it: the trace's last line, the final screen, and on standard error how the machine stopped
// when the program did not end. The caller then runs the program with that hook; the process ends
// with the program's exit code, or MACHINE_STOPPED_EXIT_CODE. Returns false after saying what is
// wrong (the key script, the trace file).
bool start_headless(const run_options& options, const headless_options& headless,
                    std::function<bool()>& end_hook);
