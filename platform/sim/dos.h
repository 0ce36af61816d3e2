// The simulated DOS: the INT 21h functions the programs use, and interrupt 23h when DOS notices
// Ctrl+C during one of its calls.
#pragma once

#include "machine.h"

namespace sim {

void dos_install(const machine_config& config);

handler_address dos_get_vector(uint8_t number);                // function 35h
void dos_set_vector(uint8_t number, handler_address handler);  // function 25h
void dos_direct_output(char character);                        // function 06h
uint16_t dos_ioctl_device_information(uint16_t handle);        // function 44h, 00h
[[noreturn]] void dos_exit(uint8_t exit_code);                 // function 4Ch

}  // namespace sim
