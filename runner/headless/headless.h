// Headless runs, for scripts and bug reports: the program runs in this process on the virtual
// clock with the keys of a script; the trace goes to standard error or a file as it comes, and what
// is left on the screen goes to standard output at the end, with the picture of the interrupts in
// time if asked.
#pragma once

#include <functional>
#include <string>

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
};

// The run's outputs are not all there: the same as a mistake in the options, a run to do again.
constexpr int OUTPUT_LOST_EXIT_CODE = 2;

// The picture's size in pixels.
constexpr int TIMELINE_WIDTH = 1600, TIMELINE_HEIGHT = 480;

// Makes the run's machine on the virtual clock with the script's keys, follows it with the trace
// and the timeline, and gives the hook that ends it: the trace's last line, the picture, the final
// screen, and on standard error how the machine stopped when the program did not end. The caller
// then runs the program with that hook (run.go); the process ends with the program's exit code,
// MACHINE_STOPPED_EXIT_CODE, or OUTPUT_LOST_EXIT_CODE when an output (the trace, the picture, the
// final screen) could not be written whole, which it says. Returns false after saying what is
// wrong (a file that cannot be opened).
bool start_headless(program_run& run, const headless_options& headless, std::function<bool()>& end_hook);
