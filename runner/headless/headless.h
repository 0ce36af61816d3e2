// Headless runs, for scripts and bug reports: the program runs in this process on the virtual
// clock with the keys of a script; the trace goes to standard error or a file as it comes, and what
// is left on the screen goes to standard output at the end, with the picture of the interrupts in
// time if asked.
#pragma once

#include <functional>
#include <string>

#include "program_variables.h"
#include "run.h"

struct headless_options {
    sim::clocks time_limit = sim::seconds(600);
    bool attributes = false;  // the final screen's attributes too
    // --timeline: the picture of the interrupts in time, an SVG file written at the run's end, of
    // the window from `timeline_from` to `timeline_to` (0: the run's end).
    std::string timeline_file;
    sim::clocks timeline_from = 0, timeline_to = 0;
    // --commands: the debugger's commands, one a line.
    std::string debugger_commands;
    // Each of the machine's events, beside the trace's (the debugger's breakpoints).
    std::function<void(const sim::machine_event&)> on_event;
};

// The picture's size in pixels.
constexpr int TIMELINE_WIDTH = 1600, TIMELINE_HEIGHT = 480;

// Makes a fresh simulated PC for the run, with the script's keys, the trace and the timeline (the
// program's variables read through `variables`), and the hook that ends it: the trace's last line,
// the picture, the final screen, and on standard error how the machine stopped when the program
// did not end. The caller then runs the program with that hook; the process ends with the
// program's exit code, MACHINE_STOPPED_EXIT_CODE, or 2 when the picture could not be written.
// Returns false after saying what is wrong (the key script, a file that cannot be written).
bool start_headless(const run_options& options, const headless_options& headless, variable_reader variables,
                    std::function<bool()>& end_hook);
