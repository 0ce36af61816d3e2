// The ALU's instructions on both processors from the same registers, memory and flags: each
// encoding by operand size, register and memory operands, with the edge values and the flags in.
#include <gtest/gtest.h>

#include "x86_tables.h"

namespace {

using namespace x86_lockstep;

class AluTable : public ::testing::Test {
protected:
    lockstep processors;
};

std::vector<uint8_t> little_endian(uint32_t value, unsigned size)
{
    std::vector<uint8_t> bytes;
    for (unsigned i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    return bytes;
}

void append(std::vector<form>& to, const std::vector<form>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// ADD OR ADC SBB AND SUB XOR CMP, by the operation's number, in every form of 00h-3Dh and 80h-83h.
std::vector<form> alu_forms(uint8_t operation)
{
    const uint8_t base = uint8_t(operation * 8);
    std::vector<form> forms;
    append(forms, sized_forms(base, base + 1, {0xC8}, slot::eax, slot::ecx));          // AL, CL (r/m, reg)
    append(forms, sized_forms(base + 2, base + 3, {0x00}, slot::eax, slot::memory));   // AL, [BX+SI]
    append(forms, sized_forms(base, base + 1, {0x00}, slot::memory, slot::eax));       // [BX+SI], AL
    forms.push_back({{base, 0xE5}, slot::ecx, slot::eax});                             // CH, AH
    forms.push_back({{0x83, uint8_t(0xC0 | operation << 3), 0x80}, slot::eax});        // AX, -80h
    forms.push_back({{0x66, 0x83, uint8_t(0xC0 | operation << 3), 0x7F}, slot::eax});  // EAX, 7Fh
    forms.push_back({{0x80, uint8_t(operation << 3), 0xFF}, slot::memory});            // byte [BX+SI], FFh
    forms.push_back({{0x82, uint8_t(0xC0 | operation << 3), 0x01}, slot::eax});        // AL, 1 (80h's copy)
    return forms;
}

TEST_F(AluTable, AddOrAdcSbbAndSubXorCmp)
{
    for (uint8_t operation = 0; operation < 8; ++operation) {
        SCOPED_TRACE("operation " + std::to_string(operation));
        expect_table_agrees(processors, {alu_forms(operation), EDGE_VALUES, EDGE_VALUES});
    }
}

TEST_F(AluTable, ImmediateForms)
{
    std::vector<form> forms;
    for (uint32_t immediate : {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0x8000u, 0xFFFFu, 0x80000000u, 0xFFFFFFFFu})
        for (uint8_t operation = 0; operation < 8; ++operation) {
            const uint8_t base = uint8_t(operation * 8);
            forms.push_back({{uint8_t(base + 4), uint8_t(immediate)}, slot::eax});
            std::vector<uint8_t> word = {uint8_t(base + 5)}, dword = {0x66, uint8_t(base + 5)};
            append(forms, {{word, slot::eax}});
            forms.back().bytes.insert(forms.back().bytes.end(),
                                      {uint8_t(immediate), uint8_t(immediate >> 8)});
            std::vector<uint8_t> value = little_endian(immediate, 4);
            dword.insert(dword.end(), value.begin(), value.end());
            forms.push_back({dword, slot::eax});
            std::vector<uint8_t> memory = {0x81, uint8_t(operation << 3), uint8_t(immediate),
                                           uint8_t(immediate >> 8)};
            forms.push_back({memory, slot::memory});
        }
    expect_table_agrees(processors, {forms, EDGE_VALUES});
}

TEST_F(AluTable, TestIncDecNegNot)
{
    std::vector<form> forms;
    append(forms, sized_forms(0x84, 0x85, {0xC8}, slot::eax, slot::ecx));  // TEST AL, CL
    append(forms,
           sized_forms(0xA8, 0xA9, {0x80, 0x00, 0x00, 0x80}, slot::eax));  // TEST AL, imm (and 66h: imm32)
    forms.push_back({{0xF6, 0xC4, 0x81}, slot::eax});                      // TEST AH, 81h
    forms.push_back({{0xF7, 0x00, 0x01, 0x80}, slot::memory});             // TEST [BX+SI], 8001h
    forms.push_back({{0x40}, slot::eax});                                  // INC AX
    forms.push_back({{0x66, 0x48}, slot::eax});                            // DEC EAX
    forms.push_back({{0x49}, slot::ecx});                                  // DEC CX
    append(forms, sized_forms(0xFE, 0xFF, {0x00}, slot::memory));          // INC [BX+SI]
    append(forms, sized_forms(0xFE, 0xFF, {0x08}, slot::memory));          // DEC [BX+SI]
    append(forms, sized_forms(0xFE, 0xFF, {0xCC}, slot::eax));             // DEC AH, SP, ESP
    append(forms, sized_forms(0xF6, 0xF7, {0xD8}, slot::eax));             // NEG
    append(forms, sized_forms(0xF6, 0xF7, {0x18}, slot::memory));
    append(forms, sized_forms(0xF6, 0xF7, {0xD0}, slot::eax));  // NOT
    append(forms, sized_forms(0xF6, 0xF7, {0x10}, slot::memory));
    expect_table_agrees(processors, {forms, EDGE_VALUES, EDGE_VALUES});
}

// The shift and rotate counts: 0 (nothing changes), 1 (OF defined), up to and past each size's
// width, and past 31 (masked to 5 bits).
const std::vector<uint32_t> SHIFT_COUNTS = {0, 1, 2, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 0xFF};

TEST_F(AluTable, ShiftsAndRotates)
{
    std::vector<form> by_count, by_one_and_immediate;
    for (uint8_t operation = 0; operation < 8; ++operation) {
        const uint8_t reg = uint8_t(operation << 3);
        append(by_count, sized_forms(0xD2, 0xD3, {uint8_t(0xC0 | reg)}, slot::eax, slot::ecx));  // AL, CL
        append(by_count, sized_forms(0xD2, 0xD3, {reg}, slot::memory, slot::ecx));  // [BX+SI], CL
        if (operation >= 4)
            for (size_t i = by_count.size() - 3; i < by_count.size(); ++i)
                by_count[i].unreliable_flags = LIBRARY_MEMORY_SHIFT_BY_CL_FLAGS;
        append(by_one_and_immediate, sized_forms(0xD0, 0xD1, {uint8_t(0xC0 | reg)}, slot::eax));  // by 1
        append(by_one_and_immediate, sized_forms(0xD0, 0xD1, {reg}, slot::memory));
        for (uint8_t count : {0, 1, 3, 8, 9, 16, 17, 31, 40})
            append(by_one_and_immediate, sized_forms(0xC0, 0xC1, {uint8_t(0xC0 | reg), count}, slot::eax));
    }
    expect_table_agrees(processors, {by_count, EDGE_VALUES, SHIFT_COUNTS});
    expect_table_agrees(processors, {by_one_and_immediate, EDGE_VALUES});
}

TEST_F(AluTable, DoubleShifts)
{
    // SHLD/SHRD AX, DX by CL and by an immediate; a 16-bit count past 16 leaves the result
    // undefined, so those stay to the 32-bit forms.
    std::vector<form> wide, narrow;
    for (uint8_t opcode : {0xA5, 0xAD}) {
        wide.push_back({{0x66, 0x0F, opcode, 0xD0}, slot::eax, slot::edx, slot::ecx});
        wide.push_back({{0x66, 0x0F, opcode, 0x10},
                        slot::memory,
                        slot::edx,
                        slot::ecx,
                        LIBRARY_MEMORY_SHIFT_BY_CL_FLAGS});
        narrow.push_back({{0x0F, opcode, 0xD0}, slot::eax, slot::edx, slot::ecx});
        narrow.push_back(
            {{0x0F, opcode, 0x10}, slot::memory, slot::edx, slot::ecx, LIBRARY_MEMORY_SHIFT_BY_CL_FLAGS});
    }
    for (uint8_t opcode : {0xA4, 0xAC})
        for (uint8_t count : {0, 1, 4, 15, 16})
            narrow.push_back({{0x0F, opcode, 0xD0, count}, slot::eax, slot::edx});
    expect_table_agrees(processors,
                        {wide, EDGE_VALUES, FEW_VALUES, SHIFT_COUNTS, {0, sim::x86::flags::ARITHMETIC}});
    expect_table_agrees(
        processors,
        {narrow, EDGE_VALUES, FEW_VALUES, {0, 1, 2, 8, 15, 16, 32, 48}, {0, sim::x86::flags::ARITHMETIC}});
}

TEST_F(AluTable, MultiplyAndDivide)
{
    // MUL, IMUL, DIV, IDIV of AL/AX/EAX (and DX, EDX) by CL/CX/ECX and by memory; the divide
    // error's cases among them (a divisor of 0, a quotient too large).
    std::vector<form> forms;
    for (uint8_t reg : {4, 5, 6, 7}) {
        append(forms, sized_forms(0xF6, 0xF7, {uint8_t(0xC1 | reg << 3)}, slot::eax, slot::ecx, slot::edx));
        append(forms, sized_forms(0xF6, 0xF7, {uint8_t(reg << 3)}, slot::eax, slot::memory, slot::edx));
    }
    forms.push_back({{0x0F, 0xAF, 0xC1}, slot::eax, slot::ecx});        // IMUL AX, CX
    forms.push_back({{0x66, 0x0F, 0xAF, 0xC1}, slot::eax, slot::ecx});  // IMUL EAX, ECX
    forms.push_back({{0x69, 0xC1, 0x00, 0x80}, slot::eax, slot::ecx});  // IMUL AX, CX, 8000h
    forms.push_back({{0x66, 0x6B, 0xC1, 0xFF}, slot::eax, slot::ecx});  // IMUL EAX, ECX, -1
    forms.push_back({{0x6B, 0x00, 0x7F}, slot::eax, slot::memory});     // IMUL AX, [BX+SI], 7Fh
    expect_table_agrees(processors, {forms,
                                     EDGE_VALUES,
                                     EDGE_VALUES,
                                     {0, 1, 0x7F, 0x80, 0xFFFF, 0xFFFFFFFF},
                                     {0, sim::x86::flags::ARITHMETIC}});
}

TEST_F(AluTable, DecimalAdjust)
{
    // DAA, DAS, AAA, AAS, AAM, AAD on every AX whose AL runs through all 256 values.
    std::vector<form> forms = {
        {{0x27}, slot::eax},       {{0x2F}, slot::eax},       {{0x37}, slot::eax},
        {{0x3F}, slot::eax},       {{0xD4, 0x0A}, slot::eax}, {{0xD4, 0x07}, slot::eax},
        {{0xD4, 0x00}, slot::eax}, {{0xD5, 0x0A}, slot::eax}, {{0xD5, 0xFF}, slot::eax}};
    std::vector<uint32_t> ax;
    for (uint32_t al = 0; al < 256; ++al) ax.insert(ax.end(), {al, 0x0900 | al, 0xFF00 | al});
    expect_table_agrees(processors, {forms, ax});
}

TEST_F(AluTable, BitTestsAndScans)
{
    std::vector<form> forms;
    for (uint8_t opcode : {0xA3, 0xAB, 0xB3, 0xBB}) {                         // BT BTS BTR BTC
        forms.push_back({{0x0F, opcode, 0xC8}, slot::eax, slot::ecx});        // AX, CX
        forms.push_back({{0x66, 0x0F, opcode, 0xC8}, slot::eax, slot::ecx});  // EAX, ECX
        forms.push_back({{0x0F, opcode, 0x08}, slot::memory, slot::ecx});     // [BX+SI], CX: outside it too
        forms.push_back({{0x66, 0x0F, opcode, 0x08}, slot::memory, slot::ecx});
    }
    for (uint8_t reg : {4, 5, 6, 7})
        for (uint8_t bit : {0, 7, 15, 31, 33}) {
            forms.push_back({{0x0F, 0xBA, uint8_t(0xC0 | reg << 3), bit}, slot::eax});
            forms.push_back({{0x66, 0x0F, 0xBA, uint8_t(reg << 3), bit}, slot::memory});
        }
    for (uint8_t opcode : {0xBC, 0xBD}) {  // BSF BSR
        forms.push_back({{0x0F, opcode, 0xC1}, slot::eax, slot::ecx});
        forms.push_back({{0x66, 0x0F, opcode, 0xC1}, slot::eax, slot::ecx});
        forms.push_back({{0x0F, opcode, 0x00}, slot::eax, slot::memory});
    }
    expect_table_agrees(processors,
                        {forms, FEW_VALUES, {0, 1, 15, 16, 31, 32, 0x7FFF, 0x8000, 0x80000000, 0xFFFFFFFF}});
}

TEST_F(AluTable, ConditionsAndConversions)
{
    // SETcc under every combination of the five flags they read; CBW CWDE CWD CDQ; MOVZX, MOVSX.
    std::vector<form> forms;
    for (uint8_t code = 0; code < 16; ++code) {
        forms.push_back({{0x0F, uint8_t(0x90 | code), 0xC0}, slot::eax});
        forms.push_back({{0x0F, uint8_t(0x90 | code), 0x00}, slot::memory});
    }
    using namespace sim::x86::flags;
    std::vector<uint32_t> flag_combinations;
    for (uint32_t bits = 0; bits < 32; ++bits)
        flag_combinations.push_back((bits & 1 ? CF : 0) | (bits & 2 ? ZF : 0) | (bits & 4 ? SF : 0) |
                                    (bits & 8 ? OF : 0) | (bits & 16 ? PF : 0));
    expect_table_agrees(processors, {forms, {0x12345678}, {0}, {0}, flag_combinations});

    std::vector<form> conversions = {{{0x98}, slot::eax},
                                     {{0x66, 0x98}, slot::eax},
                                     {{0x99}, slot::eax, slot::edx},
                                     {{0x66, 0x99}, slot::eax, slot::edx}};
    for (uint8_t opcode : {0xB6, 0xB7, 0xBE, 0xBF}) {
        conversions.push_back({{0x0F, opcode, 0xC1}, slot::eax, slot::ecx});
        conversions.push_back({{0x66, 0x0F, opcode, 0xC1}, slot::eax, slot::ecx});
        conversions.push_back({{0x66, 0x0F, opcode, 0x00}, slot::eax, slot::memory});
    }
    conversions.push_back({{0x0F, 0xB6, 0xC5}, slot::eax, slot::ecx});  // MOVZX AX, CH
    expect_table_agrees(processors, {conversions, EDGE_VALUES, EDGE_VALUES, {0}, {0}});
}

TEST_F(AluTable, ExchangeAddAndByteSwap)
{
    // The 486's XADD (the flags of the ADD) and BSWAP of a 32-bit register.
    std::vector<form> forms;
    for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{0x0F, 0xC0, 0xC8}, {0x0F, 0xC1, 0xC8}, {0x66, 0x0F, 0xC1, 0xC8},
                                       {0x0F, 0xC0, 0x00}, {0x66, 0x0F, 0xC1, 0x00}})
        forms.push_back({bytes, bytes.back() == 0x00 ? slot::memory : slot::eax, bytes.back() == 0x00 ? slot::eax : slot::ecx});
    for (uint8_t r = 0; r < 8; ++r)
        if (r != 4) forms.push_back({{0x66, 0x0F, uint8_t(0xC8 | r)}, slot::eax, slot::ecx});
    expect_table_agrees(processors, {forms, EDGE_VALUES, EDGE_VALUES});
}

}  // namespace
