// What a learner can ask of the view, by a key in the terminal or a button in a page.
#pragma once

#include <stdint.h>

enum class view_action : uint8_t {
    none,             // a key for the PC
    quit,             // stop the run at once (the face's)
    pause_or_resume,  // the virtual clock
    step,             // run to the next line the trace pane shows, then pause
    slower,
    faster,
    next_layout,       // where the trace pane and the hardware panel are (the face's)
    toggle_filter,     // hide or show one kind of trace line (argument: which)
    toggle_folding,    // runs of routine trace lines folded into one, or shown whole
    instruction_step,  // with a real .COM, while paused: one instruction of the program, shown
    handler_entry,     // with a real .COM: run until the program's own handler takes an interrupt
    search,            // open the search of the trace (the face's)
    save_trace,        // write the whole history of the trace to a file (the face's)
    command_line,      // with a real .COM: open the debugger's command line (the face's)
};
