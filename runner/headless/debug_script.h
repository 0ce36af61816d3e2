// A headless run under the debugger, as a batch run of a command-line debugger: the program stops
// before its first instruction, the script's commands run at each stop until one runs the
// processor on, and when they run out the program runs on to its end with no more stops. What
// the commands say goes to standard output, each command first as typed after "(pcsim) ".
#pragma once

#include <string>

#include "com_build.h"
#include "headless.h"

// Takes the run's events (`headless.on_event`) and the processor's stops for the debugger;
// `binary` is null for the host build, where only the commands that read the machine work (they
// run once, before the program starts). Call before start_headless, and begin_debug_script after
// it, on the fresh machine, with the run's end hook: the program's end becomes a last stop, where
// the commands left can read the machine as the program left it.
void start_debug_script(const std::string& commands, const sim::com_build* binary,
                        headless_options& headless);
void begin_debug_script(bool binary, std::function<bool()>& end_hook);
