// The runner's two ways of hosting a program on the simulated PC: in the terminal on the wall
// clock, and headless on the virtual clock for scripts.
#pragma once

#include <string>

#include "clock_control.h"
#include "machine.h"
#include "program_variables.h"
#include "terminal_screen.h"

// The runner's exit code when the machine stopped without the program ending (a hang, the time
// limit, a fault): the one the simulated PC itself uses.
constexpr int MACHINE_STOPPED_EXIT_CODE = 250;

struct runner_options {
    std::string command_name = "pcsim";  // as the user typed it, for messages
    std::string program_name;
    void (*main_procedure)() = nullptr;
    // --binary: the real .COM file, run instruction by instruction on the processor core.
    std::string com_path;
    program_watch watch{};  // the program's variables that the hardware panel shows
    bool headless = false;
    std::string key_script;  // headless, or replayed in the terminal
    sim::clocks time_limit = sim::seconds(600);
    bool attributes = false;  // headless: the final screen's attributes too
    bool trace = false;       // to standard error (headless) or a pane beside the screen (terminal)
    std::string trace_file;
    // The terminal:
    bool status_line = true;
    bool panel = true;  // the hardware panel, where the terminal has room for it
    colour_depth colours = colour_depth::ansi_16;
    int frames_per_second = 60;
    int speed = REAL_TIME_SPEED;  // an index into clock_speeds
    bool paused = false;
    std::string record_file;  // the session's keys as a key script
};

int run_headless(const runner_options& options);
[[noreturn]] void run_in_terminal(const runner_options& options);

// The final screen as text: the 25 rows of text memory without their trailing blanks, and with
// `attributes` each row's attributes as runs ("07*80"). In mode 13h, a line about the frame buffer.
std::string screen_as_text(const uint8_t* memory, bool attributes);
// Every run on the simulated PC, headless or in the terminal, polls the host this often, so that a
// terminal session and its replay by a headless run go through the same points in virtual time.
constexpr sim::clocks HOST_POLL_INTERVAL = sim::milliseconds(1);

// A line about how the run ended.
std::string outcome_text(sim::outcome how, int exit_code, const std::string& message, sim::clocks at);
