// The runner's two ways of hosting a program on the simulated PC: in the terminal on the wall
// clock, and headless on the virtual clock for scripts.
#pragma once

#include <string>

#include "machine.h"
#include "terminal_screen.h"

// The runner's exit code when the machine stopped without the program ending (a hang, the time
// limit, a fault): the one the simulated PC itself uses.
constexpr int MACHINE_STOPPED_EXIT_CODE = 250;

struct runner_options {
    std::string program_name;
    void (*main_procedure)() = nullptr;
    bool headless = false;
    std::string key_script;  // headless
    sim::clocks time_limit = sim::seconds(600);
    bool attributes = false;  // headless: the final screen's attributes too
    bool trace = false;       // to standard error (headless) or a pane below the screen (terminal)
    std::string trace_file;
    bool status_line = true;
    colour_depth colours = colour_depth::ansi_16;
    int frames_per_second = 60;
};

int run_headless(const runner_options& options);
[[noreturn]] void run_in_terminal(const runner_options& options);

// The final screen as text: the 25 rows of text memory without their trailing blanks, and with
// `attributes` each row's attributes as runs ("07*80"). In mode 13h, a line about the frame buffer.
std::string screen_as_text(const uint8_t* memory, bool attributes);
// A line about how the run ended.
std::string outcome_text(sim::outcome how, int exit_code, const std::string& message, sim::clocks at);
