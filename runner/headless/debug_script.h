// A headless run under the debugger, as a batch run of a command-line debugger: the program stops
// before its first instruction, the script's commands run at each stop until one runs the
// processor on, and when they run out the program runs on to its end with no more stops. What
// the commands say goes to standard output, each command first as typed after "(pcsim) ".
#pragma once

#include <functional>
#include <string>

#include "run.h"

// Puts the run under the debugger when `commands` holds any: the debugger subscribes to the run
// (call after its machine is made), and `end_hook` becomes the program's last stop, where the
// commands left can read the machine as the program left it. With the real program the commands
// wait for its first instruction; with the host build, where only the commands that read the
// machine work, they run at once, before the program starts.
void start_debug_script(program_run& run, const std::string& commands, std::function<bool()>& end_hook);
