/*
 * Holds the opcode maps that decode_x86_instruction reads: constant data, with no logic beyond the
 * macros and small helpers that build rows. A one-byte opcode, or the byte after 0Fh, picks an
 * entry by its place in the array, and an entry flagged as a group sends the decoder on to a row
 * of x86_opcode_groups, where the ModR/M's reg field picks the member. The x87 opcodes D8h-DFh go
 * to two tables of their own, one for memory and one for registers, both indexed by opcode and
 * reg. Place is meaning everywhere here, so an entry added or dropped renames all that follow it
 * in its array. An entry without a mnemonic ends as `(bad)`, unless the decoder has another table
 * to turn to.
 */
#include "x86_opcode_table.h"

using enum x86_operand;

namespace {

// The eight ALU operations of opcodes 00-3F, in the order of their opcodes and of group 1's reg field.
// LOCK is taken before the forms that write memory, and, as the reference has it, before those
// that read it into a register too (`to_register_lock`), but for SBB's.
#define X86_ALU_ROW(name, to_register_lock)                                                      \
    {name, {Eb, Gb}, X86_LOCKABLE, 0}, {name, {Ev, Gv}, X86_LOCKABLE, 0},                        \
        {name, {Gb, Eb}, to_register_lock, 0}, {name, {Gv, Ev}, to_register_lock, 0},            \
        {name, {AL, Ib}, 0, 0}, {name, {eAX, Iv}, 0, 0}
// The same six forms as X86_ALU_ROW, with no X86_LOCKABLE: CMP writes no result, so the decoder
// must refuse LOCK before it. F0 01 07 is `lock add word ptr [bx], ax`, but F0 39 07 is `(bad)`.
#define X86_CMP_ROW(name)                                                                          \
    {name, {Eb, Gb}, 0, 0}, {name, {Ev, Gv}, 0, 0}, {name, {Gb, Eb}, 0, 0}, {name, {Gv, Ev}, 0, 0}, \
        {name, {AL, Ib}, 0, 0}, {name, {eAX, Iv}, 0, 0}
// Eight equal entries, for opcodes that carry a register's number in their low three bits. The
// entries need not differ, because the decoder takes the register of Zv from the opcode itself,
// with `opcode_byte & 7`, and reads no ModR/M for it: 43h gives 3, so `inc bx`, and 66 43 gives
// `inc ebx`.
#define X86_EIGHT(name, operand) \
    {name, {operand}, 0, 0}, {name, {operand}, 0, 0}, {name, {operand}, 0, 0}, {name, {operand}, 0, 0}, \
        {name, {operand}, 0, 0}, {name, {operand}, 0, 0}, {name, {operand}, 0, 0}, {name, {operand}, 0, 0}
// Keeps the place of a prefix byte. The decoder knows the prefixes by its own constants and takes
// them all in before it looks into the one-byte table, so it does not get as far as these entries.
// A new prefix therefore needs a change in the decoder's loop, not only an entry here.
constexpr x86_opcode PREFIX = {nullptr, {}, X86_PREFIX, 0};
// A null mnemonic is what the decoder tests for. In most places it means `(bad)`, one byte long;
// at 0Fh and D8h-DFh of the one-byte table it only fills the place, since the decoder goes to the
// other tables for those. The operands left out, here and in all the entries, are zero, and the
// decoder has to read that value as `none`, where an operand list ends.
constexpr x86_opcode NONE = {nullptr, {}, 0, 0};

// The groups' indices in x86_opcode_groups.
enum : uint8_t {
    // The order must be that of the rows of x86_opcode_groups, so a new group goes at the same
    // place in both: GROUP_F6 is 2, and row 2 begins with TEST. Entries that are no group hold 0
    // in this field, which is also GROUP_ALU, so the field means something only where X86_GROUP is
    // set.
    GROUP_ALU, GROUP_SHIFT, GROUP_F6, GROUP_F7, GROUP_FE, GROUP_FF, GROUP_POP, GROUP_MOV_IMMEDIATE,
    GROUP_0F00, GROUP_0F01, GROUP_BIT_TEST, GROUP_0FC7, GROUP_0F18,
};

}  // namespace

