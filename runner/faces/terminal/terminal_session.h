// The terminal face: a run on the simulated PC in this terminal, paced to the wall clock at the
// speed chosen, drawn as the PC's screen with the trace pane, the hardware panel and a status line
// where the terminal has room for them.
#pragma once

#include <string>

#include "run.h"
#include "terminal_colours.h"

struct terminal_options {
    bool status_line = true;
    bool panel = true;  // the hardware panel, where the terminal has room for it
    colour_depth colours = colour_depth::ansi_16;
    int frames_per_second = 60;
    std::string record_file;  // the session's keys as a key script
};

// Runs the program in this process until it ends, and ends the process with its exit code (or
// MACHINE_STOPPED_EXIT_CODE). The terminal is put back on every way out.
[[noreturn]] void run_in_terminal(const run_options& options, const terminal_options& terminal);
