/*
 * Turns tables of encodings and operand values into single cases, runs each through the lockstep
 * comparison and reports disagreements as test failures. For a table, each combination starts from
 * fresh registers, memory and flags, and its operand values are placed before the two processors
 * are compared. Ready-made cases go to the comparison as they are. Both ways count every failure
 * but describe only some, so that one broken instruction does not flood the log.
 */
#include "x86_tables.h"

#include <gtest/gtest.h>

namespace x86_lockstep {

namespace {

constexpr size_t FAILURES_NAMED = 8;

void place(machine_case& c, slot where, uint32_t value)
{
    using namespace sim::x86;
    switch (where) {
    case slot::none: return;
    case slot::eax: c.in.general[EAX] = value; return;
    case slot::ecx: c.in.general[ECX] = value; return;
    case slot::edx: c.in.general[EDX] = value; return;
    case slot::ebx: c.in.general[EBX] = value; return;
    case slot::memory:
        // Four bytes, lowest first, whatever the form's operand size: 12345678h is stored as 78 56
        // 34 12, of which an 8-bit form reads 78h and a 16-bit one 5678h.
        c.data.push_back({linear(DATA_SEGMENT, MEMORY_OFFSET),
                          {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}});
        return;
    }
}

bool uses_memory(const form& f) { return f.a == slot::memory || f.b == slot::memory || f.c == slot::memory; }

}  // namespace

size_t expect_table_agrees(lockstep& processors, const table& t)
{
    size_t cases = 0, failures = 0, forms_failing = 0;
    for (const form& f : t.forms) {
        size_t failures_before = failures;
        for (uint32_t a : t.a)
            for (uint32_t b : t.b)
                for (uint32_t c : t.c)
                    for (uint32_t flags : t.flags) {
                        machine_case one;
                        one.in = initial_registers(flags);
                        if (uses_memory(f)) {
                            // Set before the values are placed, so a form with both a memory and
                            // an EBX slot would lose its address.
                            one.in.general[sim::x86::EBX] = MEMORY_BX;
                            one.in.general[sim::x86::ESI] = MEMORY_SI;
                        }
                        one.code = f.bytes;
                        one.data = t.data;
                        one.unreliable_flags = f.unreliable_flags;
                        place(one, f.a, a);
                        place(one, f.b, b);
                        place(one, f.c, c);
                        ++cases;
                        std::string differences = processors.compare(one);
                        if (differences.empty()) continue;
                        // The first case of each form that fails, for the first few forms.
                        if (failures++ == failures_before && ++forms_failing <= FAILURES_NAMED)
                            ADD_FAILURE() << describe(one) << ": " << differences;
                    }
    }
    EXPECT_EQ(failures, 0u) << "of " << cases << " cases";
    return cases;
}

size_t expect_cases_agree(lockstep& processors, const std::vector<machine_case>& cases)
{
    size_t failures = 0;
    std::vector<uint8_t> failing_code;
    for (const machine_case& one : cases) {
        std::string differences = processors.compare(one);
        if (differences.empty()) continue;
        // The first case of each code that fails, for the first few.
        if (failures++ < FAILURES_NAMED || one.code != failing_code) {
            // The first eight failures are described whatever their code; after them only one
            // whose code differs from the last described, and none past the 32nd failure.
            if (failures <= 4 * FAILURES_NAMED) ADD_FAILURE() << describe(one) << ": " << differences;
            failing_code = one.code;
        }
    }
    EXPECT_EQ(failures, 0u) << "of " << cases.size() << " cases";
    return cases.size();
}

std::vector<form> sized_forms(uint8_t opcode8, uint8_t opcode16, std::vector<uint8_t> rest, slot a, slot b,
                              slot c)
{
    std::vector<form> forms;
    // Opcodes 00h and 01h with rest {00h} give 00 00, 01 00 and 66 01 00.
    auto with = [&](std::vector<uint8_t> head) {
        head.insert(head.end(), rest.begin(), rest.end());
        forms.push_back({head, a, b, c});
    };
    with({opcode8});
    with({opcode16});
    with({0x66, opcode16});
    return forms;
}

}  // namespace x86_lockstep