// Indexed by the opcode, eight entries to each step of the comments at the right. Too few entries
// would still compile: the rest would be zero and read as `(bad)`. The operands stand in the order
// they are written, destination first, and the decoder also reads their immediates in that order:
// ENTER's word must come before its byte because the code holds them so. A mnemonic with a slash
// gives the 16-bit name, then the 32-bit one. X86_BRANCH only lets REPNE be written as `bnd`; it
// does not mark all that jumps, as LOOP and the far CALL and JMP go without it.
const x86_opcode x86_one_byte_opcodes[256] = {
    X86_ALU_ROW("add", X86_LOCKABLE), {"push", {ES}, 0, 0}, {"pop", {ES}, 0, 0},                       // 00
    X86_ALU_ROW("or", X86_LOCKABLE), {"push", {CS}, 0, 0}, NONE,                                       // 08: 0F is the escape
    X86_ALU_ROW("adc", X86_LOCKABLE), {"push", {SS}, 0, 0}, {"pop", {SS}, 0, 0},                       // 10
    X86_ALU_ROW("sbb", 0), {"push", {DS}, 0, 0}, {"pop", {DS}, 0, 0},                       // 18
    X86_ALU_ROW("and", X86_LOCKABLE), PREFIX, {"daa", {}, 0, 0},                                       // 20
    X86_ALU_ROW("sub", X86_LOCKABLE), PREFIX, {"das", {}, 0, 0},                                       // 28
    X86_ALU_ROW("xor", X86_LOCKABLE), PREFIX, {"aaa", {}, 0, 0},                                       // 30
    X86_CMP_ROW("cmp"), PREFIX, {"aas", {}, 0, 0},                                       // 38
    X86_EIGHT("inc", Zv),                                                                // 40
    X86_EIGHT("dec", Zv),                                                                // 48
    X86_EIGHT("push", Zv),                                                               // 50
    X86_EIGHT("pop", Zv),                                                                // 58
    {"pushaw/pushal", {}, 0, 0}, {"popaw/popal", {}, 0, 0}, {"bound", {Gv, Ma}, 0, 0},  // 60
    {"arpl", {Ew, Gw}, 0, 0}, PREFIX, PREFIX, PREFIX, PREFIX,
    {"push", {Iv}, 0, 0}, {"imul", {Gv, Ev, Iv}, 0, 0}, {"push", {Ibs}, 0, 0},           // 68
    {"imul", {Gv, Ev, Ibs}, 0, 0}, {"insb", {Yb, DX}, X86_STRING, 0},
    {"insw/insd", {Yv, DX}, X86_STRING, 0}, {"outsb", {DX, Xb}, X86_STRING, 0},
    {"outsw/outsd", {DX, Xv}, X86_STRING, 0},
    {"jo", {Jb}, X86_BRANCH, 0}, {"jno", {Jb}, X86_BRANCH, 0}, {"jb", {Jb}, X86_BRANCH, 0}, {"jae", {Jb}, X86_BRANCH, 0},   // 70
    {"je", {Jb}, X86_BRANCH, 0}, {"jne", {Jb}, X86_BRANCH, 0}, {"jbe", {Jb}, X86_BRANCH, 0}, {"ja", {Jb}, X86_BRANCH, 0},
    {"js", {Jb}, X86_BRANCH, 0}, {"jns", {Jb}, X86_BRANCH, 0}, {"jp", {Jb}, X86_BRANCH, 0}, {"jnp", {Jb}, X86_BRANCH, 0},   // 78
    {"jl", {Jb}, X86_BRANCH, 0}, {"jge", {Jb}, X86_BRANCH, 0}, {"jle", {Jb}, X86_BRANCH, 0}, {"jg", {Jb}, X86_BRANCH, 0},
    {nullptr, {Eb, Ib}, X86_GROUP, GROUP_ALU}, {nullptr, {Ev, Iv}, X86_GROUP, GROUP_ALU},  // 80
    {nullptr, {Eb, Ib}, X86_GROUP, GROUP_ALU}, {nullptr, {Ev, Ibs}, X86_GROUP, GROUP_ALU},
    {"test", {Eb, Gb}, 0, 0}, {"test", {Ev, Gv}, 0, 0},
    {"xchg", {Eb, Gb}, X86_LOCKABLE, 0}, {"xchg", {Ev, Gv}, X86_LOCKABLE, 0},
    {"mov", {Eb, Gb}, 0, 0}, {"mov", {Ev, Gv}, 0, 0}, {"mov", {Gb, Eb}, 0, 0},          // 88
    {"mov", {Gv, Ev}, 0, 0}, {"mov", {Esw, Sw}, 0, 0}, {"lea", {Gv, M}, 0, 0},
    {"mov", {Sw, Esw}, 0, 0}, {nullptr, {Ev}, X86_GROUP, GROUP_POP},
    {"nop", {}, 0, 0}, {"xchg", {eAX, Zv}, 0, 0}, {"xchg", {eAX, Zv}, 0, 0},            // 90
    {"xchg", {eAX, Zv}, 0, 0}, {"xchg", {eAX, Zv}, 0, 0}, {"xchg", {eAX, Zv}, 0, 0},
    {"xchg", {eAX, Zv}, 0, 0}, {"xchg", {eAX, Zv}, 0, 0},
    {"cbw/cwde", {}, 0, 0}, {"cwd/cdq", {}, 0, 0}, {"lcall", {Ap}, 0, 0},               // 98
    {"wait", {}, 0, 0}, {"pushf/pushfd", {}, 0, 0}, {"popf/popfd", {}, 0, 0},
    {"sahf", {}, 0, 0}, {"lahf", {}, 0, 0},
    {"mov", {AL, Ob}, 0, 0}, {"mov", {eAX, Ov}, 0, 0}, {"mov", {Ob, AL}, 0, 0},         // A0
    {"mov", {Ov, eAX}, 0, 0}, {"movsb", {Yb, Xb}, X86_STRING, 0},
    {"movsw/movsd", {Yv, Xv}, X86_STRING, 0}, {"cmpsb", {Xb, Yb}, X86_STRING_COMPARE, 0},
    {"cmpsw/cmpsd", {Xv, Yv}, X86_STRING_COMPARE, 0},
    {"test", {AL, Ib}, 0, 0}, {"test", {eAX, Iv}, 0, 0}, {"stosb", {Yb, AL}, X86_STRING, 0},  // A8
    {"stosw/stosd", {Yv, eAX}, X86_STRING, 0}, {"lodsb", {AL, Xb}, X86_STRING, 0},
    {"lodsw/lodsd", {eAX, Xv}, X86_STRING, 0}, {"scasb", {AL, Yb}, X86_STRING_COMPARE, 0},
    {"scasw/scasd", {eAX, Yv}, X86_STRING_COMPARE, 0},
    {"mov", {Zb, Ib}, 0, 0}, {"mov", {Zb, Ib}, 0, 0}, {"mov", {Zb, Ib}, 0, 0}, {"mov", {Zb, Ib}, 0, 0},  // B0
    {"mov", {Zb, Ib}, 0, 0}, {"mov", {Zb, Ib}, 0, 0}, {"mov", {Zb, Ib}, 0, 0}, {"mov", {Zb, Ib}, 0, 0},
    {"mov", {Zv, Iv}, 0, 0}, {"mov", {Zv, Iv}, 0, 0}, {"mov", {Zv, Iv}, 0, 0}, {"mov", {Zv, Iv}, 0, 0},  // B8
    {"mov", {Zv, Iv}, 0, 0}, {"mov", {Zv, Iv}, 0, 0}, {"mov", {Zv, Iv}, 0, 0}, {"mov", {Zv, Iv}, 0, 0},
    {nullptr, {Eb, Ib}, X86_GROUP, GROUP_SHIFT}, {nullptr, {Ev, Ib}, X86_GROUP, GROUP_SHIFT},  // C0
    {"ret", {Iw}, X86_BRANCH, 0}, {"ret", {}, X86_BRANCH, 0}, {"les", {Gv, Mp}, 0, 0}, {"lds", {Gv, Mp}, 0, 0},
    {nullptr, {Eb, Ib}, X86_GROUP, GROUP_MOV_IMMEDIATE}, {nullptr, {Ev, Iv}, X86_GROUP, GROUP_MOV_IMMEDIATE},
    {"enter", {Iws, Ibs8}, 0, 0}, {"leave", {}, 0, 0}, {"retf", {Iw}, X86_BRANCH, 0},            // C8
    {"retf", {}, X86_BRANCH, 0}, {"int3", {}, 0, 0}, {"int", {Ib}, 0, 0}, {"into", {}, 0, 0},
    {"iret/iretd", {}, 0, 0},
    {nullptr, {Eb, one}, X86_GROUP, GROUP_SHIFT}, {nullptr, {Ev, one}, X86_GROUP, GROUP_SHIFT},  // D0
    {nullptr, {Eb, CL}, X86_GROUP, GROUP_SHIFT}, {nullptr, {Ev, CL}, X86_GROUP, GROUP_SHIFT},
    {"aam", {Ib}, 0, 0}, {"aad", {Ib}, 0, 0}, {"salc", {}, 0, 0}, {"xlatb", {}, 0, 0},
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,                                      // D8: the x87's
    {"loopne", {Jb}, 0, 0}, {"loope", {Jb}, 0, 0}, {"loop", {Jb}, 0, 0},                // E0
    {"jcxz/jecxz", {Jb}, X86_ADDRESS_SIZED | X86_BRANCH, 0}, {"in", {AL, Ib}, 0, 0}, {"in", {eAX, Ib}, 0, 0},
    {"out", {Ib, AL}, 0, 0}, {"out", {Ib, eAX}, 0, 0},
    {"call", {Jv}, X86_BRANCH, 0}, {"jmp", {Jv}, X86_BRANCH, 0}, {"ljmp", {Ap}, 0, 0}, {"jmp", {Jb}, X86_BRANCH, 0},  // E8
    {"in", {AL, DX}, 0, 0}, {"in", {eAX, DX}, 0, 0}, {"out", {DX, AL}, 0, 0}, {"out", {DX, eAX}, 0, 0},
    PREFIX, {"int1", {}, 0, 0}, PREFIX, PREFIX, {"hlt", {}, 0, 0}, {"cmc", {}, 0, 0},    // F0
    {nullptr, {Eb}, X86_GROUP, GROUP_F6}, {nullptr, {Ev}, X86_GROUP, GROUP_F7},
    {"clc", {}, 0, 0}, {"stc", {}, 0, 0}, {"cli", {}, 0, 0}, {"sti", {}, 0, 0},         // F8
    {"cld", {}, 0, 0}, {"std", {}, 0, 0}, {nullptr, {Eb}, X86_GROUP, GROUP_FE},
    {nullptr, {Ev}, X86_GROUP, GROUP_FF},
};

