// The debugger of a real .COM (--binary) in the terminal: its command line, opened with the
// prefix and `:` (while open, what is typed goes to it), its pane of what it said, and its stops,
// where the clock is paused and the learner's commands are taken until one runs the processor on.
// The face takes its turns while a stop holds the processor; this holds the line's state and rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "debugger.h"
#include "debugger_console.h"
#include "pane_text.h"
#include "view_session.h"

class debugger_line {
  public:
    explicit debugger_line(view_session& session) : session(session) {}

    // The debugger of the real .COM, with `hooks` as its face. Without it (the host build) the line
    // is not available.
    debugger& attach(program_run& run, debugger::face hooks);
    bool available() const { return learner.has_value(); }
    debugger& commands() { return *learner; }

    // Each line the debugger says, for its pane.
    void say(const std::string& line) { console.add(line); }

    bool is_open() const { return open; }
    void open_line() { open = true; }
    // A key typed into the open line: a character, '\b' for Backspace, '\r' for Enter (runs what
    // was typed), ESC for Esc (closes the line; at a stop the processor still stands there). A
    // command that runs the processor on closes the line, and from a pause between two
    // instruction steps resumes the clock at `wall`.
    void key(char typed, double wall);

    // The stop: the clock paused and the line open until a command runs the processor on or the
    // clock is resumed, which goes on as continue does. The face takes its turns while
    // holding_the_stop().
    void begin_stop();
    bool holding_the_stop() const;
    void end_stop(double wall);
    bool at_stop() const { return stopped; }
    // The instruction step's key at a stop: one instruction, as stepi, and the stop after it
    // keeps the line closed, so that the same key steps on.
    void step_from_the_stop();
    // A command at the stop has run the processor on: the face's turn ends.
    bool runs_on_from_the_stop() const { return stopped && ran_on; }

    // The debugger's pane in place of the trace's: at its stops, with its line open, and while an
    // instruction step holds the processor.
    bool shown() const;
    std::vector<pane_line> rows(int rows, int columns) const { return console.rows(*learner, rows, columns); }
    void scroll(trace_scroll where) { console.scroll(where); }
    // The status line while the line is open, with the face's `note` ("": none).
    std::string status_text(const std::string& note) const;
    // The status line at a stop with the line closed: where the processor stands, and the keys.
    std::string stop_status_text() const;

  private:
    view_session& session;
    std::optional<debugger> learner;
    debugger_console console;
    bool open = false;
    bool stopped = false;
    bool ran_on = false;  // a command at the stop ran the processor on
    bool stepped_by_key = false;  // the next stop comes from the instruction step's key
};
