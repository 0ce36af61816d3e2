// The debugger of a real .COM (?binary=1) in the page: the terminal's debugger (runner/debugger)
// with the page's command line. Its commands come from the page's script as typed (the line, or a
// button that sends the same words); what it says, the registers, the code view and the frame an
// interrupt pushed go to the page in each frame's JSON. At a stop the clock is held and the face
// takes its turns, each of which sleeps through Asyncify, until a command runs the processor on:
// the browser goes on meanwhile, and the stop never blocks its thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "debugger.h"
#include "debugger_console.h"
#include "view_session.h"

class page_debugger {
  public:
    explicit page_debugger(view_session& session) : session(session) {}

    // The debugger of `run`, which says its lines through `changed` (the page draws again) and
    // holds its stops in `stopped`, the face's loop of turns.
    void attach(program_run& run, std::function<void()> changed, std::function<void()> stopped);
    bool available() const { return learner.has_value(); }

    // A command line as typed: said after "(pcsim) ", run; one that runs the processor on ends
    // the stop, or from a clock held between two commands runs the clock again.
    void command(const std::string& line, double wall);
    // The Stop button and Ctrl+C: the processor stops before its next instruction.
    void interrupt();

    void begin_stop();
    bool holding_the_stop() const { return stopped && !ran_on && session.clock().paused(); }
    bool runs_on_from_the_stop() const { return stopped && ran_on; }
    void end_stop(double wall);
    // The program has ended: a last stop, where the commands that read the machine still work.
    void program_ended(const std::string& how) { learner->program_ended(how); }

    // {"stopped", "where", "registers", "frame", "code": [[kind, text]...], "said": [lines since
    // the last frame]}, or null without the debugger.
    std::string frame_json();

  private:
    view_session& session;
    std::optional<debugger> learner;
    debugger_console console;
    size_t said_sent = 0;  // of console.said(), the lines the page has
    size_t said_total = 0;
    bool stopped = false;
    bool ran_on = false;
};
