// The operands of 16-bit x86 code written as the debugger shows them, in Intel syntax: registers
// by name, memory as `word ptr es:[bx + si + 0x10]`, numbers in decimal up to 9 and in hex above.
// The reference for every form is the disassembler the tests compare against.
#pragma once

#include <stdint.h>

#include <string>

enum class x86_register_kind : uint8_t { byte, word, dword, segment, control, debug };

// The register `number` (0-7) of a kind: "al", "sp", "esi", "es", "cr0"; empty where there is none
// (segment registers 6 and 7).
std::string x86_register_name(x86_register_kind kind, unsigned number);

// An immediate: unsigned values in decimal up to 9 and in hex above; `negative_as_signed`
// writes a value below zero as `-0x80`, `-2`.
std::string x86_immediate_text(int64_t value, bool negative_as_signed);

// A memory operand's address: base and index register (empty for none), the index's scale, the
// displacement, and the segment register that an override prefix named (empty for none):
// `es:[bx + si + 0x10]`, `[bp - 2]`, `[0x1234]`. A displacement with no register reads as an
// offset, unsigned (`[0xfffe]`); beside a register, as signed.
struct x86_memory_address {
    std::string segment, base, index;
    unsigned scale = 1;
    int64_t displacement = 0;
};
std::string x86_memory_text(const x86_memory_address& address);

// The size that introduces a memory operand: "byte ptr ", "word ptr ", ... ; "ptr " for a far
// pointer that LES loads; "" where the instruction names none.
enum class x86_memory_size : uint8_t { none, byte, word, dword, qword, tbyte, xword, far_pointer };
const char* x86_memory_size_text(x86_memory_size size);
