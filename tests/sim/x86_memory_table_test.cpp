// The memory operands and the moves on both processors: every 16-bit ModR/M form and the 32-bit
// ones with SIB under 67h, the segment overrides, MOV in all its forms, XCHG, XLAT, LEA, the
// segment registers' loads, a word at the 64 KiB edge, IN and OUT, and the string instructions
// once and as one iteration of REP, REPE and REPNE.
#include <gtest/gtest.h>

#include "x86_tables.h"

namespace {

using namespace x86_lockstep;
using namespace sim::x86;

class MemoryTable : public ::testing::Test {
protected:
    lockstep processors;
};

machine_case with_code(std::vector<uint8_t> code, uint32_t eflags = 0)
{
    machine_case c;
    c.in = initial_registers(eflags);
    c.code = std::move(code);
    return c;
}

constexpr uint8_t SEGMENT_OVERRIDES[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};

TEST_F(MemoryTable, SixteenBitAddressing)
{
    // MOV [form], AX for each mod and rm, the displacements negative and wrapping, BX BP SI DI at
    // values whose sums pass 64 KiB (and upper halves that must not count), each with no override
    // and with each of the six.
    std::vector<machine_case> cases;
    for (uint8_t mod = 0; mod < 3; ++mod)
        for (uint8_t rm = 0; rm < 8; ++rm)
            for (int override_index = -1; override_index < 6; ++override_index)
                for (uint32_t base : {0x0000u, 0x8001u, 0xFFFFu})
                    for (uint32_t index : {0x0000u, 0x00010010u, 0xFFF0u}) {
                        std::vector<uint8_t> code;
                        if (override_index >= 0) code.push_back(SEGMENT_OVERRIDES[override_index]);
                        code.insert(code.end(), {0x89, uint8_t(mod << 6 | rm)});
                        if (mod == 1) code.push_back(0x80);
                        if (mod == 2 || (mod == 0 && rm == 6)) code.insert(code.end(), {0xF0, 0xFF});
                        machine_case c = with_code(code);
                        c.in.general[EAX] = 0xBEEF;
                        c.in.general[EBX] = base;
                        c.in.general[EBP] = base ^ 0x1234;
                        c.in.general[ESI] = index;
                        c.in.general[EDI] = index ^ 0x4321;
                        cases.push_back(c);
                    }
    expect_cases_agree(processors, cases);
}

TEST_F(MemoryTable, ThirtyTwoBitAddressing)
{
    // 67h: MOV [form], DX with each base, the SIB byte's scales and indexes (ESP as none), EBP
    // and ESP as bases defaulting to SS, and a displacement alone; registers small enough that
    // the address stays inside the segment.
    std::vector<machine_case> cases;
    auto add = [&](std::vector<uint8_t> modrm_and_rest) {
        for (int override_index : {-1, 0, 4})
            for (uint32_t f : {0u}) {
                std::vector<uint8_t> code;
                if (override_index >= 0) code.push_back(SEGMENT_OVERRIDES[override_index]);
                code.insert(code.end(), {0x67, 0x89});
                code.insert(code.end(), modrm_and_rest.begin(), modrm_and_rest.end());
                machine_case c = with_code(code, f);
                for (unsigned r = 0; r < 8; ++r) c.in.general[r] = 0x100 * (r + 1) + 0x11 * r;  // DX the value stored
                cases.push_back(c);
            }
    };
    for (uint8_t mod = 0; mod < 3; ++mod)
        for (uint8_t rm = 0; rm < 8; ++rm) {
            std::vector<uint8_t> disp = mod == 1 ? std::vector<uint8_t>{0xFC} : std::vector<uint8_t>{0x10, 0x20, 0, 0};
            if (rm == 4) {
                for (uint8_t scale = 0; scale < 4; ++scale)
                    for (uint8_t index = 0; index < 8; ++index)
                        for (uint8_t base : {0, 4, 5, 6}) {
                            std::vector<uint8_t> form = {uint8_t(mod << 6 | 0x10 | 4), uint8_t(scale << 6 | index << 3 | base)};
                            if (mod == 0 && base == 5) form.insert(form.end(), {0x00, 0x30, 0, 0});
                            if (mod != 0) form.insert(form.end(), disp.begin(), disp.end());
                            add(form);
                        }
                continue;
            }
            std::vector<uint8_t> form = {uint8_t(mod << 6 | 0x10 | rm)};
            if (mod == 0 && rm == 5) form.insert(form.end(), {0x34, 0x12, 0, 0});
            if (mod != 0) form.insert(form.end(), disp.begin(), disp.end());
            add(form);
        }
    expect_cases_agree(processors, cases);
}

TEST_F(MemoryTable, MovesExchangesAndLoads)
{
    // Each with the memory operand holding a far pointer and a byte table's entry for XLAT.
    const std::vector<std::vector<uint8_t>> codes = {
        {0x88, 0x00}, {0x89, 0x00}, {0x66, 0x89, 0x00}, {0x8A, 0x20}, {0x8B, 0x08}, {0x66, 0x8B, 0x08},
        {0x88, 0xE5}, {0x8A, 0xC4},                                          // MOV CH, AH; MOV AL, AH
        {0x8C, 0xD8}, {0x66, 0x8C, 0xC0}, {0x8C, 0x20}, {0x66, 0x8C, 0x28},  // MOV r/m, Sreg
        {0x8E, 0xC0}, {0x8E, 0x18}, {0x8E, 0xD1}, {0x8E, 0xE0}, {0x8E, 0x28}, {0x66, 0x8E, 0xC1},
        {0xA0, 0x20, 0x01}, {0xA1, 0x20, 0x01}, {0x66, 0xA1, 0x20, 0x01}, {0xA2, 0x20, 0x01}, {0xA3, 0x20, 0x01},
        {0x26, 0xA1, 0x20, 0x01}, {0x67, 0xA3, 0x20, 0x01, 0, 0}, {0x66, 0x67, 0xA1, 0x20, 0x01, 0, 0},
        {0xA1, 0xFF, 0xFF}, {0xA3, 0xFF, 0xFF}, {0x66, 0xA3, 0xFE, 0xFF},    // a word at the 64 KiB edge
        {0xC6, 0x00, 0x80}, {0xC7, 0x00, 0x34, 0x12}, {0x66, 0xC7, 0x40, 0x02, 0x78, 0x56, 0x34, 0x12},
        {0xB4, 0x99}, {0xB9, 0x01, 0x80}, {0x66, 0xBF, 0x78, 0x56, 0x34, 0x12},
        {0x86, 0x00}, {0x87, 0x00}, {0x66, 0x87, 0x00}, {0x86, 0xC4}, {0x93}, {0x66, 0x96},
        {0xD7}, {0x26, 0xD7}, {0x67, 0xD7},
        {0xF0, 0x01, 0x00}, {0xF0, 0x66, 0x87, 0x00}, {0xF0, 0x0F, 0xAB, 0x08},  // LOCK: nothing more
        {0x8D, 0x40, 0xFF}, {0x8D, 0x82, 0x00, 0x80}, {0x66, 0x8D, 0x00}, {0x67, 0x8D, 0x44, 0x88, 0x10},
        {0x66, 0x67, 0x8D, 0x04, 0xC8},
        {0xC4, 0x00}, {0xC5, 0x18}, {0x66, 0xC5, 0x00}, {0x0F, 0xB2, 0x00}, {0x0F, 0xB4, 0x08}, {0x0F, 0xB5, 0x30},
        {0x66, 0x0F, 0xB2, 0x20}, {0x2E, 0xC4, 0x00},
    };
    std::vector<machine_case> cases;
    for (const auto& code : codes)
        for (uint32_t value : {0x00000000u, 0x12345678u, 0xFFFF8001u}) {
            machine_case c = with_code(code);
            for (unsigned r = 0; r < 8; ++r) c.in.general[r] = value ^ (0x01010101u * r);
            c.in.general[EBX] = MEMORY_BX;
            c.in.general[ESI] = MEMORY_SI;
            c.in.general[ESP] = STACK_TOP;
            std::vector<uint8_t> pointer = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0x11, 0x22};
            for (uint16_t segment : {DATA_SEGMENT, EXTRA_SEGMENT, CODE_SEGMENT})
                c.data.push_back({linear(segment, MEMORY_OFFSET), pointer});
            c.data.push_back({linear(DATA_SEGMENT, 0xFFFF), {0xA5, 0x5A, 0xC3, 0x3C}});
            c.data.push_back({linear(DATA_SEGMENT, 0x0000), {0x11, 0x22, 0x33}});
            c.data.push_back({linear(DATA_SEGMENT, MEMORY_BX + (value & 0xFF)), {0xE7}});  // XLAT's entry
            cases.push_back(c);
        }
    expect_cases_agree(processors, cases);
}

