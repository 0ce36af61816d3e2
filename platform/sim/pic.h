// Intel 8259A, master only, as the BIOS programs it: IRQ n arrives as interrupt 08h + n, IRQ 0 has
// the highest priority, and an interrupt stays in service, holding back itself and every lower
// priority, until a non-specific end of interrupt (20h on port 20h) ends the highest one in service.
// Its ports, the EOI command and IRQ0_VECTOR are the PC's numbers, in pc_hardware.h.
#pragma once

#include <stdint.h>

#include "pc_hardware.h"

namespace sim {

using ::IRQ0_VECTOR;  // as sim::IRQ0_VECTOR too, for the code that names it so

void pic_reset();
void pic_raise(uint8_t irq);
// Returns whether the write was an end of interrupt with nothing in service.
bool pic_write(uint16_t port, uint8_t value);
uint8_t pic_read(uint16_t port);
// The IRQ that the 8259A would hand the processor now, or -1.
int pic_deliverable();
// The processor takes IRQ `irq`: its request becomes in service.
void pic_acknowledge(uint8_t irq);

}  // namespace sim
