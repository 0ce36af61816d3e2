// Intel 8253/8254 channel 0, as the programs use it: command 34h (channel 0, low byte then high
// byte, mode 2, binary) on port 43h, the count on port 40h. Its output raises IRQ 0 once a period.
// Its ports, command fields and count-0 period are the PC's numbers, in pc_hardware.h.
#pragma once

#include "machine_types.h"
#include "pc_hardware.h"

namespace sim {

void pit_reset();
void pit_write(uint16_t port, uint8_t value);
// Raises IRQ 0 for every period that has ended by `time`; returns when the next one ends.
clocks pit_update(clocks time);
// Input clocks a tick as programmed: 65536 for count 0.
uint32_t pit_period();

}  // namespace sim
