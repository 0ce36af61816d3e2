// Tables of cases for the lockstep comparison (x86_lockstep.h): an instruction's encodings, the
// registers or memory its operands come from, and the values and flags to run each with. Every
// combination runs on both processors; a difference fails the test with the case named.
#pragma once

#include <stdint.h>

#include <vector>

#include "x86_flags.h"
#include "x86_lockstep.h"

namespace x86_lockstep {

// Where a table's value goes: a register (whole), or the memory operand at DS:MEMORY_OFFSET,
// which the forms reach through [BX+SI] with BX and SI set for it (BX=0100h, SI=0020h).
enum class slot : uint8_t { none, eax, ecx, edx, ebx, memory };
constexpr uint16_t MEMORY_BX = 0x0100, MEMORY_SI = 0x0020, MEMORY_OFFSET = MEMORY_BX + MEMORY_SI;

struct form {
    std::vector<uint8_t> bytes;
    slot a = slot::none, b = slot::none, c = slot::none;
    uint32_t unreliable_flags = 0;  // machine_case's
};

// The library's processor, with a hook on memory writes (as the lockstep has, and as the processor
// core's on text memory alone does too: the hook's range does not matter), sets CF and OF wrongly
// after a shift of a memory operand by CL (SHL, SHR, SAR, SHLD, SHRD): its register forms,
// which it gets right, stand for them, and our interpreter's memory forms are held to its own
// register forms (X86Interpreter.MemoryShiftsByClSetTheFlagsOfTheRegisterForms).
constexpr uint32_t LIBRARY_MEMORY_SHIFT_BY_CL_FLAGS = sim::x86::flags::CF | sim::x86::flags::OF;

// The edge values of the operands: the ends of each size's signed and unsigned ranges and one
// either side, and a value with every nibble different.
inline const std::vector<uint32_t> EDGE_VALUES = {
    0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678};
inline const std::vector<uint32_t> FEW_VALUES = {0, 1, 0x80, 0xFFFF, 0x80000000, 0xFFFFFFFF};
// The flags in: none, the carry alone (ADC, SBB, RCL, RCR), the BCD pair, all six.
inline const std::vector<uint32_t> FLAGS_IN = {
    0, sim::x86::flags::CF, sim::x86::flags::AF | sim::x86::flags::CF, sim::x86::flags::ARITHMETIC};

struct table {
    std::vector<form> forms;
    std::vector<uint32_t> a = {0}, b = {0}, c = {0};
    std::vector<uint32_t> flags = FLAGS_IN;
    std::vector<bytes_at> data = {};  // memory beside the operands' slots
};

// Runs every case of the table on both processors; each difference is a test failure (the first
// few named in full). Returns how many cases ran.
size_t expect_table_agrees(lockstep& processors, const table& t);

// The same for cases built one by one (from loops over their own tables).
size_t expect_cases_agree(lockstep& processors, const std::vector<machine_case>& cases);

// The forms of one opcode for each operand size: 8 bits (opcode8), 16 (opcode16), 32 (66h opcode16).
std::vector<form> sized_forms(uint8_t opcode8, uint8_t opcode16, std::vector<uint8_t> rest, slot a,
                              slot b = slot::none, slot c = slot::none);

}  // namespace x86_lockstep
