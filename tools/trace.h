// The trace: what the hardware sees, one line as each thing happens. A hardware interrupt is one
// line when it returns: for a timer tick whether it was chained to the BIOS (and the BIOS tick
// count) or acknowledged at the 8259A, for a keyboard byte what the byte is, whether the program's
// handler passed it on or swallowed it, and who acknowledged it. Port writes outside the handlers
// (the PIT programmed), vector changes and video mode sets have lines of their own.
#pragma once

#include <functional>
#include <string>

#include "machine.h"
#include "trace_entry.h"

using trace_sink = std::function<void(const std::string& line)>;
using trace_entry_sink = std::function<void(const trace_entry& entry)>;

// Begins a trace of the machine of this process (after sim::reset): each line as plain text (a
// trace file), or as an entry with its kind, depth and roles (the pane; plain_text(entry.text) is
// the same line).
void trace_start(trace_sink sink);
void trace_start_entries(trace_entry_sink sink);
void trace_event(const sim::machine_event& event);
// A line for the end of the run, with how it ended.
void trace_end(const std::string& how);
