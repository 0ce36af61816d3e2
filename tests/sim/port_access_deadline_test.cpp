// A port access that changes when the machine next has something to do: a count written to the
// PIT, a byte read from the keyboard controller. A program that spins without a BIOS or DOS call
// after it must get its interrupts when the new times say, on every core mode, not at the point
// the old ones would have reached.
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
constexpr uint8_t TIMER_VECTOR = 0x08, KEYBOARD_VECTOR = 0x09;
constexpr uint8_t KEYBOARD_DATA = 0x60, KEYBOARD_STATUS = 0x64, OUTPUT_FULL = 0x01;
constexpr clocks KEYBOARD_BYTE_GAP = 1300;  // a byte's transfer from the keyboard, about 1.1 ms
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

// Vector 09h to the handler at 011Ah (EOI, INC BX, IRET, the byte left in the controller), then
// a loop that reads each byte from port 60h once the status says one is there, until the handler
// has counted two, and DOS's end.
const std::vector<uint8_t> KEYBOARD_POLLING = {
    0xB8, 0x09, 0x25, 0xBA, 0x1A, 0x01, 0xCD, 0x21,  // 0100: MOV AX,2509h; MOV DX,011Ah; INT 21h
    0xE4, KEYBOARD_STATUS, 0xA8, OUTPUT_FULL,        // 0108: IN AL,64h; TEST AL,1
    0x74, 0xFA,                                      // 010C: JZ 0108
    0xE4, KEYBOARD_DATA,                             // 010E: IN AL,60h
    0x83, 0xFB, 0x02, 0x75, 0xF3,                    // 0110: CMP BX,2; JNE 0108
    0xB8, 0x00, 0x4C, 0xCD, 0x21,                    // 0115: MOV AX,4C00h; INT 21h
    0xB0, 0x20, 0xE6, 0x20, 0x43, 0xCF};             // 011A: EOI, INC BX, IRET

TEST(KeyboardByteRead, LetsTheNextByteComeAfterItsTransferInEveryCoreMode)
{
    for (const core_mode& core : CORE_MODES) {
        SCOPED_TRACE(core.name);
        program polling;
        polling.com_image = KEYBOARD_POLLING;
        machine_config config;
        // Both bytes of A waiting at once: the second comes a transfer after the first is read.
        config.keyboard = {{milliseconds(5), 0x1E}, {milliseconds(5), 0x9E}};
        run_result result = run_on_core(core, polling, config);
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        std::vector<machine_event> reads;
        for (const machine_event& event : result.events_of(event_kind::port_in))
            if (event.port == KEYBOARD_DATA) reads.push_back(event);
        ASSERT_EQ(reads.size(), 2u);
        std::vector<clocks> bytes;
        for (const machine_event& event : result.events_of(event_kind::interrupt))
            if (event.number == KEYBOARD_VECTOR) bytes.push_back(event.time);
        ASSERT_EQ(bytes.size(), 2u);
        clocks due = reads.front().time + KEYBOARD_BYTE_GAP;
        EXPECT_GE(bytes[1], due);
        EXPECT_LE(bytes[1], due + ONE_INSTRUCTION) << "the second byte after the first was read";
    }
}

}  // namespace
