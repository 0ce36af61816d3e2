// The interrupt vectors that the tests name, with the numbers the PC's processor, BIOS and DOS are
// documented to use: the tests hold the simulated PC and the programs to these, so they do not
// take them from either's code.
//
// They live in a namespace of their own, so that they never meet the simulated PC's names for the
// same vectors under `using namespace sim`: a test takes the ones it uses into its anonymous
// namespace with using-declarations, which lookup there finds before any name the directive brings
// in; code outside that namespace (a main function) names them in full.
#pragma once

#include <stdint.h>

namespace vector_numbers {

constexpr uint8_t TIMER_VECTOR = 0x08;      // IRQ 0: the BIOS's timer handler
constexpr uint8_t KEYBOARD_VECTOR = 0x09;   // IRQ 1: the BIOS's keyboard handler
constexpr uint8_t BREAK_VECTOR = 0x1B;      // raised by the keyboard handler on Ctrl+Break
constexpr uint8_t USER_TICK_VECTOR = 0x1C;  // called by the timer handler on every tick
constexpr uint8_t CTRL_C_VECTOR = 0x23;     // raised by DOS when it notices a Ctrl+C

}  // namespace vector_numbers
