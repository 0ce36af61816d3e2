#include "status_line.h"

#include <stdio.h>

#include "clock_control.h"
#include "terminal_input.h"

namespace {

constexpr size_t STATUS_LINE_COLUMNS = 80;  // the PC's screen's width, the narrowest terminal shown

std::string seconds_text(double seconds)
{
    char text[32];
    snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

}  // namespace

std::string status_line_text(const status_state& state)
{
    std::string prefix = STAND_IN_PREFIX_NAME;
    if (state.after_prefix) {
        // The PC's keys: the runner's own are on the line before the prefix.
        std::string text = " " + prefix + " and:";
        for (int i = 0; i < stand_in_key_count; ++i)
            if (stand_in_keys[i].pc_key || stand_in_keys[i].action == view_action::quit)
                text += std::string("  ") + stand_in_keys[i].typed + " " + stand_in_keys[i].short_name;
        return text;
    }
    // With the real .COM the scroll keys and the layout key give way to its own.
    if (state.paused)  // the speed it goes on at, so that a change of it shows
        return " PAUSED " + seconds_text(state.seconds) + " at " + clock_speeds[state.speed].name +
               (state.binary ? "  " + prefix + " then: Space run  n step  i instr  : debug"
                             : "  PgUp PgDn Home End  " + prefix + " then: Space run  n step");
    return " " + seconds_text(state.seconds) + "  at " + clock_speeds[state.speed].name + "  " + prefix +
           " then: Space pause  n step  - + speed  " + (state.binary ? ": debug" : "v layout");
}

std::string ending_status_text(const std::string& program, bool ended, int exit_code, double seconds,
                               const std::string& how)
{
    if (ended)
        return " " + program + " ended, exit code " + std::to_string(exit_code) + ", at " +
               seconds_text(seconds) + ". A key leaves; PgUp PgDn scroll";
    const std::string leave = "  A key leaves";
    std::string text = " " + program + ": " + how;
    if (text.size() + leave.size() > STATUS_LINE_COLUMNS)
        text = text.substr(0, STATUS_LINE_COLUMNS - leave.size() - 3) + "...";
    return text + leave;
}
