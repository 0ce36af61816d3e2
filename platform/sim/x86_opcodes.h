// The x86 opcodes that the simulated PC writes into memory or looks for there: the program segment
// prefix's INT 20h and INT 21h / RETF, and the instructions the processor core must recognise.
#pragma once

#include <stdint.h>

namespace sim {

constexpr uint8_t INT_OPCODE = 0xCD;  // INT n: CD n
constexpr uint8_t RETF_OPCODE = 0xCB;
constexpr uint8_t IRET_OPCODE = 0xCF;
constexpr uint8_t HLT_OPCODE = 0xF4;
constexpr uint8_t STI_OPCODE = 0xFB;
constexpr uint8_t POP_SS_OPCODE = 0x17;
constexpr uint8_t MOV_SREG_OPCODE = 0x8E;  // MOV Sreg, r/m16: the ModRM's reg field names the segment
constexpr uint8_t LEA_OPCODE = 0x8D;

}  // namespace sim
