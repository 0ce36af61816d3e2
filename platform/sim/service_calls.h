// The BIOS and DOS services as a real program calls them, by INT with its arguments in
// registers: the simulated BIOS's and DOS's functions behind the register conventions of
// INT 10h, INT 16h and INT 21h.
#pragma once

#include "processor.h"

namespace sim {

constexpr uint32_t CARRY_FLAG = 0x0001;
constexpr uint32_t ZERO_FLAG = 0x0040;
constexpr uint32_t TRAP_FLAG = 0x0100;
constexpr uint32_t INTERRUPT_ENABLE_FLAG = 0x0200;
// The flags a service answers in: they survive its return, whatever the caller's flags were.
constexpr uint32_t SERVICE_RESULT_FLAGS = CARRY_FLAG | ZERO_FLAG;

// Each takes the caller's registers and leaves its answer in them.
void video_service(processor_registers& registers);     // INT 10h
void keyboard_service(processor_registers& registers);  // INT 16h
void dos_service(processor_registers& registers);       // INT 21h

// The functions of INT 10h and INT 16h that only read the machine and move the clock by
// BIOS_CALL_COST: unless the clock reaches an event meanwhile, they cannot wait, let an interrupt
// in, record anything or end the run.
bool video_function_only_reads(uint8_t function);
bool keyboard_function_only_reads(uint8_t function);

}  // namespace sim
