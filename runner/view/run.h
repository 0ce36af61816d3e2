// One run of a program on the simulated PC, as every face starts it. Given the options, it reads
// the key script, and for the real .COM the file with its ELF file's symbols; makes the machine;
// follows the machine's events in the account of interrupts and hands each one on, after the
// device has acted and after the account, to its listeners (the trace, the timeline, the panel,
// the recorder, the debugger, a face) in the order they subscribed; knows how to read the
// program's variables and name its code; and runs the host build or the .COM on the processor
// core. A face starts a run only through this object, and holds no facts of its own about the PC.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clock_control.h"
#include "elf_line_table.h"
#include "interrupt_account.h"
#include "keys.h"
#include "machine.h"
#include "processor.h"
#include "program_symbols.h"
#include "program_variables.h"
#include "trace.h"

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
    // --core: the processor core that runs it; none, the build's default.
    std::optional<sim::processor_core_kind> core;
    program_watch watch{};        // the program's variables that the hardware panel shows
    std::string key_script;       // keys sent at their times (headless), or replayed to watch
    bool trace = false;           // shown, or written out headless
    std::string trace_file;       // every line of the trace, as plain text
    int speed = REAL_TIME_SPEED;  // an index into clock_speeds
    bool paused = false;
};

// A line about how the run ended.
std::string outcome_text(sim::outcome how, int exit_code, const std::string& message, sim::clocks at);

class program_run {
  public:
    struct listener {
        std::function<void(const sim::machine_event&)> event;  // may be empty
        std::function<void()> poll;                            // at each poll of the host; may be empty
    };

    // Reads what `options` names: the key script, and with a .COM path the real program with its
    // symbols. Returns what is wrong, in words ("in the key script: ..."), or "".
    std::string open(const run_options& options);

    // A fresh simulated PC in this process, as `config` has it but for its keyboard (the script's
    // keys), its hooks (the run's) and its poll interval (the host's); the account begins on it.
    void make_machine(sim::machine_config config);
    void subscribe(listener heard);
    // Runs the program on the machine, the host build or the .COM on the processor core; never
    // returns. `end_hook` runs in the program's process as the machine ends.
    [[noreturn]] void go(const std::function<bool()>& end_hook);

    const run_options& options() const { return given; }
    const std::vector<sim::scheduled_byte>& script() const { return keys.bytes; }
    bool binary() const { return !given.com_path.empty(); }
    const interrupt_account& interrupts() const { return account; }
    // The program's variables: the host build's globals, or the .COM's bytes where its symbols say.
    variable_reader variables() const;
    // The names of the real program's code and data; empty for the host build.
    const program_symbols& symbols() const { return names; }
    address_namer code_names() const;
    // The real program's C++ line of each instruction, from its ELF file's line table (files named
    // from the project's root); empty for the host build, and where the table has none or cannot
    // be read, which lines_unreadable() then says.
    const sim::line_table& source_lines() const { return lines; }
    const std::string& lines_unreadable() const { return lines_note; }
    // How the run ended, in words, once the machine has ended.
    std::string how_it_ended() const;

  private:
    void event(const sim::machine_event& event);
    void poll();

    run_options given;
    sim::key_script keys;
    std::vector<uint8_t> com_image;
    std::map<std::string, uint32_t> variable_addresses;  // linear, by name
    program_symbols names;
    sim::line_table lines;
    std::string lines_note;
    interrupt_account account;
    std::vector<listener> listeners;
};
