/*
 * Gathers typed keys into command lines for the debugger and keeps track of its stops. A stop runs
 * from begin_stop(), which pauses the clock, to end_stop(), and lasts while holding_the_stop() is
 * true. attach() has to come before a command is run, since the debugger exists only from then on.
 */
#include "debugger_line.h"

#include <utility>

#include "processor.h"
#include "status_line.h"

debugger& debugger_line::attach(program_run& run, debugger::face hooks)
{
    return learner.emplace(run, std::move(hooks));
}

void debugger_line::key(char typed, double wall)
{
    if (typed == 0x1B) {
        open = false;
        return;
    }
    if (typed == '\b') {
        if (!console.typed.empty()) console.typed.pop_back();
        return;
    }
    if (typed != '\r') {
        console.typed += typed;
        return;
    }
    std::string line = console.typed;
    console.typed.clear();
    if (line.find_first_not_of(' ') == std::string::npos) return;
    console.add("(pcsim) " + line);
    // False means the processor does not run on: the line stays open for another command, and a
    // stop goes on.
    if (!learner->execute(line)) return;
    // A command that runs the processor on: from a stop, or from a pause between two steps.
    ran_on = true;
    open = false;
    // At a stop the clock is left paused here, and end_stop() resumes it once the face's turn is
    // over.
    if (!stopped && session.clock().paused()) session.clock().resume(wall, session.virtual_seconds());
}

void debugger_line::begin_stop()
{
    session.clock().pause();
    stopped = true;
    ran_on = false;
    open = !stepped_by_key;
    // Used up by this stop, so that a later one opens the line again unless the key steps once
    // more.
    stepped_by_key = false;
}

void debugger_line::step_from_the_stop()
{
    console.add("(pcsim) stepi");
    if (!learner->execute("stepi")) return;  // the program's end: nothing left to run
    ran_on = true;
    open = false;
    stepped_by_key = true;
}

bool debugger_line::holding_the_stop() const { return !ran_on && session.clock().paused(); }

void debugger_line::end_stop(double wall)
{
    stopped = false;
    // The clock may be running already, where resuming it was what ended the stop.
    if (session.clock().paused()) session.clock().resume(wall, session.virtual_seconds());
}

bool debugger_line::shown() const
{
    return learner &&
           (stopped || open || (!session.stepped_instruction().empty() && session.clock().paused()));
}

std::string debugger_line::stop_status_text() const
{
    sim::processor_registers r = sim::processor_state();
    return " stopped by the debugger at " + learner->named_address(r.cs, r.ip) + "   " + STAND_IN_PREFIX_NAME +
           " i next  : commands  Space runs on";
}

std::string debugger_line::status_text(const std::string& note) const
{
    return " (pcsim) " + console.typed + "_  Enter runs it  Esc closes  help lists them" +
           (note.empty() ? "" : "  " + note);
}
