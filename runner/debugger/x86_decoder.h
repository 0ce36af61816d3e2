// One instruction of 16-bit real-mode 386 code decoded from its bytes: its length and its text
// in Intel syntax, `mov al, byte ptr [0x1234]`, `rep movsb byte ptr es:[di], byte ptr [si]`,
// with relative targets made absolute from the instruction's address (`call 0x4f4`). The integer
// instructions of the 386, 486 and Pentium in every prefix, ModR/M and SIB form, and the x87's;
// anything else (MMX, SSE and their successors, undefined opcodes, a prefix the instruction does
// not take, bytes that end too soon) is `(bad)`, one byte long. A pure function of the bytes and
// the address: it reads none past `size`, and at most 15 (the processor's limit).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct x86_instruction {
    uint8_t length;        // 1 where the bytes are no instruction
    bool valid;
    std::string mnemonic;  // with its prefixes: "rep stosd", "lock inc"; "(bad)" where invalid
    std::string operands;  // "dword ptr es:[di], eax"
};

x86_instruction decode_x86_instruction(const uint8_t* bytes, size_t size, uint16_t address);
