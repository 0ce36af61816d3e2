// The trace: what the hardware sees, a line for each thing at the time it happened. A hardware
// interrupt is one line, written as it returns: for a timer tick who acknowledged it at the 8259A
// and whether it was chained to the BIOS (with the BIOS tick count), for a keyboard byte what the
// byte is and whether the program's handler swallowed it or passed it on, then what else the
// handler did (the text it wrote, in which attribute). An interrupt taken inside another (while
// the BIOS holds in its pause loop) is indented below the first line of the one it interrupts,
// which says what that one had done by then; the outer one's return has a line of its own. Port
// writes of the main flow (the PIT programmed), vector changes, DOS calls, the video mode and the
// text the main flow writes have lines of their own.
//
// What each interrupt was comes from the run's account of interrupts, which has seen each event
// before the trace does; the chips' state from the devices, which have acted on a port write
// before it is an event.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "address_namer.h"
#include "interrupt_account.h"
#include "machine.h"
#include "trace_entry.h"

using trace_sink = std::function<void(const std::string& line)>;
using trace_entry_sink = std::function<void(const trace_entry& entry)>;

// The kind of line the trace gives a hardware interrupt.
trace_kind interrupt_line_kind(uint8_t number);

class trace_writer {
  public:
    // Begins on the machine that sim::reset made, following the interrupts that `account` follows
    // (it is to see each event before the trace does): each line as plain text (a trace file), or
    // as an entry with its kind, depth and roles (the pane; plain_text(entry.text) is the same
    // line). `names` names the program's code (may be empty); each interrupt's line says how many
    // instructions its handler took where the account counts them.
    void start(const interrupt_account& account, trace_sink sink, address_namer names = nullptr);
    void start_entries(const interrupt_account& account, trace_entry_sink sink, address_namer names = nullptr);
    void event(const sim::machine_event& event);
    // A line for the end of the run, with how it ended.
    void end(const std::string& how);

    // The hardware interrupts under way whose lines are not written yet (a line is written as
    // its interrupt returns), as rows for a view that stands still inside a handler: "IRQ0 tick 6
    // program: under way, in service".
    std::vector<trace_entry> interrupts_under_way() const;

  private:
    // Words written to text memory with nothing else traced between them: one row's worth.
    struct text_batch {
        int count;
        sim::code_owner owner;  // whose code wrote the first of them
        uint32_t first_row, last_row;
        std::vector<uint8_t> attributes;
        std::string characters;
        std::vector<sim::source_site> sites;
    };
    // What the trace gathers of one hardware interrupt for its lines, beside what the account
    // knows of it. Its line is written when it returns, at the time it was taken, unless a line is
    // due inside it first (an interrupt nested in it): then what it did so far is written before
    // that line, and the rest as it returns.
    struct interrupt_lines {
        size_t eois_written;  // by the line written before a nested one
        bool chain_said;
        bool request_said;  // how the 8259A held it back
        bool bios_ticked;
        uint32_t bios_ticks;
        std::vector<uint16_t> keys_stored;
        int keys_dropped;
        int extra_eois;
        bool break_raised;
        sim::clocks pause_since;
        bool paused, pause_ended;
        text_batch text;
        std::vector<text_span> other;  // anything else that happened inside
        bool opened;                   // its first line is written
        // Its reads of port 60h and its EOIs, lines of their own under its line once that is written.
        struct port_line {
            sim::clocks time;
            std::vector<text_span> parts;
            sim::source_site site;
        };
        std::vector<port_line> port_lines;
        std::vector<sim::source_site> sites;  // of the events not told in a line yet
    };

    static void add_to_batch(text_batch& batch, const sim::machine_event& event);
    static std::string batch_text(const text_batch& batch);
    const interrupt_episode& episode(size_t irq) const;
    text_span address_part(handler_address address) const;
    void write_line(sim::clocks time, trace_kind kind, size_t depth, const std::vector<text_span>& parts,
                    const char* fold_group = "", const std::string& fold_key = "", bool keeps = false,
                    std::vector<sim::source_site> sites = {}, trace_kind within = trace_kind::run);
    void emit(sim::clocks time, trace_kind kind, const std::vector<text_span>& parts, const char* fold_group = "",
              const std::string& fold_key = "", bool keeps = false);
    void emit_kept(sim::clocks time, trace_kind kind, const std::vector<text_span>& parts);
    void flush_main_flow_text();
    void open_outer_interrupts();
    std::vector<text_span> interrupt_start(const interrupt_episode& irq) const;
    std::vector<std::vector<text_span>> take_parts(const interrupt_episode& irq, interrupt_lines& lines,
                                                   bool returning);
    void write_port_lines(interrupt_lines& lines, size_t depth, trace_kind within);
    void close_interrupt(const interrupt_episode& irq, interrupt_lines& lines, const char* unfinished);
    void inside_interrupt(interrupt_lines& lines, const sim::machine_event& event);
    void main_flow_event(const sim::machine_event& event);

    const interrupt_account* account = nullptr;
    trace_entry_sink sink;
    address_namer name_of_code;
    std::vector<interrupt_lines> open_interrupts;  // a record for each IRQ under way
    text_batch main_flow_text{};
    sim::source_site event_site{};  // the call site of the event being followed
    sim::clocks main_flow_text_time = 0;
};
