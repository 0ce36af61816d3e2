// Any bytes at all: random code (fixed seed) from random registers, stepped a while. Every step
// ends in one of the defined results, an instruction not run changes nothing, and nothing reads
// or writes outside the megabyte (the sanitized suite runs this under AddressSanitizer).
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "x86_flags.h"
#include "x86_interpreter.h"

namespace {

using namespace sim::x86;

struct quiet_ports final : io_ports {
    uint32_t in(uint16_t port, unsigned) override { return port * 0x01010101u; }
    void out(uint16_t, unsigned, uint32_t) override {}
};

constexpr uint32_t MEMORY_SIZE = 1u << 20;
constexpr int SEQUENCES = 100000;
constexpr int STEPS_PER_SEQUENCE = 64;

TEST(X86Robustness, RandomBytesEndEachStepInADefinedResult)
{
    std::mt19937 random(20270101);
    // Exactly a megabyte, so that a read or write past it is one past the allocation.
    std::vector<uint8_t> memory(MEMORY_SIZE);
    for (uint8_t& byte : memory) byte = uint8_t(random());
    quiet_ports ports;
    interpreter cpu(memory.data(), ports);
    int counts[6] = {};
    for (int sequence = 0; sequence < SEQUENCES; ++sequence) {
        registers& r = cpu.state;
        for (uint32_t& g : r.general) g = random() & (random() & 1 ? 0xFFFFFFFFu : 0xFFFFu);
        for (uint16_t& s : r.segment) s = uint16_t(random());
        // Code near the ends of CS and of the megabyte as well as anywhere.
        const uint16_t starts[] = {uint16_t(random()), 0xFFFF, 0xFFF8};
        r.eip = starts[sequence % 3];
        if (sequence % 7 == 0) r.segment[CS] = 0xFFFF;
        r.eflags = (uint32_t(random()) & flags::POPPED_IN_REAL_MODE) | flags::FIXED_ONE;
        for (int step = 0; step < STEPS_PER_SEQUENCE; ++step) {
            registers before = r;
            uint8_t at_code[16];
            for (unsigned i = 0; i < 16; ++i) at_code[i] = memory[((uint32_t(r.segment[CS]) << 4) + uint16_t(r.eip + i)) & (MEMORY_SIZE - 1)];
            step_result result = cpu.step();
            ASSERT_LE(unsigned(result), unsigned(step_result::not_run));
            ++counts[unsigned(result)];
            ASSERT_LE(r.eip, 0xFFFFu);
            if (result == step_result::not_run || result == step_result::divide_error) {
                ASSERT_EQ(memcmp(&before, &r, sizeof before), 0) << "sequence " << sequence << " step " << step;
                if (result == step_result::not_run) ASSERT_EQ(memcmp(cpu.fault.bytes, at_code, 8), 0);
                break;
            }
            if (result == step_result::interrupt_instruction) cpu.enter_interrupt(cpu.interrupt_number);
            if (result == step_result::halted) break;
        }
    }
    // The sequences reach each kind of end (a check that the run explored, not a measure).
    EXPECT_GT(counts[unsigned(step_result::executed)], SEQUENCES);
    EXPECT_GT(counts[unsigned(step_result::not_run)], 0);
    EXPECT_GT(counts[unsigned(step_result::interrupt_instruction)], 0);
    EXPECT_GT(counts[unsigned(step_result::repeat_pending)], 0);
    EXPECT_GT(counts[unsigned(step_result::divide_error)], 0);
}

}  // namespace
