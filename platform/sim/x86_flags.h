// The bits of EFLAGS as the 386 lays them out, and the flags that an instruction's result sets.
#pragma once

#include <stdint.h>

namespace sim::x86::flags {

constexpr uint32_t CF = 1u << 0;         // carry
constexpr uint32_t FIXED_ONE = 1u << 1;  // reads as 1 always
constexpr uint32_t PF = 1u << 2;         // parity of the result's low byte (even: set)
constexpr uint32_t AF = 1u << 4;         // carry out of bit 3 (BCD)
constexpr uint32_t ZF = 1u << 6;
constexpr uint32_t SF = 1u << 7;
constexpr uint32_t TF = 1u << 8;   // trap
constexpr uint32_t IF = 1u << 9;   // interrupts enabled
constexpr uint32_t DF = 1u << 10;  // strings run downwards
constexpr uint32_t OF = 1u << 11;
constexpr uint32_t IOPL = 3u << 12;
constexpr uint32_t NT = 1u << 14;
constexpr uint32_t RF = 1u << 16;
constexpr uint32_t VM = 1u << 17;
constexpr uint32_t AC = 1u << 18;
constexpr uint32_t ID = 1u << 21;

constexpr uint32_t ARITHMETIC = CF | PF | AF | ZF | SF | OF;
// What POPF/POPFD and IRET may change in real mode: every flag a program can set, but not RF, VM
// and the virtual-interrupt pair (the library's processor has AC and ID, as a 486 and later do).
constexpr uint32_t POPPED_IN_REAL_MODE = ARITHMETIC | TF | IF | DF | IOPL | NT | AC | ID;
// IRET's: RF too (POPF leaves it alone).
constexpr uint32_t IRET_LOADED_IN_REAL_MODE = POPPED_IN_REAL_MODE | RF;
// What SAHF loads from AH and LAHF stores there.
constexpr uint32_t LOW_BYTE = SF | ZF | AF | PF | CF;

}  // namespace sim::x86::flags
