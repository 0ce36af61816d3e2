// Everything the simulated PC holds, in one block that the scenario shares with the parent
// process so that a test can read the machine back after the program has ended; and the three
// calls through which the devices (PIT, 8259A, keyboard controller) reach it, their clock and the
// log. The rest of the machine is machine.h.
#pragma once

#include <stdint.h>

#include "machine_types.h"
#include "platform.h"

namespace sim {

struct pit_channel0_state {
    uint32_t period;  // input clocks a tick: the count, 0 meaning 65536
    clocks next_tick;
    bool counting;  // false between a command and the count's high byte
    bool expect_high_byte;
    uint8_t low_byte;
    uint8_t mode;    // as the last command to channel 0 set it (6 and 7 work as 2 and 3)
    uint64_t ticks;  // periods ended since the machine started
};

struct pic_state {
    uint8_t request;     // IRR
    uint8_t in_service;  // ISR
    uint8_t mask;        // IMR
    clocks in_service_since[8];  // when each IRQ last went into service
    // The last end of interrupt, for the debugger: when it came and the IRQ it ended
    // (EOI_ENDED_NOTHING when nothing was in service); eoi_count 0: none yet.
    uint32_t eoi_count;
    clocks last_eoi_time;
    uint8_t last_eoi_ended;
};
constexpr uint8_t EOI_ENDED_NOTHING = 0xFF;

// The latest byte fill of far memory (a string store, REP STOSB), as far as it has got.
struct fill_progress {
    uint32_t number;  // fills begun since the machine started; 0: none yet
    uint16_t segment, offset;
    uint8_t value;
    uint16_t count;   // bytes it stores
    uint16_t stored;  // bytes stored so far
};

struct keyboard_controller_state {
    uint8_t data;      // what port 60h reads
    bool output_full;  // a byte has arrived that no one has read yet
    bool ever_read;
    clocks last_read;
    uint32_t next_byte;  // index into the keyboard queue
};

constexpr uint32_t EVENT_CAPACITY = 1 << 20;
constexpr uint16_t SOURCE_FILE_CAPACITY = 256;  // the names of call sites' files a run can number
constexpr uint32_t OUTPUT_CAPACITY = 4096;

struct machine_state {
    uint8_t memory[MEMORY_SIZE];
    uint8_t initial_vectors[1024];
    uint8_t final_vectors[1024];  // as the program left them at its end
    bool final_vectors_kept;

    clocks now;
    clocks time_limit;
    clocks next_device_event;  // the earliest time at which a device may change
    clocks next_poll;
    bool interrupt_flag;
    code_owner owner;
    handler_address interrupted_address;

    pit_channel0_state pit;
    pic_state pic;
    keyboard_controller_state keyboard;
    fill_progress fill;

    outcome how;
    uint8_t exit_code;
    char message[256];
    bool end_hook_ok;

    uint32_t output_length;
    char output[OUTPUT_CAPACITY];  // DOS standard output

    // The names of the files that call sites are in, numbered from 1 (source_site::file): the
    // compiler's strings, which a test's process forked from the run's has at the same place.
    const char* source_files[SOURCE_FILE_CAPACITY];
    uint16_t source_file_count;

    bool events_overflowed;
    uint32_t event_count;
    machine_event events[EVENT_CAPACITY];
};

// The machine of the current process.
machine_state& state();
clocks now();
void record(event_kind kind, uint8_t number, uint8_t value, uint16_t port, uint32_t address);

}  // namespace sim
