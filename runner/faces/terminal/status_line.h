// The status line below the PC's screen: the virtual clock and the keys that work now. It fits
// 80 columns in each of its states.
#pragma once

#include <string>

struct status_state {
    double seconds;  // the virtual clock
    int speed;       // an index into clock_speeds
    bool paused;
    bool after_prefix;  // the stand-in prefix was typed: the keys it can be followed by
    bool binary;        // the real .COM runs: its instruction step and debugger have keys
};

std::string status_line_text(const status_state& state);

// At the end of a run, until a key: how the program ended, or `how` the machine stopped without
// it ending (a hang, a fault), cut to fit.
std::string ending_status_text(const std::string& program, bool ended, int exit_code, double seconds,
                               const std::string& how);
