// The interrupt vectors that the simulated processor, BIOS and DOS take, set or raise, by the
// numbers the PC's processor, BIOS and DOS give them. Where the 8259A's IRQs start
// (IRQ0_VECTOR) is the 8259A's own, in pic.h.
#pragma once

#include <stdint.h>

namespace sim {

constexpr uint8_t DIVIDE_ERROR_VECTOR = 0x00;       // the processor's, on a divide overflow
constexpr uint8_t TIMER_VECTOR = 0x08;              // IRQ 0: the BIOS's time of day
constexpr uint8_t KEYBOARD_VECTOR = 0x09;           // IRQ 1: the BIOS's keyboard handler
constexpr uint8_t VIDEO_SERVICE_VECTOR = 0x10;      // the BIOS's video services
constexpr uint8_t KEYBOARD_SERVICE_VECTOR = 0x16;   // the BIOS's keyboard services
constexpr uint8_t BREAK_VECTOR = 0x1B;              // raised by the keyboard handler on Ctrl+Break
constexpr uint8_t USER_TICK_VECTOR = 0x1C;          // called by the timer handler on every tick
constexpr uint8_t PROGRAM_TERMINATE_VECTOR = 0x20;  // the INT 20h at the program segment prefix
constexpr uint8_t DOS_SERVICE_VECTOR = 0x21;        // the DOS functions
constexpr uint8_t TERMINATE_ADDRESS_VECTOR = 0x22;  // where the parent goes on after the program
constexpr uint8_t CTRL_C_VECTOR = 0x23;             // raised by DOS when it notices a Ctrl+C
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;     // raised by DOS when a device fails

}  // namespace sim
