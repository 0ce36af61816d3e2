// A run that a learner watches and steers, whichever face draws it: the virtual clock against the
// wall clock (paused, stepped, at a speed), the trace pane with the whole history, the hardware
// panel, the keys typed for the PC (sent at times a key script can give exactly, and recorded as
// one), and with a real .COM the instruction step.
//
// The face gives the wall clock and takes its turns: at every poll of the machine, and wherever
// the view holds the machine inside an event (the end of a step, an instruction step). In its
// turn it reads keys, draws, and waits until the clock may go on.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "clock_control.h"
#include "hardware_panel.h"
#include "program_variables.h"
#include "run.h"
#include "timeline.h"
#include "trace.h"
#include "trace_pane.h"
#include "view_action.h"

class view_session {
  public:
    struct face {
        std::function<double()> wall_clock;  // seconds, from any fixed point
        // The face's turn. `at_poll`: between two platform calls, where keys can go to the
        // keyboard at once; inside an event they wait for the next poll.
        std::function<void(bool at_poll)> take_turn;
        // The view changed while the clock stands still: the next frame must show it.
        std::function<void()> changed;
        // Each trace line as it comes (a trace file); may be empty.
        std::function<void(const trace_entry&)> trace_line;
        // Each line of the session's keys as a key script; empty: not recorded.
        std::function<void(const std::string&)> record;
    };

    // The instruction step of a real .COM, where a processor core runs it.
    struct instruction_stepping {
        // Has `watch` called before every instruction while it is set (null: no more).
        std::function<void(std::function<void()> watch)> watch_instructions;
        // The instruction the processor stands before, as the status line shows it.
        std::function<std::string()> instruction;
        bool available() const { return bool(watch_instructions); }
    };

    // Begins a watched run: makes its machine (the keyboard holding the script's keys and open
    // to typed ones, so no hang when the script runs out; no time limit), and follows it as a
    // listener of the run: the trace, the panel, the timeline, the clock as the run's options ask,
    // and a recording's first lines, the script's keys. `stepping` is empty for the host build.
    // Then run.go().
    void start(program_run& run, face hooks, instruction_stepping stepping = {});

    // The machine's hooks: machine_config::on_poll and on_event.
    void poll();
    void event(const sim::machine_event& event);
    // The run's end: its last trace line. Returns how it ended, in words.
    std::string end();

    // Keys for the PC, as the bytes of their strokes. While a replayed script still has keys to
    // send, typed ones are dropped: the replay's come first.
    void type(const std::vector<uint8_t>& scan_bytes, bool at_poll);
    // The view's own actions; the face's (quit, next_layout) and `none` are left to it. Returns
    // why the action did nothing, for the face to say, or "".
    std::string act(view_action action, int argument = 0);

    clock_control& clock() { return virtual_clock; }
    trace_pane& trace() { return pane; }
    hardware_panel& panel() { return hardware; }
    // The trace pane's rows for a face: while the clock stands inside a handler, the interrupts
    // under way (their lines come as they return) follow the newest line.
    std::vector<pane_line> trace_rows(int rows, int columns);
    // The trace's rows of the hardware interrupts under way, with what they have done so far.
    std::vector<trace_entry> interrupts_under_way() const { return lines.interrupts_under_way(); }
    // The run's interrupts in time, for a face to lay out with draw_timeline.
    const timeline& marks() const { return interrupts_in_time; }
    double virtual_seconds() const;
    // The instruction the processor stands before while an instruction step holds it: its
    // address, bytes, disassembly and the registers. Empty otherwise.
    const std::string& stepped_instruction() const { return instruction; }
    // An instruction step was asked for: the face's turn ends, so that the processor runs it.
    bool instruction_step_due() const { return instruction_step_asked; }

  private:
    void send_keys(const std::vector<uint8_t>& bytes);
    bool replay_under_way() const;
    void add_trace_line(const trace_entry& entry);
    void end_step_if_due();
    void before_instruction();

    face hooks;
    instruction_stepping stepping;
    clock_control virtual_clock;
    trace_writer lines;
    trace_pane pane;
    hardware_panel hardware;
    timeline interrupts_in_time;
    size_t script_byte_count = 0;       // the bytes of a replayed key script, ahead of what is typed
    std::vector<uint8_t> keys_waiting;  // typed inside an event: sent at the next poll
    // A step ends at the first point after the event of the next line the pane shows: there the
    // event has taken effect (a port write has reached its device), so the panel agrees with it.
    bool shown_line_added = false;
    bool step_ends_here = false;
    bool instruction_step_asked = false;
    // A step that stopped at a hardware interrupt's entry: that interrupt's own line, written as it
    // returns, does not end the next step.
    bool stopped_in_interrupt = false;
    sim::clocks stopped_interrupt_time = 0;
    trace_kind stopped_interrupt_kind = trace_kind::run;
    bool run_to_handler_entry = false;
    std::string instruction;
};