// Indexed by the byte after 0Fh. The conditional jumps here need no X86_BRANCH, unlike those at
// 70h, because the decoder writes no word for REPNE or REP before this map; X86_LOCKABLE still
// counts. Where Rd is one of the first two operands, the decoder reads the ModR/M's mod as 11
// whatever it holds, so a control or debug register's partner is always a register: 0F 20 C0 is
// `mov eax, cr0`. The last entry has no operands, so UD0 takes no ModR/M and is two bytes long.
const x86_opcode x86_two_byte_opcodes[256] = {
    {nullptr, {Ew}, X86_GROUP, GROUP_0F00}, {nullptr, {}, X86_GROUP, GROUP_0F01},       // 0F 00
    {"lar", {Gv, Esw}, 0, 0}, {"lsl", {Gv, Ev}, 0, 0}, NONE, {"syscall", {}, 0, 0},
    {"clts", {}, 0, 0}, {"sysret", {}, 0, 0},
    {"invd", {}, 0, 0}, {"wbinvd", {}, 0, 0}, NONE, {"ud2", {}, 0, 0},                   // 0F 08
    NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,                                      // 0F 10: SSE
    {nullptr, {}, X86_GROUP, GROUP_0F18}, {"nop", {Ev, Gv_with_register}, 0, 0},            // 0F 18: the hints
    {"nop", {Mv}, 0, 0}, {"nop", {Mv}, 0, 0}, {"nop", {Mv}, 0, 0}, {"nop", {Mv}, 0, 0},
    {"nop", {Mv}, 0, 0}, {"nop", {Mv}, 0, 0},
    {"mov", {Rd, Cd}, 0, 0}, {"mov", {Rd, Dd}, 0, 0}, {"mov", {Cd, Rd}, 0, 0},          // 0F 20
    {"mov", {Dd, Rd}, 0, 0}, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,                                      // 0F 28: SSE
    {"wrmsr", {}, 0, 0}, {"rdtsc", {}, 0, 0}, {"rdmsr", {}, 0, 0}, {"rdpmc", {}, 0, 0},  // 0F 30
    {"sysenter", {}, 0, 0}, {"sysexit", {}, 0, 0}, NONE, {"getsec", {}, 0, 0},
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,                                      // 0F 38
    {"cmovo", {Gv, Ev}, 0, 0}, {"cmovno", {Gv, Ev}, 0, 0}, {"cmovb", {Gv, Ev}, 0, 0},  // 0F 40
    {"cmovae", {Gv, Ev}, 0, 0}, {"cmove", {Gv, Ev}, 0, 0}, {"cmovne", {Gv, Ev}, 0, 0},
    {"cmovbe", {Gv, Ev}, 0, 0}, {"cmova", {Gv, Ev}, 0, 0},
    {"cmovs", {Gv, Ev}, 0, 0}, {"cmovns", {Gv, Ev}, 0, 0}, {"cmovp", {Gv, Ev}, 0, 0},  // 0F 48
    {"cmovnp", {Gv, Ev}, 0, 0}, {"cmovl", {Gv, Ev}, 0, 0}, {"cmovge", {Gv, Ev}, 0, 0},
    {"cmovle", {Gv, Ev}, 0, 0}, {"cmovg", {Gv, Ev}, 0, 0},
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,                                      // 0F 50: SSE
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,                                      // 0F 60: MMX
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,                                      // 0F 70: MMX
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    {"jo", {Jv}, 0, 0}, {"jno", {Jv}, 0, 0}, {"jb", {Jv}, 0, 0}, {"jae", {Jv}, 0, 0},   // 0F 80
    {"je", {Jv}, 0, 0}, {"jne", {Jv}, 0, 0}, {"jbe", {Jv}, 0, 0}, {"ja", {Jv}, 0, 0},
    {"js", {Jv}, 0, 0}, {"jns", {Jv}, 0, 0}, {"jp", {Jv}, 0, 0}, {"jnp", {Jv}, 0, 0},   // 0F 88
    {"jl", {Jv}, 0, 0}, {"jge", {Jv}, 0, 0}, {"jle", {Jv}, 0, 0}, {"jg", {Jv}, 0, 0},
    {"seto", {Eb}, 0, 0}, {"setno", {Eb}, 0, 0}, {"setb", {Eb}, 0, 0}, {"setae", {Eb}, 0, 0},  // 0F 90
    {"sete", {Eb}, 0, 0}, {"setne", {Eb}, 0, 0}, {"setbe", {Eb}, 0, 0}, {"seta", {Eb}, 0, 0},
    {"sets", {Eb}, 0, 0}, {"setns", {Eb}, 0, 0}, {"setp", {Eb}, 0, 0}, {"setnp", {Eb}, 0, 0},  // 0F 98
    {"setl", {Eb}, 0, 0}, {"setge", {Eb}, 0, 0}, {"setle", {Eb}, 0, 0}, {"setg", {Eb}, 0, 0},
    {"push", {FS}, 0, 0}, {"pop", {FS}, 0, 0}, {"cpuid", {}, 0, 0}, {"bt", {Ev, Gv}, 0, 0},  // 0F A0
    {"shld", {Ev, Gv, Ib}, 0, 0}, {"shld", {Ev, Gv, CL}, 0, 0}, NONE, NONE,
    {"push", {GS}, 0, 0}, {"pop", {GS}, 0, 0}, {"rsm", {}, 0, 0},                        // 0F A8
    {"bts", {Ev, Gv}, X86_LOCKABLE, 0}, {"shrd", {Ev, Gv, Ib}, 0, 0}, {"shrd", {Ev, Gv, CL}, 0, 0},
    NONE, {"imul", {Gv, Ev}, 0, 0},
    {"cmpxchg", {Eb, Gb}, X86_LOCKABLE, 0}, {"cmpxchg", {Ev, Gv}, X86_LOCKABLE, 0},     // 0F B0
    {"lss", {Gv, Mp}, 0, 0}, {"btr", {Ev, Gv}, X86_LOCKABLE, 0}, {"lfs", {Gv, Mp}, 0, 0},
    {"lgs", {Gv, Mp}, 0, 0}, {"movzx", {Gv, Eb}, 0, 0}, {"movzx", {Gv, Ew}, 0, 0},
    NONE, {"ud1", {Gv, Ev}, 0, 0}, {nullptr, {Ev, Ib}, X86_GROUP, GROUP_BIT_TEST},       // 0F B8
    {"btc", {Ev, Gv}, X86_LOCKABLE, 0}, {"bsf", {Gv, Ev}, 0, 0}, {"bsr", {Gv, Ev}, 0, 0},
    {"movsx", {Gv, Eb}, 0, 0}, {"movsx", {Gv, Ew}, 0, 0},
    {"xadd", {Eb, Gb}, X86_LOCKABLE, 0}, {"xadd", {Ev, Gv}, X86_LOCKABLE, 0},           // 0F C0
    NONE, NONE, NONE, NONE, NONE, {nullptr, {}, X86_GROUP, GROUP_0FC7},
    X86_EIGHT("bswap", Zv),                                                              // 0F C8
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 0F D0
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,  // 0F E0
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,        // 0F F0
    {"ud0", {}, 0, 0},
};

