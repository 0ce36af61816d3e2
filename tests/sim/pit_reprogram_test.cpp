// A program that reprograms the PIT and then spins without a BIOS or DOS call: its interrupts
// must come at the new count's rate from the write of the count's high byte on, on every core
// mode, not at the point the standard rate would have reached.
#include <gtest/gtest.h>

#include <vector>

#include "core_modes.h"
#include "machine_state.h"
#include "scenario.h"

using namespace sim;

namespace {

// The test's own numbers for the PC's timer and its interrupt.
constexpr uint8_t PIT_COMMAND = 0x43, PIT_COUNT = 0x40;
constexpr uint8_t CHANNEL0_MODE2 = 0x34, CHANNEL0_MODE3 = 0x36;  // low byte then high byte, binary
constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint16_t COUNT = 100;  // input clocks a tick
constexpr int TICKS = 3;
// A step moves the clock on by PIT_INPUT_HZ / INSTRUCTIONS_PER_SECOND clocks, under one.
constexpr clocks ONE_INSTRUCTION = 1;

// Vector 08h to the handler at 011Eh, the timer to `command` with COUNT, then a spin until the
// handler (EOI, INC BX, IRET) has counted TICKS interrupts in BX, and DOS's end.
std::vector<uint8_t> reprogramming_spin(uint8_t command)
{
    return {0xB8, 0x08, 0x25, 0xBA, 0x1E, 0x01, 0xCD, 0x21,  // 0100: MOV AX,2508h; MOV DX,011Eh; INT 21h
            0xB0, command, 0xE6, PIT_COMMAND,                // 0108: MOV AL,command; OUT 43h,AL
            0xB0, uint8_t(COUNT), 0xE6, PIT_COUNT,           // 010C: the count's low byte
            0xB0, uint8_t(COUNT >> 8), 0xE6, PIT_COUNT,      // 0110: and its high byte
            0x83, 0xFB, TICKS, 0x75, 0xFB,                   // 0114: CMP BX,TICKS; JNE 0114
            0xB8, 0x00, 0x4C, 0xCD, 0x21,                    // 0119: MOV AX,4C00h; INT 21h
            0xB0, 0x20, 0xE6, 0x20, 0x43, 0xCF};             // 011E: EOI, INC BX, IRET
}

struct timer_mode {
    const char* what;
    uint8_t command;
};

TEST(ReprogrammedTimer, TicksAtTheNewCountFromItsHighByteInEveryCoreMode)
{
    const timer_mode modes[] = {{"mode 2, rate generator", CHANNEL0_MODE2}, {"mode 3, square wave", CHANNEL0_MODE3}};
    for (const core_mode& core : CORE_MODES) {
        for (const timer_mode& mode : modes) {
            SCOPED_TRACE(std::string(core.name) + ", " + mode.what);
            program spinning;
            spinning.com_image = reprogramming_spin(mode.command);
            run_result result = run_on_core(core, spinning, machine_config{});
            ASSERT_EQ(result.how, outcome::ended) << result.describe();

            std::vector<machine_event> count_writes;
            for (const machine_event& event : result.events_of(event_kind::port_out))
                if (event.port == PIT_COUNT) count_writes.push_back(event);
            ASSERT_EQ(count_writes.size(), 2u);
            clocks loaded = count_writes.back().time;
            std::vector<clocks> ticks;
            for (const machine_event& event : result.events_of(event_kind::interrupt))
                if (event.number == TIMER_VECTOR) ticks.push_back(event.time);
            ASSERT_EQ(ticks.size(), size_t(TICKS));
            for (int n = 1; n <= TICKS; ++n) {
                clocks due = loaded + clocks(n) * COUNT;
                EXPECT_GE(ticks[n - 1], due) << "tick " << n;
                EXPECT_LE(ticks[n - 1], due + ONE_INSTRUCTION) << "tick " << n << " after the count was loaded";
            }
        }
    }
}

}  // namespace
