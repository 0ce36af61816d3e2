// The keyboard controller's data side: each byte from the keyboard raises IRQ 1 and waits at
// port 60h. Reading does not consume it: a second read gives the same byte. The next byte comes
// only after a read, and one byte's transfer time later. Port 64h's status has bit 0 (a byte waits)
// and keeps its other bits clear. The ports are the PC's numbers, in pc_hardware.h.
#pragma once

#include <stdint.h>

#include <vector>

#include "machine_types.h"
#include "pc_hardware.h"

namespace sim {

// About 11 bits at 10 kHz: the time the keyboard takes to send the next byte after a read.
constexpr clocks KEYBOARD_BYTE_TIME = 1300;

void keyboard_reset(const std::vector<scheduled_byte>& script);
uint8_t keyboard_read(uint16_t port);
// What port 64h reads now.
uint8_t keyboard_status();
// Every byte the keyboard sends in this run, in order, the script's and those sent since:
// state().keyboard.next_byte indexes the first one still to arrive.
const std::vector<scheduled_byte>& keyboard_bytes();
// Lets the next byte arrive once it is due; returns when the next arrival may happen.
clocks keyboard_update(clocks time);
// No byte is left to arrive and the last one has been read.
bool keyboard_exhausted();
// For the terminal runner: a byte the keyboard sends now.
void keyboard_send(uint8_t byte);
// For the terminal runner: a byte the keyboard sends at `time` (later than now), behind those
// already on their way. The machine then runs as it would have with the byte in its script from
// the start, so that a session's keys, recorded with their times, replay to the same end.
void keyboard_send_at(clocks time, uint8_t byte);

}  // namespace sim
