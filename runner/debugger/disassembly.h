// One instruction of 16-bit x86 code in the simulated PC's memory, as the processor would decode
// it (x86_decoder.h, the same in the terminal and in the page), with the program's names in place
// of its addresses: `mov al, byte ptr [tick_count]`, `call 0x4f4 <timer_tick_handler_body>`.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "address_namer.h"

struct disassembled_instruction {
    uint16_t segment, offset;
    uint8_t length;        // 1 where the bytes are no instruction
    std::string bytes;     // in hex: "66 60"
    std::string mnemonic;  // "pushal"; "(bad)" where the bytes are no instruction
    std::string operands;  // with names
    bool calls;            // CALL or INT: nexti steps over it
    bool repeats;          // a string instruction with REP
};

disassembled_instruction disassemble(uint16_t segment, uint16_t offset, const address_namer& name);
