// The trace: what the hardware sees, one line as each thing happens. A hardware interrupt is one
// line when it returns: for a timer tick whether it was chained to the BIOS (and the BIOS tick
// count) or acknowledged at the 8259A, for a keyboard byte what the byte is, whether the program's
// handler passed it on or swallowed it, and who acknowledged it. Port writes outside the handlers
// (the PIT programmed), vector changes and video mode sets have lines of their own.
#pragma once

#include <functional>
#include <string>

#include "machine.h"

using trace_sink = std::function<void(const std::string& line)>;

// Begins a trace of the machine of this process (after sim::reset).
void trace_start(trace_sink sink);
void trace_event(const sim::machine_event& event);
// A line for the end of the run, with how it ended.
void trace_end(const std::string& how);
