// The opcode tables of 16-bit real-mode 386 code (and the 486's and Pentium's integer additions):
// for each opcode its mnemonic and what its operands are, in the terms of the processor
// manuals' opcode maps (E: the ModR/M's register or memory, G: the ModR/M's reg field, I: an
// immediate, J: a relative target, O: a direct offset, X and Y: the string instructions'
// DS:SI and ES:DI). Read by x86_decoder.cpp; the text of each operand is x86_operand_text's.
#pragma once

#include <stdint.h>

enum class x86_operand : uint8_t {
    none,
    Eb, Ew, Ev, Ed,       // ModR/M r/m: byte, word, the operand size, dword
    Esw,                  // a register of the operand size, or a word of memory (MOV from a
                          // segment register, SLDT, STR, SMSW, LAR)
    Evd,                  // a register of the operand size, or a dword of memory (the hint NOPs of 0F 18)
    Gb, Gw, Gv,           // ModR/M reg: a general register
    Gv_with_register,     // Gv, written only where the r/m is a register too (the hint NOPs)
    M,                    // memory of no size named (LEA, LGDT)
    Mb, Mw, Md, Mq,       // memory only, of that size
    Mv,                   // memory only, of the operand size
    Mt, Mx,               // memory only: ten bytes, packed decimal (`tbyte`) and real (`xword`)
    Mfar,                 // memory only: a far pointer a far CALL or JMP goes through
    Mp,                   // memory only: a far pointer LES and its kin load
    Ma,                   // memory only: BOUND's pair of bounds
    Mfpu,                 // memory only: a register state of no size named (FLDENV, FRSTOR)
    Rd,                   // the r/m field as a 32-bit register, whatever mod says (MOV CRn)
    Cd, Dd,               // the reg field as a control or debug register
    Sw,                   // the reg field as a segment register
    Ib, Iw, Iv,           // an immediate, shown unsigned
    Ibs,                  // an immediate byte sign-extended to the operand size
    Ibs8, Iws,            // ENTER's: a byte and a word, shown signed
    Jb, Jv,               // a target relative to the next instruction
    Ap,                   // a direct far pointer, offset then segment
    Ob, Ov,               // a direct offset in the data segment (MOV AL, moffs)
    AL, CL, DX, eAX, one,
    Zb, Zv,               // the register in the opcode's low three bits
    ES, CS, SS, DS, FS, GS,
    Xb, Xv, Yb, Yv,       // the string instructions' DS:SI and ES:DI
    ST0, STi,             // the x87 stack's top and the register in the ModR/M's r/m field
};

// What an opcode is beyond its operands.
enum x86_opcode_flags : uint8_t {
    X86_GROUP = 1,        // the ModR/M's reg field picks the instruction from `group`
    X86_STRING = 2,       // REP applies: `rep`
    X86_STRING_COMPARE = 4,  // REPE and REPNE apply: `repe`, `repne`
    X86_LOCKABLE = 8,     // LOCK is allowed where the destination is memory
    X86_ADDRESS_SIZED = 16,  // the mnemonic's two forms follow the address size (JCXZ, JECXZ)
    X86_PREFIX = 32,      // not an instruction: a prefix
    X86_BRANCH = 64,      // REPNE before it reads as the branch's `bnd` (the reference's MPX name)
};

struct x86_opcode {
    const char* mnemonic;  // "pushaw/pushal": the forms for 16- and 32-bit operands; null: no instruction
    x86_operand operands[3];
    uint8_t flags;
    uint8_t group;         // with X86_GROUP: the index of the group in x86_opcode_groups
};

extern const x86_opcode x86_one_byte_opcodes[256];
extern const x86_opcode x86_two_byte_opcodes[256];
// Eight opcodes a group, picked by the ModR/M's reg field; the group's operands where an entry has
// none of its own.
extern const x86_opcode x86_opcode_groups[][8];

// The x87 escapes D8-DF, [escape - D8h][reg]: with memory, one opcode a reg field; with registers
// (mod 11), one opcode for all eight ST(i) of the row, or, where its mnemonic is null and the
// row has `singles`, a whole instruction for each r/m ("fnstsw ax"; null: none).
extern const x86_opcode x87_memory_forms[8][8];
struct x87_register_row {
    x86_opcode each;
    const char* const* singles;
};
extern const x87_register_row x87_register_forms[8][8];
