// The simulated PC's own promises, each where the programs rely on it.
#include <gtest/gtest.h>
#include <string.h>

#include "bios_data_area.h"
#include "keyboard_controller.h"
#include "machine_state.h"
#include "pic.h"
#include "program_test.h"
#include "runtime.h"
#include "vector_numbers.h"

using namespace sim;

namespace {

using vector_numbers::BREAK_VECTOR, vector_numbers::KEYBOARD_VECTOR, vector_numbers::TIMER_VECTOR;

// Waits in the main flow, with interrupts enabled, until the clock reaches `time`.
void run_until(clocks time)
{
    while (now() < time) key_available();
}

// Filled in by the program with the vector it found, and always before its own handler goes in:
// both handlers that chain through it may run at the next keyboard interrupt.
handler_address bios_keyboard;
uint8_t first_read, second_read;

// Both reads come before the BIOS's handler is called, so that handler makes the third read of the
// same byte. This handler sends no EOI itself and leaves the rest of the interrupt to the BIOS.
INTERRUPT_HANDLER(read_twice_then_pass_on)
{
    first_read = port_in(KEYBOARD_DATA_PORT);
    second_read = port_in(KEYBOARD_DATA_PORT);
    call_previous_handler(bios_keyboard);
}

TEST(SimulatedPc, RereadOfPort60hGivesTheSameByteAndTheBiosStillGetsIt)
{
    key_script keys;
    // The press code alone, with no release after it, so one interrupt sets both variables.
    keys.send(milliseconds(10), {0x1E});  // A pressed
    run_result result = run_checks_in_program(
        +[] {
            bios_keyboard = get_interrupt_vector(KEYBOARD_VECTOR);
            set_interrupt_vector(KEYBOARD_VECTOR, address_of(read_twice_then_pass_on));
            // Waits 10 ms past the byte's time. The loop only looks at the buffer and takes
            // nothing out, so the key is still there for the check after the run.
            run_until(milliseconds(20));
            EXPECT_EQ(first_read, 0x1E);
            EXPECT_EQ(second_read, 0x1E);
            set_interrupt_vector(KEYBOARD_VECTOR, bios_keyboard);
        },
        keys);
    // Scan code 1Eh in the high byte, character 61h ("a") in the low. A single entry also shows
    // that the extra reads did not turn one press into two.
    EXPECT_EQ(result.keyboard_buffer(), std::vector<uint16_t>{0x1E61});
}

TEST(SimulatedPc, EoiEndsExactlyOneInterruptInServiceTheHighestFirst)
{
    run_checks_in_program(+[] {
        // With interrupts enabled the raised requests would be delivered to the handlers; here the
        // test plays the processor's part and acknowledges them by hand.
        set_interrupt_flag(false);
        pic_raise(1);
        pic_acknowledge(1);  // the keyboard's interrupt in service
        pic_raise(0);
        ASSERT_EQ(pic_deliverable(), 0) << "the timer has the higher priority";
        pic_acknowledge(0);
        // A new request while the same line is in service: it stays latched through both EOIs
        // below and becomes deliverable once nothing is in service.
        pic_raise(1);
        EXPECT_EQ(pic_deliverable(), -1) << "both in service hold back the next keyboard interrupt";
        port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
        // In service goes from 03h to 02h: the EOI names no line, so it clears the lowest set bit,
        // the highest priority.
        EXPECT_EQ(state().pic.in_service, 0x02) << "the timer's ended, the keyboard's still in service";
        EXPECT_EQ(pic_deliverable(), -1);
        port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
        EXPECT_EQ(state().pic.in_service, 0);
        EXPECT_EQ(pic_deliverable(), 1);
        // Taken just before the write, because the check looks at the second event recorded after
        // it, not the first.
        size_t events = state().event_count;
        port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
        EXPECT_EQ(state().events[events + 1].kind, event_kind::extra_eoi) << "one too many is visible";
        // The keyboard request is still pending here. Left in place, it would come in as soon as
        // the flag is set, with no byte behind it.
        state().pic.request = 0;
        set_interrupt_flag(true);
    });
}

TEST(SimulatedPc, TimerTicksEveryCountClocksAndCountZeroIs65536)
{
    struct row {
        uint8_t low, high;
        clocks period;
    };
    // The count is low + 256 * high: 9Bh and 2Eh give 2E9Bh = 11931, 4Fh and F5h give F54Fh =
    // 62799.
    static const row rows[] = {{0x00, 0x00, 65536}, {0x9B, 0x2E, 11931}, {0x4F, 0xF5, 62799}};
    // Static because the program is a lambda without captures, converted to a plain function
    // pointer; it reads the row through this.
    static int index;
    for (index = 0; index < 3; ++index) {
        run_result result = run(
            +[] {
                // Channel 0, low byte then high byte, mode 2, binary: the two writes to port 40h
                // must follow in that order.
                port_out(0x43, 0x34);
                port_out(0x40, rows[index].low);
                port_out(0x40, rows[index].high);
                // Sixty periods leave room over the 50 ticks that the span below needs.
                run_until(now() + 60 * clocks(rows[index].period));
                end_program(0);
            },
            machine_config{});
        std::vector<clocks> ticks;
        for (const machine_event& event : result.events_of(event_kind::interrupt))
            if (event.number == TIMER_VECTOR) ticks.push_back(event.time);
        ASSERT_GE(ticks.size(), 50u);
        // Each is taken at the first platform call after it falls due, so within one call's cost
        // of its time; over 49 periods an error of one clock a period would show.
        clocks span = ticks[49] - ticks[0];
        // The tolerance of 24 clocks is below the 49 that an error of one clock a period would add
        // up to.
        EXPECT_NEAR(double(span), 49.0 * rows[index].period, 24.0) << "period " << rows[index].period;
    }
}

bool buffer_empty_in_hook;
int break_hook_calls;

// Looks at the buffer from inside 1Bh, which tells an emptying before the call from one after it;
// the 0000h entry must not be there yet either.
INTERRUPT_HANDLER(note_break)
{
    ++break_hook_calls;
    buffer_empty_in_hook = !key_available();
}

TEST(SimulatedPc, CtrlBreakEmptiesTheBufferCallsInterrupt1BhAndStores0000h)
{
    for (const char* name : {"Ctrl+Break", "Ctrl+ScrollLock"}) {
        SCOPED_TRACE(name);
        key_script keys;
        keys.press(milliseconds(10), "A").press(milliseconds(20), "B").press(milliseconds(50), name);
        run_result result = run_checks_in_program(
            +[] {
                set_interrupt_vector(BREAK_VECTOR, address_of(note_break));
                run_until(milliseconds(40));
                // Without this, an empty buffer in the hook would prove nothing: A and B must have
                // arrived before the break at 50 ms.
                EXPECT_TRUE(key_available());
                run_until(milliseconds(100));
                // The count is not reset between the two names, yet each run must find 1: the
                // program counts in its own process.
                EXPECT_EQ(break_hook_calls, 1);
                EXPECT_TRUE(buffer_empty_in_hook);
            },
            keys);
        EXPECT_EQ(result.keyboard_buffer(), std::vector<uint16_t>{0x0000});
        EXPECT_EQ(result.bda_byte(BDA_BREAK_FLAG), 0x80);
    }
}

TEST(SimulatedPc, PauseHoldsTheMainFlowUntilTheNextKeyWhichItUsesUp)
{
    key_script keys;
    // Pause at 100 ms stops the loop below, A at 2 s ends the hold without entering the buffer,
    // and B at 3 s is the first key the loop can see. Had A been stored, the loop would end a
    // second early.
    keys.press(milliseconds(100), "Pause").press(seconds(2), "A").press(seconds(3), "B");
    run_result result = run_checks_in_program(
        +[] {
            while (!key_available()) {}
            EXPECT_GE(now(), seconds(3));
        },
        keys);
    EXPECT_EQ(result.keyboard_buffer(), std::vector<uint16_t>{0x3062});
    EXPECT_EQ(result.bda_byte(BDA_SHIFT_FLAGS_2) & 0x08, 0) << "hold state over";
}

TEST(SimulatedPc, WaitForAKeyThatNoScriptSendsIsReportedAsAHang)
{
    key_script keys;
    keys.press(milliseconds(100), "A");
    run_result result = run(
        +[] {
            read_key();
            // The first call takes the A; this one has nothing left to wait for. The end time
            // under one second shows that the hang is noticed without a long wait in virtual time.
            read_key();
        },
        keys);
    EXPECT_EQ(result.how, outcome::hang);
    EXPECT_NE(result.message.find("waits for a key"), std::string::npos) << result.message;
    EXPECT_LT(result.end_time, seconds(1));
}

TEST(SimulatedPc, KeysByNameGiveTheirBufferEntries)
{
    struct row {
        const char* name;
        uint16_t entry;
    };
    // High byte the scan code, low byte the character, which is 0 for keys that have none, such as
    // F1 (3B00h).
    static const row rows[] = {
        {"A", 0x1E61},        {"Shift+A", 0x1E41}, {"Ctrl+C", 0x2E03}, {"Alt+X", 0x2D00},     {"7", 0x0837},
        {"Enter", 0x1C0D},    {"Esc", 0x011B},     {"Space", 0x3920},  {"F1", 0x3B00},        {"F12", 0x8600},
        {"Shift+F1", 0x5400}, {"Up", 0x4800},      {"Left", 0x4B00},   {"Backspace", 0x0E08}, {"Tab", 0x0F09},
    };
    key_script keys;
    for (int i = 0; i < 15; ++i) keys.press(milliseconds(10 + 10 * i), rows[i].name);
    run_result result = run(
        +[] {
            for (int i = 0; i < 15; ++i) {
                uint16_t key = read_key();
                // The program's results come back through simulated memory: entry i is the word at
                // linear 30000h + 2 * i, low byte first, which the loop after the run puts
                // together again.
                write_word(linear(0x3000, uint16_t(2 * i)), key);
            }
            end_program(0);
        },
        keys);
    for (int i = 0; i < 15; ++i) {
        uint16_t key = uint16_t(result.memory[0x30000 + 2 * i] | result.memory[0x30000 + 2 * i + 1] << 8);
        EXPECT_EQ(key, rows[i].entry) << rows[i].name;
    }
}

uint32_t bytes_filled_at_interrupt;

// Measures how far the fill has come by the unbroken run of 2Ah from the start of the frame
// buffer. The limit of 64000 is tested first, so a finished fill does not lead the reads past its
// end.
INTERRUPT_HANDLER(count_filled_bytes)
{
    while (bytes_filled_at_interrupt < 64000 && read_byte(0xA0000 + bytes_filled_at_interrupt) == 0x2A)
        ++bytes_filled_at_interrupt;
    call_previous_handler(bios_keyboard);
}

TEST(SimulatedPc, InterruptComesBetweenTwoStoresOfAFillAtItsTime)
{
    key_script keys;
    keys.send(milliseconds(10), {0x1E});
    run_checks_in_program(
        +[] {
            set_video_mode(0x13);
            bios_keyboard = get_interrupt_vector(KEYBOARD_VECTOR);
            set_interrupt_vector(KEYBOARD_VECTOR, address_of(count_filled_bytes));
            run_until(milliseconds(5));
            // Read again after the wait, which may overshoot 5 ms by the cost of a call. A start
            // at exactly 5 ms leaves about 5966 clocks to the byte, so some 23,860 bytes should be
            // stored by then.
            clocks start = now();
            far_fill(0xA000, 0, 0x2A, 64000);  // about 13 ms at 4 bytes a clock
            set_interrupt_vector(KEYBOARD_VECTOR, bios_keyboard);
            // The byte falls due 5 ms into the fill: the stores made by then are those of 5 ms.
            double expected = double(milliseconds(10) - start) * 4;
            EXPECT_NEAR(double(bytes_filled_at_interrupt), expected, 200.0);
        },
        keys);
}

TEST(SimulatedPc, NextInterruptGoesWhereTheVectorNowPoints)
{
    run_result result = run(
        +[] {
            handler_address bios_timer = get_interrupt_vector(TIMER_VECTOR);
            set_interrupt_vector(TIMER_VECTOR, make_handler_address(0x1234, 0x5678));
            // Put back before a tick is due, so the following second of ticks must reach the BIOS;
            // an address remembered from the line above would fault early.
            set_interrupt_vector(TIMER_VECTOR, bios_timer);
            run_until(seconds(1));
            // Now the bad address stays, and the next tick has to fault there, long before the
            // second wait is over.
            set_interrupt_vector(TIMER_VECTOR, make_handler_address(0x1234, 0x5678));
            run_until(seconds(2));
        },
        machine_config{});
    EXPECT_EQ(result.how, outcome::fault);
    EXPECT_NE(result.message.find("1234:5678"), std::string::npos) << result.message;
}

}  // namespace

