// DOS's loading of a .COM file: the program segment prefix in front, the file at offset 100h, one
// segment for all of it, and the registers as DOS starts the program.
#include <string.h>

#include <algorithm>

#include "dos.h"
#include "machine.h"
#include "pc_hardware.h"
#include "processor.h"
#include "service_calls.h"
#include "x86_opcodes.h"

namespace sim {

namespace {

constexpr uint16_t PSP_SIZE = 0x100;
constexpr uint16_t PSP_MEMORY_TOP = 0x02;          // word: the first segment beyond the block
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;         // word: the environment's segment
constexpr uint16_t PSP_DOS_CALL = 0x50;            // INT 21h, RETF
constexpr uint16_t PSP_FIRST_FCB = 0x5C;           // the command line's first two names, blank
constexpr uint16_t PSP_SECOND_FCB = 0x6C;
constexpr uint16_t PSP_COMMAND_TAIL = 0x80;        // its length, then the text and a CR
constexpr uint16_t INITIAL_SP = 0xFFFE;            // with a word 0 on the stack: RET ends through INT 20h
constexpr uint16_t INITIAL_CX = 0x00FF;
constexpr uint16_t INITIAL_BP = 0x091C;            // what DOS's own code left in BP
constexpr uint32_t INITIAL_FLAGS = 0x0202;         // interrupts enabled

// The previous program's leftovers: where the new one's variables and stacks will be, and in the
// high halves of the 32-bit registers, which DOS, a 16-bit program, never touches.
constexpr uint32_t CONVENTIONAL_MEMORY_END = linear(DOS_MEMORY_TOP_SEGMENT, 0);
constexpr uint32_t LEFTOVER_HIGH_WORD = 0x5A3C0000;
constexpr uint16_t LEFTOVER_SEGMENT = 0x9E31;

void fill_with_leftovers(uint32_t from, uint32_t to)
{
    uint32_t seed = 0x2F6B1D37;
    for (uint32_t address = from; address < to; ++address) {
        seed = seed * 1103515245u + 12345u;
        memory()[address] = uint8_t(seed >> 16);
    }
}

void write_psp_byte(uint16_t offset, uint8_t value) { write_byte(linear(PROGRAM_SEGMENT, offset), value); }
void write_psp_word(uint16_t offset, uint16_t value) { write_word(linear(PROGRAM_SEGMENT, offset), value); }

// The parts of the prefix that DOS fills in for every program; the INT 20h at its start and the
// vectors it keeps are there already.
void complete_program_segment_prefix()
{
    write_psp_word(PSP_MEMORY_TOP, DOS_MEMORY_TOP_SEGMENT);
    write_psp_word(PSP_ENVIRONMENT, 0);
    write_psp_byte(PSP_DOS_CALL, INT_OPCODE);
    write_psp_byte(PSP_DOS_CALL + 1, DOS_SERVICE_VECTOR);
    write_psp_byte(PSP_DOS_CALL + 2, RETF_OPCODE);
    for (uint16_t fcb : {PSP_FIRST_FCB, PSP_SECOND_FCB}) {
        write_psp_byte(fcb, 0);
        for (uint16_t i = 1; i <= 11; ++i) write_psp_byte(uint16_t(fcb + i), ' ');
    }
    write_psp_byte(PSP_COMMAND_TAIL, 0);
    write_psp_byte(PSP_COMMAND_TAIL + 1, '\r');
}

}  // namespace

void load_com_image(const std::vector<uint8_t>& image, processor_registers& r)
{
    uint32_t start = linear(PROGRAM_SEGMENT, PSP_SIZE);
    if (image.size() > 0x10000 - PSP_SIZE - 2) finish(outcome::fault, 0, "the .COM file does not fit in a segment");
    fill_with_leftovers(start + uint32_t(image.size()), CONVENTIONAL_MEMORY_END);
    complete_program_segment_prefix();
    // An empty file is a .COM too (DOS runs whatever memory holds at 100h): no bytes to copy.
    std::copy(image.begin(), image.end(), memory() + start);
    write_psp_word(INITIAL_SP, 0);

    r.eax = LEFTOVER_HIGH_WORD;
    r.ebx = LEFTOVER_HIGH_WORD;
    r.ecx = LEFTOVER_HIGH_WORD | INITIAL_CX;
    r.edx = LEFTOVER_HIGH_WORD | PROGRAM_SEGMENT;
    r.esi = LEFTOVER_HIGH_WORD | PSP_SIZE;
    r.edi = LEFTOVER_HIGH_WORD | INITIAL_SP;
    r.ebp = LEFTOVER_HIGH_WORD | INITIAL_BP;
    r.esp = LEFTOVER_HIGH_WORD | INITIAL_SP;
    r.eflags = INITIAL_FLAGS;
    r.cs = r.ds = r.es = r.ss = PROGRAM_SEGMENT;
    r.fs = r.gs = LEFTOVER_SEGMENT;
    r.ip = PSP_SIZE;
}

}  // namespace sim
