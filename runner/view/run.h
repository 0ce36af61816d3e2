// A run of a program on the simulated PC as every face of the view starts it: which program, with
// which keys, traced how, at which speed; and the words for how it ended.
#pragma once

#include <string>

#include "clock_control.h"
#include "machine.h"
#include "program_variables.h"

// The exit code of a run in which the machine stopped without the program ending (a hang, the
// time limit, a fault, the runner quit): the one the simulated PC itself uses.
constexpr int MACHINE_STOPPED_EXIT_CODE = 250;

// Every run on the simulated PC, whichever face shows it, polls the host this often, so that a
// session and its replay by a headless run go through the same points in virtual time.
constexpr sim::clocks HOST_POLL_INTERVAL = sim::milliseconds(1);

struct run_options {
    std::string command_name = "pcsim";  // as the user typed it, for messages
    std::string program_name;
    void (*main_procedure)() = nullptr;
    // --binary: the real .COM file, run instruction by instruction on the processor core.
    std::string com_path;
    program_watch watch{};        // the program's variables that the hardware panel shows
    std::string key_script;       // keys sent at their times (headless), or replayed to watch
    bool trace = false;           // shown, or written out headless
    std::string trace_file;       // every line of the trace, as plain text
    int speed = REAL_TIME_SPEED;  // an index into clock_speeds
    bool paused = false;
};

// A line about how the run ended.
std::string outcome_text(sim::outcome how, int exit_code, const std::string& message, sim::clocks at);
