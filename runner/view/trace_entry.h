// One line of the trace: what it is about (each kind has a filter of its own in the pane), how
// deep in nested interrupts it happened, whether it is routine (runs of routine lines fold into
// one), and its text in the roles of whoever did what it says.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "machine.h"
#include "pane_text.h"

enum class trace_kind : uint8_t {
    timer,     // IRQ0
    keyboard,  // IRQ1
    ports,     // port reads and writes of the main flow: the PIT programmed, the 8259A
    vectors,   // the interrupt vector table changed
    screen,    // text memory written, the video mode set
    calls,     // DOS and BIOS calls
    handler_ports,  // port 60h read and the EOI written inside a handler, a line each: hidden
                    // unless asked for, and kept out of the trace as plain text
    run,       // the run's start and end: never hidden
};
constexpr int FILTERED_TRACE_KINDS = 7;  // all but `run`

struct trace_entry {
    sim::clocks time;
    trace_kind kind;
    uint8_t depth;  // 0 in the main flow, 1 inside an interrupt, 2 inside one nested in that
    // A routine line: runs of these with the same group fold into one line that counts them by
    // key ("... 94 ticks: 77 EOI by program, 17 chained to BIOS"). Empty for a line that matters.
    std::string fold_group;  // what the lines are, in the plural: "ticks"
    std::string fold_key;    // what this one did: "EOI by program"
    pane_line text;          // the whole line as printed: time, indent, words
    // A line that changes the machine (the PIT or the 8259A programmed, a vector set, a video
    // mode set, the run's end): a bounded history keeps it for the whole run.
    bool keeps = false;
    // Where in the program's source the calls stood that made the events it tells (the host
    // build's; none for the real .COM, whose code has no such record): each once, in order.
    std::vector<sim::source_site> sites = {};
    // A handler's port line: the kind of the interrupt line it stands under, hidden with it.
    trace_kind within = trace_kind::run;
};

// Adds `site` to `sites` unless it is there already or is no site at all.
void add_source_site(std::vector<sim::source_site>& sites, const sim::source_site& site);

// The time column of every line: seconds of virtual time to the microsecond.
std::string trace_time_text(sim::clocks time);
// Two columns a level of nesting.
std::string trace_indent(int depth);