TEST_F(MemoryTable, InputAndOutput)
{
    const std::vector<std::vector<uint8_t>> codes = {
        {0xE4, 0x60}, {0xE5, 0x40}, {0x66, 0xE5, 0x40}, {0xE6, 0x20}, {0xE7, 0x43}, {0x66, 0xE7, 0x43},
        {0xEC}, {0xED}, {0x66, 0xED}, {0xEE}, {0xEF}, {0x66, 0xEF},
    };
    std::vector<machine_case> cases;
    for (const auto& code : codes)
        for (uint32_t dx : {0x0000u, 0x03D5u, 0xFFFFu, 0x12340060u}) {
            machine_case c = with_code(code);
            c.in.general[EAX] = 0x87654321;
            c.in.general[EDX] = dx;
            cases.push_back(c);
        }
    expect_cases_agree(processors, cases);
}

TEST_F(MemoryTable, StringInstructions)
{
    // Each string instruction in each width, alone and under each repeat prefix, with the count
    // at 0, 1 and more, DF clear and set, 67h's 32-bit registers, an override of the source; the
    // data equal or not where CMPS and SCAS compare. One step: one iteration.
    std::vector<std::vector<uint8_t>> codes;
    for (uint8_t opcode : {0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0x6C, 0x6D, 0x6E, 0x6F})
        for (const std::vector<uint8_t>& prefixes : std::vector<std::vector<uint8_t>>{
                 {}, {0xF3}, {0xF2}, {0x66}, {0xF3, 0x66}, {0x67, 0xF3}, {0x26, 0xF3}, {0x66, 0x67, 0xF2, 0x64}}) {
            std::vector<uint8_t> code = prefixes;
            code.push_back(opcode);
            codes.push_back(code);
        }
    std::vector<machine_case> cases;
    for (const auto& code : codes)
        for (uint32_t count : {0x0u, 0x1u, 0x3u, 0x10000u})
            for (uint32_t f : {0u, flags::DF, flags::ZF})
                for (bool equal : {false, true}) {
                    machine_case c = with_code(code, f);
                    c.in.general[ECX] = count;
                    c.in.general[EAX] = 0x44332211;
                    c.in.general[EDX] = 0x3F8;
                    c.in.general[ESI] = 0x00010200;  // the upper half counts only under 67h
                    c.in.general[EDI] = 0x0300;
                    std::vector<uint8_t> source = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
                    std::vector<uint8_t> destination = source;
                    if (!equal) destination[0] ^= 0x80;
                    for (uint16_t segment : {DATA_SEGMENT, EXTRA_SEGMENT, F_SEGMENT})
                        c.data.push_back({linear(segment, 0x0200 - 4), source});
                    c.data.push_back({linear(EXTRA_SEGMENT, 0x0300 - 4), destination});
                    c.data.push_back({linear(EXTRA_SEGMENT, 0x0300), destination});
                    c.data.push_back({linear(DATA_SEGMENT, 0x0200 + 0x10000 - 4), source});
                    c.data.push_back({linear(EXTRA_SEGMENT, 0x0300 + 0x10000 - 4), destination});
                    cases.push_back(c);
                }
    expect_cases_agree(processors, cases);
}

}  // namespace
