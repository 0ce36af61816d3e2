// The page face: a run on the simulated PC in a web page, paced to the wall clock at the speed
// chosen, drawn by the page's script from what this module hands it each frame: the PC's screen,
// the hardware panel, the trace pane and the status. The page's keys and buttons come back as the
// view's actions and as scan codes for the PC.
#pragma once

#include "run.h"

// Runs the program until it ends, then keeps the last screen and the trace for the page until it
// starts another run. Never returns.
[[noreturn]] void run_in_page(const run_options& options);
