// The simulated BIOS: the hardware interrupt handlers that the programs chain to (08h, 09h), the
// video and keyboard services, and harmless defaults for every other vector.
//
// The services (INT 10h, INT 16h) are called directly by the platform operations; the interrupts
// that programs take over (08h, 09h, 1Bh, 1Ch) always go through the vector table.
#pragma once

#include "machine_types.h"
#include "platform.h"

namespace sim {

void bios_install(const machine_config& config);

// Addresses of the BIOS's own handlers, where a fresh machine's vectors point.
constexpr handler_address BIOS_TIMER_HANDLER = make_handler_address(BIOS_SEGMENT, 0xFEA5);
constexpr handler_address BIOS_KEYBOARD_HANDLER = make_handler_address(BIOS_SEGMENT, 0xE987);
constexpr handler_address BIOS_DUMMY_HANDLER = make_handler_address(BIOS_SEGMENT, 0xFF53);

// INT 10h.
void video_set_mode(uint8_t mode);
void video_set_cursor(uint8_t row, uint8_t column);
uint16_t video_cursor();
void video_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                     uint8_t right);
void video_teletype(char character);

// A buffer entry stored as the INT 09h handler stores a key (dropped when the buffer is full).
void keyboard_store_key(uint16_t entry);

// INT 16h.
uint16_t keyboard_read_key();
bool keyboard_key_available();

void bios_video_install(uint8_t mode, uint8_t attribute, uint8_t row, uint8_t column);
void bios_keyboard_install();
void bios_timer_install(uint32_t ticks);

}  // namespace sim
