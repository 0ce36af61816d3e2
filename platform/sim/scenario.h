// Whole runs of a program on a fresh simulated PC, for tests and headless runs.
//
// Each run forks: the program starts in a new process with all its variables zero, as DOS would
// start it, on a machine that lives in memory shared with the caller. When it ends, the caller
// reads the machine back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "keys.h"
#include "machine.h"
#include "processor.h"

namespace sim {

struct run_result {
    outcome how = outcome::fault;
    int exit_code = -1;
    std::string message;
    bool end_hook_ok = false;
    clocks end_time = 0;

    std::vector<uint8_t> memory;           // all 1 MiB as the program left it
    std::vector<uint8_t> initial_vectors;  // the vector table before the program started
    // As the program left it when its end began; `memory` holds the table after DOS has put
    // back 22h, 23h and 24h from the program segment prefix, as a real machine has it afterwards.
    std::vector<uint8_t> final_vectors;
    std::vector<machine_event> events;
    bool events_overflowed = false;
    std::string standard_output;  // what went to DOS's standard output
    uint8_t pic_in_service = 0;
    uint8_t pic_request = 0;

    // The 80x25 text screen at B800h.
    char character(int row, int column) const;
    uint8_t attribute(int row, int column) const;
    std::string row_text(int row) const;
    uint8_t cursor_row() const;
    uint8_t cursor_column() const;
    uint8_t video_mode() const;

    handler_address vector(uint8_t number) const;
    handler_address initial_vector(uint8_t number) const;
    uint8_t bda_byte(uint16_t offset) const;
    uint16_t bda_word(uint16_t offset) const;
    uint32_t bda_dword(uint16_t offset) const;  // two words, the low one first
    uint32_t bios_ticks() const;
    // The entries waiting in the BIOS keyboard buffer, oldest first.
    std::vector<uint16_t> keyboard_buffer() const;
    // The events of one kind, in order.
    std::vector<machine_event> events_of(event_kind kind) const;
    // What ended the run, for a failure message.
    std::string describe() const;
};

// A program to run: its code compiled for the host, or the real .COM file that the DOS build made,
// run by the processor core.
struct program {
    void (*main_procedure)() = nullptr;
    std::vector<uint8_t> com_image;
    processor_watch watch;  // the .COM only

    static program host(void (*main_procedure)());
    static program com_file(const std::string& path);  // throws when it cannot be read
    bool is_com() const { return main_procedure == nullptr; }
};

run_result run(const program& which, machine_config config, std::function<bool()> end_hook = {});

// Runs `main_procedure` with the run time on a fresh machine. `end_hook` runs in the program's
// process at its end (a test's checks made there); its answer comes back as end_hook_ok.
run_result run(void (*main_procedure)(), machine_config config, std::function<bool()> end_hook = {});
run_result run(void (*main_procedure)(), const key_script& keys, machine_config config = {});

}  // namespace sim
