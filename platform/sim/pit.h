// Intel 8253/8254 channel 0, as the programs use it: command 34h (channel 0, low byte then high
// byte, mode 2, binary) on port 43h, the count on port 40h. Its output raises IRQ 0 once a period.
#pragma once

#include "machine_types.h"

namespace sim {

constexpr uint16_t PIT_CHANNEL0_PORT = 0x40;
constexpr uint16_t PIT_COMMAND_PORT = 0x43;
// Input clocks a period for the count 0, which the 16-bit counter takes as 65536.
constexpr uint32_t COUNT_ZERO_PERIOD = 65536;

void pit_reset();
void pit_write(uint16_t port, uint8_t value);
// Raises IRQ 0 for every period that has ended by `time`; returns when the next one ends.
clocks pit_update(clocks time);
// Input clocks a tick as programmed: 65536 for count 0.
uint32_t pit_period();

}  // namespace sim