namespace {

// A program that leaves 22h, 23h and 24h pointing into itself and ends through DOS directly.
TEST(SimulatedPc, DosPutsBack22hTo24hFromTheProgramSegmentPrefixAtTheEnd)
{
    static constexpr handler_address INSIDE_THE_PROGRAM = make_handler_address(PROGRAM_SEGMENT, 0x0F00);
    run_result result = run_checks_in_program(+[] {
        for (uint8_t number : {0x22, 0x23, 0x24}) set_interrupt_vector(number, INSIDE_THE_PROGRAM);
        // Ends with the three vectors still changed, so putting them back is left to DOS; the code
        // 3 shows that this call set the exit code.
        dos_terminate(3);
    });
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_EQ(result.exit_code, 3);
    // The vector table lies at linear address 0, four bytes a vector, so 23h is at 8Ch. This is
    // memory after DOS has finished, whereas result.vector() gives the table as it stood before
    // that.
    const uint8_t* after_dos = result.memory.data();
    for (uint8_t number : {0x22, 0x23, 0x24}) {
        SCOPED_TRACE(int(number));
        EXPECT_EQ(result.vector(number), INSIDE_THE_PROGRAM) << "as the program left it";
        // The prefix keeps the three addresses in a row from offset 0Ah: 22h at 0Ah, 23h at 0Eh,
        // 24h at 12h.
        const uint8_t* in_prefix = &result.memory[linear(PROGRAM_SEGMENT, uint16_t(0x0A + 4 * (number - 0x22)))];
        EXPECT_EQ(0, memcmp(in_prefix, &result.initial_vectors[number * 4u], 4)) << "kept in the prefix";
        EXPECT_EQ(0, memcmp(after_dos + number * 4, &result.initial_vectors[number * 4u], 4)) << "put back";
    }
}

}  // namespace

namespace {

// A fill whose last bytes fall where an interrupt is due at once: it stores what it was asked to,
// no more, and ends.
TEST(SimulatedPc, FillOfAFewBytesWithAnInterruptDueStoresExactlyThoseBytes)
{
    run_result result = run_checks_in_program(+[] {
        // None of these is a multiple of 4, the bytes a fill stores in a clock, so each fill ends
        // in a partial step.
        for (uint16_t count : {1, 2, 3, 5, 6, 7}) {
            // Clears what the previous count left, so that a byte stored past the end shows up as
            // AAh. For a count of 5, offsets 0 to 4 must hold AAh and 5 to 7 must hold 0.
            far_fill(0x2000, 0, 0x00, 8);
            state().next_device_event = now();  // something may change at this very instant
            far_fill(0x2000, 0, 0xAA, count);
            for (uint16_t at = 0; at < 8; ++at)
                EXPECT_EQ(far_read_byte(0x2000, at), at < count ? 0xAA : 0x00) << count << " bytes, at " << at;
        }
    });
    EXPECT_EQ(result.how, outcome::ended) << result.describe();
}

}  // namespace
