// The control transfers and the stack on both processors: Jcc, JMP, CALL and RET near and far
// (direct, indirect, with 66h), RET n, IRET, LOOP and JCXZ, INT, INTO, HLT; PUSH and POP in every
// form, PUSHA/POPA and PUSHAD/POPAD, PUSHF/POPF, LAHF/SAHF, ENTER/LEAVE, at the stack's edges.
#include <gtest/gtest.h>

#include "x86_tables.h"

namespace {

using namespace x86_lockstep;
using namespace sim::x86;

class ControlTable : public ::testing::Test {
protected:
    lockstep processors;
};

std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& values, unsigned size)
{
    std::vector<uint8_t> bytes;
    for (uint32_t value : values)
        for (unsigned i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    return bytes;
}

// Values laid on the stack from SS:sp upwards, `size` bytes each.
bytes_at on_stack(uint16_t sp, const std::vector<uint32_t>& values, unsigned size)
{
    return {linear(STACK_SEGMENT, sp), bytes_of(values, size)};
}

machine_case with_code(std::vector<uint8_t> code, uint32_t eflags = 0)
{
    machine_case c;
    c.in = initial_registers(eflags);
    c.code = std::move(code);
    return c;
}

// Every combination of the five flags that the conditions read.
std::vector<uint32_t> condition_flags()
{
    std::vector<uint32_t> all;
    for (uint32_t bits = 0; bits < 32; ++bits)
        all.push_back((bits & 1 ? flags::CF : 0) | (bits & 2 ? flags::ZF : 0) | (bits & 4 ? flags::SF : 0) |
                      (bits & 8 ? flags::OF : 0) | (bits & 16 ? flags::PF : 0));
    return all;
}

TEST_F(ControlTable, ConditionalJumps)
{
    std::vector<machine_case> cases;
    for (uint32_t f : condition_flags())
        for (uint8_t code = 0; code < 16; ++code) {
            cases.push_back(with_code({uint8_t(0x70 | code), 0x10}, f));                    // forwards
            cases.push_back(with_code({uint8_t(0x70 | code), 0xF0}, f));                    // backwards
            cases.push_back(with_code({0x0F, uint8_t(0x80 | code), 0x00, 0xFF}, f));        // near, wrapping at 64 KiB
            cases.push_back(with_code({0x66, 0x0F, uint8_t(0x80 | code), 0x34, 0x12, 0, 0}, f));
        }
    expect_cases_agree(processors, cases);
}

TEST_F(ControlTable, JumpsAndCalls)
{
    std::vector<machine_case> cases;
    const std::vector<std::vector<uint8_t>> direct = {
        {0xEB, 0x7F},                          // JMP short
        {0xE9, 0x00, 0x80},                    // JMP near, IP wrapping
        {0x66, 0xE9, 0x00, 0x10, 0x00, 0x00},  // JMP near rel32
        {0xE8, 0xFD, 0xFF},                    // CALL near, backwards
        {0x66, 0xE8, 0x10, 0x00, 0x00, 0x00},  // CALL near rel32: EIP pushed in 32 bits
        {0xEA, 0x78, 0x56, 0x34, 0x12},        // JMP 1234:5678
        {0x9A, 0x78, 0x56, 0x34, 0x12},        // CALL 1234:5678
        {0x66, 0x9A, 0x78, 0x56, 0x00, 0x00, 0x34, 0x12},
        {0x66, 0xEA, 0xF0, 0xFF, 0x00, 0x00, 0x00, 0xF0},
    };
    for (const auto& code : direct)
        for (uint16_t sp : {0x8000, 0x0002, 0x0000, 0x0001}) {
            machine_case c = with_code(code);
            c.in.general[ESP] = sp;
            cases.push_back(c);
        }
    // The indirect forms through AX and through [BX+SI], a far pointer's segment after its offset.
    const std::vector<std::vector<uint8_t>> indirect = {
        {0xFF, 0xE0}, {0xFF, 0xD0}, {0xFF, 0x20}, {0xFF, 0x10}, {0xFF, 0x28}, {0xFF, 0x18},
        {0x66, 0xFF, 0x18}, {0x66, 0xFF, 0x28}, {0x66, 0xFF, 0x10}, {0x26, 0xFF, 0x18},
    };
    for (const auto& code : indirect)
        for (uint32_t target : {0x0000u, 0x0001u, 0x7FFFu, 0xFFFFu})
            for (uint32_t upper : {0x0000u, 0xABCDu}) {
                machine_case c = with_code(code);
                c.in.general[EAX] = target | (upper << 16);
                c.in.general[EBX] = MEMORY_BX;
                c.in.general[ESI] = MEMORY_SI;
                // The offset, and after it the segment (16 bits, or 32 under 66h): 66h's offset stays below 64 KiB.
                bool wide = code[0] == 0x66;
                std::vector<uint32_t> pointer = {target, upper};
                uint32_t from = linear(code[0] == 0x26 ? EXTRA_SEGMENT : DATA_SEGMENT, MEMORY_OFFSET);
                c.data.push_back({from, bytes_of(pointer, wide ? 4 : 2)});
                cases.push_back(c);
            }
    expect_cases_agree(processors, cases);
}

TEST_F(ControlTable, Returns)
{
    std::vector<machine_case> cases;
    const std::vector<std::vector<uint8_t>> returns = {
        {0xC3}, {0xC2, 0x04, 0x00}, {0xCB}, {0xCA, 0x06, 0x00}, {0xCF},
        {0x66, 0xC3}, {0x66, 0xC2, 0xFF, 0xFF}, {0x66, 0xCB}, {0x66, 0xCA, 0x02, 0x00}, {0x66, 0xCF},
    };
    // The words (or doublewords) on the stack: IP, CS, FLAGS; FLAGS with every bit a program can
    // set, with none, and with the reserved ones too.
    const std::vector<std::vector<uint32_t>> frames = {
        {0x1234, 0x5678, 0x0ED7}, {0xFFFF, 0x0000, 0xFFFF}, {0x0000, 0xFFFF, 0x0000},
        {0x4321, 0x2000, 0x00247FD5}, {0x0100, 0x1000, 0xFFFFFFFF},
    };
    for (const auto& code : returns)
        for (const auto& frame : frames)
            for (uint16_t sp : {0x8000, 0xFFFA, 0xFFFE}) {
                bool wide = code[0] == 0x66;
                // The library reads a far return's CS at SS:SP+2 past the stack's 64 KiB end where
                // the processor wraps to SS:0000; ours wraps (X86Interpreter.StackWrapsAt64KiB).
                const uint8_t opcode = wide ? code[1] : code[0];
                bool far = opcode == 0xCB || opcode == 0xCA;
                if (far && sp == 0xFFFE) continue;
                machine_case c = with_code(code, flags::IF);
                c.in.general[ESP] = sp | 0x12340000;  // the upper half of ESP is not the stack's
                c.data.push_back(on_stack(sp, frame, wide ? 4 : 2));
                cases.push_back(c);
            }
    expect_cases_agree(processors, cases);
}

TEST_F(ControlTable, LoopsAndCounterJumps)
{
    std::vector<machine_case> cases;
    for (uint8_t opcode : {0xE0, 0xE1, 0xE2, 0xE3})
        for (bool wide : {false, true})
            for (uint32_t count : {0x0u, 0x1u, 0x2u, 0xFFFFu, 0x10000u, 0x10001u})
                for (uint32_t f : {0u, flags::ZF}) {
                    std::vector<uint8_t> code = {opcode, 0xFB};
                    if (wide) code.insert(code.begin(), 0x67);  // ECX for CX
                    machine_case c = with_code(code, f);
                    c.in.general[ECX] = count;
                    cases.push_back(c);
                }
    expect_cases_agree(processors, cases);
}

TEST_F(ControlTable, InterruptsAndHalt)
{
    std::vector<machine_case> cases;
    // (Not TF: the trap after an instruction is the caller's, as the hardware interrupts are.)
    for (uint32_t f : {0u, flags::OF, flags::IF})
        for (const auto& code : std::vector<std::vector<uint8_t>>{{0xCD, 0x21}, {0xCD, 0x00}, {0xCD, 0xFF}, {0xCC},
                                                                 {0xCE}, {0xF4}, {0x66, 0xCD, 0x10}})
            cases.push_back(with_code(code, f));
    expect_cases_agree(processors, cases);
}

TEST_F(ControlTable, PushAndPop)
{
    std::vector<std::vector<uint8_t>> codes;
    for (uint8_t r = 0; r < 8; ++r) {
        codes.push_back({uint8_t(0x50 | r)});
        codes.push_back({0x66, uint8_t(0x50 | r)});
        codes.push_back({uint8_t(0x58 | r)});
        codes.push_back({0x66, uint8_t(0x58 | r)});
    }
    for (uint8_t opcode : {0x06, 0x0E, 0x16, 0x1E, 0x07, 0x17, 0x1F}) {
        codes.push_back({opcode});
        codes.push_back({0x66, opcode});
    }
    for (uint8_t opcode : {0xA0, 0xA1, 0xA8, 0xA9}) {
        codes.push_back({0x0F, opcode});
        codes.push_back({0x66, 0x0F, opcode});
    }
    const std::vector<std::vector<uint8_t>> others = {
        {0x68, 0x34, 0x12}, {0x66, 0x68, 0x78, 0x56, 0x34, 0x12}, {0x6A, 0x80}, {0x66, 0x6A, 0x7F},
        {0xFF, 0x30}, {0x66, 0xFF, 0x30}, {0xFF, 0xF4}, {0x8F, 0x00}, {0x66, 0x8F, 0x00}, {0x8F, 0xC3},
        {0x67, 0x8F, 0x04, 0x24},        // POP [ESP]: the address taken after the pop
        {0x67, 0xFF, 0x34, 0x24},        // PUSH [ESP]
        {0x60}, {0x61}, {0x66, 0x60}, {0x66, 0x61},
        {0x9C}, {0x9D}, {0x66, 0x9C}, {0x66, 0x9D}, {0x9E}, {0x9F},
        // ENTER at nesting levels 0 and 1 (and 32, masked to 0). The library copies the enclosing
        // frames' pointers of a level of 2 or more wrongly (X86Interpreter.EnterCopiesTheEnclosingFrames).
        {0xC8, 0x10, 0x00, 0x00}, {0xC8, 0x08, 0x00, 0x01}, {0x66, 0xC8, 0x00, 0x01, 0x01}, {0xC8, 0x00, 0x00, 0x20},
        {0xC9}, {0x66, 0xC9},
    };
    codes.insert(codes.end(), others.begin(), others.end());

    std::vector<machine_case> cases;
    const std::vector<uint32_t> stack_values = {0x0ED7, 0x7FFF, 0xFFFF, 0x0000, 0x00247FD5, 0xFFFFFFFF, 0x89AB, 0x1357};
    for (const auto& code : codes)
        for (uint16_t sp : {0x8000, 0x0000, 0x0002, 0xFFFF})
            for (uint32_t base : {0x7FF0u, 0x0001u})
                for (uint32_t f : {0u, 0x0ED5u}) {
                    // The library takes POP [ESP]'s address from ESP plus the size, past 64 KiB where
                    // SP wraps; the processor from SP after the pop, as ours.
                    if (code.size() == 4 && code[1] == 0x8F && sp == 0xFFFF) continue;
                    // Nor does the frame pointer of a 66h ENTER borrow into ESP's upper half
                    // where SP wraps below 0, as the library has it.
                    if (code[0] == 0x66 && code[1] == 0xC8 && sp < 4) continue;
                    machine_case c = with_code(code, f);
                    for (unsigned r = 0; r < 8; ++r) c.in.general[r] = 0x11111111u * (r + 1);
                    c.in.general[ESP] = sp;
                    c.in.general[EBP] = base;
                    c.in.general[EBX] = MEMORY_BX;
                    c.in.general[ESI] = MEMORY_SI;
                    c.data.push_back(on_stack(sp, stack_values, 4));
                    c.data.push_back(on_stack(uint16_t(base - 16), stack_values, 2));  // the frames ENTER copies
                    c.data.push_back({linear(DATA_SEGMENT, MEMORY_OFFSET), {0x21, 0x43, 0x65, 0x87}});
                    cases.push_back(c);
                }
    expect_cases_agree(processors, cases);
}

TEST_F(ControlTable, FlagInstructions)
{
    std::vector<machine_case> cases;
    for (uint8_t opcode : {0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0x90, 0x9E, 0x9F})
        for (uint32_t f : {0u, flags::ARITHMETIC | flags::IF | flags::DF}) {
            machine_case c = with_code({opcode}, f);
            c.in.general[EAX] = 0xD700;
            cases.push_back(c);
        }
    expect_cases_agree(processors, cases);
}

}  // namespace
