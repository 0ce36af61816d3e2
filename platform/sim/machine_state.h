// Everything the simulated PC holds, in one block that the scenario shares with the parent
// process so that a test can read the machine back after the program has ended.
#pragma once

#include "machine.h"

namespace sim {

struct pit_channel0_state {
    uint32_t period;  // input clocks a tick: the count, 0 meaning 65536
    clocks next_tick;
    bool counting;  // false between a command and the count's high byte
    bool expect_high_byte;
    uint8_t low_byte;
};

struct pic_state {
    uint8_t request;     // IRR
    uint8_t in_service;  // ISR
    uint8_t mask;        // IMR
};

struct keyboard_controller_state {
    uint8_t data;      // what port 60h reads
    bool output_full;  // a byte has arrived that no one has read yet
    bool ever_read;
    clocks last_read;
    uint32_t next_byte;  // index into the keyboard queue
};

constexpr uint32_t EVENT_CAPACITY = 1 << 20;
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

    outcome how;
    uint8_t exit_code;
    char message[256];
    bool end_hook_ok;

    uint32_t output_length;
    char output[OUTPUT_CAPACITY];  // DOS standard output

    bool events_overflowed;
    uint32_t event_count;
    machine_event events[EVENT_CAPACITY];
};

}  // namespace sim