#undef X86_ALU_ROW
#undef X86_CMP_ROW
#undef X86_EIGHT

// The row is the entry's group, the column the ModR/M's reg field. A member with no operands takes
// all those of the opcode that led to it; a member with its own replaces them whole, so TEST has
// to repeat the r/m beside its immediate. The flags of both are joined. For 83 E0 FE the opcode
// gives {Ev, Ibs}, and E0h has mod 3, reg 4, rm 0: column 4 is AND, and the text is `and ax,
// 0xfffe`. With F7 D8, reg 3 picks NEG, which keeps the opcode's Ev: `neg ax`. A member must not
// be a group itself, for the decoder resolves one level only.
const x86_opcode x86_opcode_groups[][8] = {
    // GROUP_ALU: 80-83
    {{"add", {}, X86_LOCKABLE, 0}, {"or", {}, X86_LOCKABLE, 0}, {"adc", {}, X86_LOCKABLE, 0},
     {"sbb", {}, X86_LOCKABLE, 0}, {"and", {}, X86_LOCKABLE, 0}, {"sub", {}, X86_LOCKABLE, 0},
     {"xor", {}, X86_LOCKABLE, 0}, {"cmp", {}, 0, 0}},
    // GROUP_SHIFT: C0, C1, D0-D3
    {{"rol", {}, 0, 0}, {"ror", {}, 0, 0}, {"rcl", {}, 0, 0}, {"rcr", {}, 0, 0},
     {"shl", {}, 0, 0}, {"shr", {}, 0, 0}, {"sal", {}, 0, 0}, {"sar", {}, 0, 0}},
    // GROUP_F6: TEST takes an immediate, the others only the r/m
    {{"test", {Eb, Ib}, 0, 0}, {"test", {Eb, Ib}, 0, 0}, {"not", {}, X86_LOCKABLE, 0},
     {"neg", {}, X86_LOCKABLE, 0}, {"mul", {}, 0, 0}, {"imul", {}, 0, 0}, {"div", {}, 0, 0},
     {"idiv", {}, 0, 0}},
    // GROUP_F7
    {{"test", {Ev, Iv}, 0, 0}, {"test", {Ev, Iv}, 0, 0}, {"not", {}, X86_LOCKABLE, 0},
     {"neg", {}, X86_LOCKABLE, 0}, {"mul", {}, 0, 0}, {"imul", {}, 0, 0}, {"div", {}, 0, 0},
     {"idiv", {}, 0, 0}},
    // GROUP_FE
    {{"inc", {}, X86_LOCKABLE, 0}, {"dec", {}, X86_LOCKABLE, 0}, NONE, NONE, NONE, NONE, NONE, NONE},
    // GROUP_FF
    {{"inc", {}, X86_LOCKABLE, 0}, {"dec", {}, X86_LOCKABLE, 0}, {"call", {Ev}, X86_BRANCH, 0},
     {"lcall", {Mfar}, 0, 0}, {"jmp", {Ev}, X86_BRANCH, 0}, {"ljmp", {Mfar}, 0, 0}, {"push", {Ev}, 0, 0}, NONE},
    // GROUP_POP: 8F
    {{"pop", {}, 0, 0}, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    // GROUP_MOV_IMMEDIATE: C6, C7
    {{"mov", {}, 0, 0}, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    // GROUP_0F00
    {{"sldt", {Esw}, 0, 0}, {"str", {Esw}, 0, 0}, {"lldt", {}, 0, 0}, {"ltr", {}, 0, 0},
     {"verr", {}, 0, 0}, {"verw", {}, 0, 0}, NONE, NONE},
    // GROUP_0F01: memory forms only, but SMSW and LMSW
    {{"sgdt", {M}, 0, 0}, {"sidt", {M}, 0, 0}, {"lgdt", {M}, 0, 0}, {"lidt", {M}, 0, 0},
     {"smsw", {Esw}, 0, 0}, NONE, {"lmsw", {Ew}, 0, 0}, {"invlpg", {Mb}, 0, 0}},
    // GROUP_BIT_TEST: 0F BA
    {NONE, NONE, NONE, NONE, {"bt", {}, 0, 0}, {"bts", {}, X86_LOCKABLE, 0},
     {"btr", {}, X86_LOCKABLE, 0}, {"btc", {}, X86_LOCKABLE, 0}},
    // GROUP_0FC7
    {NONE, {"cmpxchg8b", {Mq}, X86_LOCKABLE, 0}, NONE, NONE, NONE, NONE, NONE, NONE},
    // GROUP_0F18: the prefetches (SSE's) are none of ours; the reserved hints are NOPs
    {NONE, NONE, NONE, NONE, {"nop", {Evd}, 0, 0}, {"nop", {Evd}, 0, 0}, {"nop", {Evd}, 0, 0},
     {"nop", {Evd}, 0, 0}},
};

// The x87 instructions whose ModR/M names memory: the first index is the opcode less D8h, the
// second the reg field. D9 06 34 12 has reg 0 in row 1, so it is `fld dword ptr [0x1234]`. The
// same mnemonic comes back in several rows, and the operand alone tells the width: FIADD reads a
// dword in row DA and a word in row DE. No entry is lockable, so LOCK before any of them makes it
// `(bad)`. The four empty places, D9 /1, DB /4, DB /6 and DD /5, are `(bad)` too.
const x86_opcode x87_memory_forms[8][8] = {
    {{"fadd", {Md}, 0, 0}, {"fmul", {Md}, 0, 0}, {"fcom", {Md}, 0, 0}, {"fcomp", {Md}, 0, 0},  // D8
     {"fsub", {Md}, 0, 0}, {"fsubr", {Md}, 0, 0}, {"fdiv", {Md}, 0, 0}, {"fdivr", {Md}, 0, 0}},
    {{"fld", {Md}, 0, 0}, NONE, {"fst", {Md}, 0, 0}, {"fstp", {Md}, 0, 0},                       // D9
     {"fldenv", {Mfpu}, 0, 0}, {"fldcw", {Mw}, 0, 0}, {"fnstenv", {Mfpu}, 0, 0}, {"fnstcw", {Mw}, 0, 0}},
    {{"fiadd", {Md}, 0, 0}, {"fimul", {Md}, 0, 0}, {"ficom", {Md}, 0, 0}, {"ficomp", {Md}, 0, 0},  // DA
     {"fisub", {Md}, 0, 0}, {"fisubr", {Md}, 0, 0}, {"fidiv", {Md}, 0, 0}, {"fidivr", {Md}, 0, 0}},
    {{"fild", {Md}, 0, 0}, {"fisttp", {Md}, 0, 0}, {"fist", {Md}, 0, 0}, {"fistp", {Md}, 0, 0},  // DB
     NONE, {"fld", {Mx}, 0, 0}, NONE, {"fstp", {Mx}, 0, 0}},
    {{"fadd", {Mq}, 0, 0}, {"fmul", {Mq}, 0, 0}, {"fcom", {Mq}, 0, 0}, {"fcomp", {Mq}, 0, 0},  // DC
     {"fsub", {Mq}, 0, 0}, {"fsubr", {Mq}, 0, 0}, {"fdiv", {Mq}, 0, 0}, {"fdivr", {Mq}, 0, 0}},
    // DD: the reference names FRSTOR's, FNSAVE's and FNSTSW's memory `dword`
    {{"fld", {Mq}, 0, 0}, {"fisttp", {Mq}, 0, 0}, {"fst", {Mq}, 0, 0}, {"fstp", {Mq}, 0, 0},
     {"frstor", {Md}, 0, 0}, NONE, {"fnsave", {Md}, 0, 0}, {"fnstsw", {Md}, 0, 0}},
    {{"fiadd", {Mw}, 0, 0}, {"fimul", {Mw}, 0, 0}, {"ficom", {Mw}, 0, 0}, {"ficomp", {Mw}, 0, 0},  // DE
     {"fisub", {Mw}, 0, 0}, {"fisubr", {Mw}, 0, 0}, {"fidiv", {Mw}, 0, 0}, {"fidivr", {Mw}, 0, 0}},
    {{"fild", {Mw}, 0, 0}, {"fisttp", {Mw}, 0, 0}, {"fist", {Mw}, 0, 0}, {"fistp", {Mw}, 0, 0},  // DF
     {"fbld", {Mt}, 0, 0}, {"fild", {Mq}, 0, 0}, {"fbstp", {Mt}, 0, 0}, {"fistp", {Mq}, 0, 0}},
};

namespace {

// These arrays name the instructions of rows where each r/m value is an instruction of its own;
// x87_register_forms below places each by opcode and reg. The index is the r/m field: D9 D0 has
// reg 2 and rm 0, so it is FNOP, and the seven null names after it are `(bad)`.
const char* const X87_D9_2[8] = {"fnop"};
// The null names in the middle hold places: FTST has to stay at 4 for D9 E4, and D9 E2 and D9 E3
// are `(bad)`.
const char* const X87_D9_4[8] = {"fchs", "fabs", nullptr, nullptr, "ftst", "fxam"};
// The loads of constants, D9 E8 to D9 EE: D9 EB has rm 3, `fldpi`. The eighth place is left null,
// so D9 EF is `(bad)`.
const char* const X87_D9_5[8] = {"fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz"};
// D9 F0 to D9 F7, with no gaps: D9 F6 has rm 6, `fdecstp`.
const char* const X87_D9_6[8] = {"f2xm1", "fyl2x", "fptan", "fpatan", "fxtract", "fprem1", "fdecstp", "fincstp"};
// D9 F8 to D9 FF, with no gaps: D9 FA has rm 2, `fsqrt`.
const char* const X87_D9_7[8] = {"fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos"};
// Only DA E9, with rm 1, is an instruction in this row.
const char* const X87_DA_5[8] = {nullptr, "fucompp"};
// DB E0 to DB E4. The first two did their work on the 8087 alone and do nothing on later
// coprocessors, which their names here say.
const char* const X87_DB_4[8] = {"feni8087_nop", "fdisi8087_nop", "fnclex", "fninit", "fsetpm"};
// Only DE D9, with rm 1, is an instruction, between the FCOMP and FSUBRP rows of the same opcode.
const char* const X87_DE_3[8] = {nullptr, "fcompp"};
// DF E0. The decoder cuts a whole name at its first space, so this one becomes the mnemonic
// `fnstsw` and the operand `ax`; it is the only name in these arrays that has one.
const char* const X87_DF_4[8] = {"fnstsw ax"};

// One opcode for the row's eight registers: ST(i) alone, ST(i) then ST(0), ST(0) then ST(i).
constexpr x87_register_row x87_i(const char* name) { return {{name, {STi}, 0, 0}, nullptr}; }
// The numbered register is written first, as the destination: DC C2 is `fadd st(2), st(0)`.
constexpr x87_register_row x87_i0(const char* name) { return {{name, {STi, ST0}, 0, 0}, nullptr}; }
// The top of the stack is written first: DA C1 is `fcmovb st(0), st(1)`.
constexpr x87_register_row x87_0i(const char* name) { return {{name, {ST0, STi}, 0, 0}, nullptr}; }
// The decoder looks at `singles` only where the row's own entry has no mnemonic, hence the NONE.
// It indexes the array by r/m, 0 to 7, with no check of its length, so the array must have eight
// elements, and it must outlive the table, which keeps only the pointer.
constexpr x87_register_row x87_each(const char* const* singles) { return {NONE, singles}; }
// Neither a common entry nor single names: all eight register forms of the row are `(bad)`.
constexpr x87_register_row X87_NONE = {NONE, nullptr};

}  // namespace

// The register forms as the reference names them, the undocumented aliases included (D9 D8+i,
// DF D0+i, DF D8+i: FSTP; DD C8+i, DF C8+i: FXCH; DC D0+i, DE D0+i: FCOM, FCOMP).
const x87_register_row x87_register_forms[8][8] = {
    {x87_i("fadd"), x87_i("fmul"), x87_i("fcom"), x87_i("fcomp"), x87_i("fsub"), x87_i("fsubr"),  // D8
     x87_i("fdiv"), x87_i("fdivr")},
    {x87_i("fld"), x87_i("fxch"), x87_each(X87_D9_2), x87_i0("fstpnce"), x87_each(X87_D9_4),    // D9
     x87_each(X87_D9_5), x87_each(X87_D9_6), x87_each(X87_D9_7)},
    {x87_0i("fcmovb"), x87_0i("fcmove"), x87_0i("fcmovbe"), x87_0i("fcmovu"), X87_NONE,          // DA
     x87_each(X87_DA_5), X87_NONE, X87_NONE},
    {x87_0i("fcmovnb"), x87_0i("fcmovne"), x87_0i("fcmovnbe"), x87_0i("fcmovnu"),                // DB
     x87_each(X87_DB_4), x87_i("fucomi"), x87_i("fcomi"), X87_NONE},
    {x87_i0("fadd"), x87_i0("fmul"), x87_0i("fcom"), x87_0i("fcomp"), x87_i0("fsubr"),          // DC
     x87_i0("fsub"), x87_i0("fdivr"), x87_i0("fdiv")},
    {x87_i("ffree"), x87_0i("fxch"), x87_i("fst"), x87_i("fstp"), x87_i("fucom"), x87_i("fucomp"),  // DD
     X87_NONE, X87_NONE},
    {x87_i("faddp"), x87_i("fmulp"), x87_0i("fcomp"), x87_each(X87_DE_3), x87_i("fsubrp"),      // DE
     x87_i("fsubp"), x87_i("fdivrp"), x87_i("fdivp")},
    {x87_i("ffreep"), x87_0i("fxch"), x87_i0("fstp"), x87_i0("fstp"), x87_each(X87_DF_4),       // DF
     x87_i("fucomip"), x87_i("fcomip"), X87_NONE},
};
