// The trace: what the hardware sees, a line for each thing at the time it happened. A hardware
// interrupt is one line, written as it returns: for a timer tick who acknowledged it at the 8259A
// and whether it was chained to the BIOS (with the BIOS tick count), for a keyboard byte what the
// byte is and whether the program's handler swallowed it or passed it on, then what else the
// handler did (the text it wrote, in which attribute). An interrupt taken inside another (while
// the BIOS holds in its pause loop) is indented below the first line of the one it interrupts,
// which says what that one had done by then; the outer one's return has a line of its own. Port
// writes of the main flow (the PIT programmed), vector changes, DOS calls, the video mode and the
// text the main flow writes have lines of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

// With the real program: a name for the code at an address ("timer_tick_handler", or ""), shown
// beside each address of the program's code; and the processor's count of the instructions run,
// so that each interrupt's line says how many its handler took from its entry to its IRET (those
// of an interrupt nested in it not counted). Set after trace_start; empty for the host build.
void trace_name_addresses(std::function<std::string(uint16_t segment, uint16_t offset)> name);
void trace_count_instructions(std::function<uint64_t()> instructions_executed);

// Whether interrupt `number` comes from the 8259A (an IRQ), and the kind of line the trace gives
// such an interrupt.
bool hardware_interrupt(uint8_t number);
trace_kind interrupt_line_kind(uint8_t number);

// The hardware interrupts under way whose lines are not written yet (a line is written as its
// interrupt returns), as rows for a view that stands still inside a handler: "IRQ0 tick 6
// program: under way, in service".
std::vector<trace_entry> trace_interrupts_under_way();
