// What the host does with a fault of the code it runs: in the host build a division by zero in the
// program is the processor's divide error (interrupt 00h, as the run time expects), any other
// crash ends the run as a fault of the machine.
#pragma once

#include <stdint.h>

namespace sim {

// `host_code`: the program is compiled for the host; else the processor core runs it, and a
// signal is a crash of the core.
void install_fault_handlers(bool host_code);

// The processor's divide error in the host build's program code, at `failing_instruction` (the
// offset of the division in the program segment): interrupt 00h, whose handler ends the run.
[[noreturn]] void raise_divide_error(uint16_t failing_instruction);

}  // namespace sim
