/*
 * Takes the registers, reads the bytes at CS:IP and has Capstone decode one instruction from them,
 * then puts it all on one line. The disassembler is opened on first use and kept for later calls.
 */
#include "instruction_text.h"

#include <capstone/capstone.h>
#include <stdio.h>

#include "machine.h"
#include "processor.h"

namespace {

constexpr size_t LONGEST_INSTRUCTION = 15;  // bytes, prefixes included

// Capstone's 16-bit x86 disassembler (Debian's libcapstone-dev), in its Intel syntax.
csh disassembler()
{
    static csh handle = 0;
    // A failed open leaves the handle 0, so the next call tries again.
    if (!handle && cs_open(CS_ARCH_X86, CS_MODE_16, &handle) != CS_ERR_OK) handle = 0;
    return handle;
}

}  // namespace

std::string instruction_text()
{
    sim::processor_registers r = sim::processor_state();
    uint8_t bytes[LONGEST_INSTRUCTION];
    // The offset wraps at 16 bits: with IP at FFFF, the second byte comes from offset 0 of the
    // same segment.
    for (size_t i = 0; i < LONGEST_INSTRUCTION; ++i)
        bytes[i] = sim::read_byte(sim::linear(r.cs, uint16_t(r.ip + i)));
    std::string code = "(no disassembler)", hex;
    // Stays 1 when nothing can be decoded, so the line still shows the first byte.
    size_t length = 1;
    cs_insn* instruction = nullptr;
    if (csh handle = disassembler();
        handle && cs_disasm(handle, bytes, sizeof bytes, r.ip, 1, &instruction) == 1) {
        code = std::string(instruction->mnemonic) + " " + instruction->op_str;
        length = instruction->size;
        cs_free(instruction, 1);
    }
    for (size_t i = 0; i < length; ++i) {
        char byte[4];
        snprintf(byte, sizeof byte, "%02X", bytes[i]);
        hex += byte;
    }
    char text[256];
    snprintf(text, sizeof text,
             "%04X:%04X %-12s %-26s EAX=%08X EBX=%08X ECX=%08X EDX=%08X ESI=%08X EDI=%08X EBP=%08X "
             "ESP=%08X DS=%04X ES=%04X SS=%04X FL=%04X",
             r.cs, r.ip, hex.c_str(), code.c_str(), r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, r.ebp, r.esp,
             r.ds, r.es, r.ss, uint16_t(r.eflags));
    return text;
}
