// One instruction of 16-bit x86 code in the simulated PC's memory, as the processor would decode
// it, with the program's names in place of its addresses: `mov al, byte ptr [tick_count]`,
// `call 0x4f4 <timer_tick_handler_body>`.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

struct disassembled_instruction {
    uint16_t segment, offset;
    uint8_t length;        // 1 where the bytes are no instruction
    std::string bytes;     // in hex: "66 60"
    std::string mnemonic;  // "pushal"; "(bad)" where the bytes are no instruction
    std::string operands;  // with names
    bool calls;            // CALL or INT: nexti steps over it
    bool repeats;          // a string instruction with REP
};

// The name of the program's code or data at SEG:OFF ("tick_count", "timer_tick_handler_body+4"),
// or "" for none.
using name_of_address = std::function<std::string(uint16_t segment, uint16_t offset)>;

disassembled_instruction disassemble(uint16_t segment, uint16_t offset, const name_of_address& name);
