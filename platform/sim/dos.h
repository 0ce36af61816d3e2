// The simulated DOS: the INT 21h functions the programs use, and interrupt 23h when DOS notices
// Ctrl+C during one of its calls.
#pragma once

#include "machine_types.h"
#include "platform.h"

namespace sim {

void dos_install(const machine_config& config);

// The INT 21h functions it serves: AH of the call, and the number of its dos_call event.
constexpr uint8_t DOS_DIRECT_CONSOLE_IO = 0x06;  // output only: DL = FFh, input, is not served
constexpr uint8_t DOS_SET_VECTOR = 0x25;
constexpr uint8_t DOS_GET_VECTOR = 0x35;
constexpr uint8_t DOS_IOCTL = 0x44;                     // AL the subfunction, of which only:
constexpr uint8_t DOS_IOCTL_DEVICE_INFORMATION = 0x00;  // what a handle is open to
constexpr uint8_t DOS_RESIZE_MEMORY_BLOCK = 0x4A;
constexpr uint8_t DOS_TERMINATE = 0x4C;

// The first segment beyond the memory block DOS gives the program: all conventional memory.
constexpr uint16_t DOS_MEMORY_TOP_SEGMENT = 0xA000;

handler_address dos_get_vector(uint8_t number);                // function 35h
void dos_set_vector(uint8_t number, handler_address handler);  // function 25h
void dos_direct_output(char character);                        // function 06h
uint16_t dos_ioctl_device_information(uint16_t handle);        // function 44h, 00h
[[noreturn]] void dos_exit(uint8_t exit_code);                 // function 4Ch
// Function 4Ah: the block at `segment` made `paragraphs` long; when it cannot be, false and the
// most it can have in `largest`.
bool dos_resize_memory_block(uint16_t segment, uint16_t paragraphs, uint16_t& largest);

}  // namespace sim
