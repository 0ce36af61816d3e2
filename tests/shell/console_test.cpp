/*
 * Runs small test bodies as programs on a simulated machine and checks what the console routines
 * do to the screen, the cursor, the keyboard and the exit code. A body starts with console_start,
 * which sets up the text attribute the later calls write with. Expectations inside the body look
 * at the program's live variables, such as text_attribute, pending_character and break_requested.
 * Those after the run look at the run_result it leaves, which is how a test can check a program
 * that a pending break has ended.
 */
#include <gtest/gtest.h>

#include "console.h"
#include "machine.h"
#include "program_test.h"
#include "runtime.h"
#include "vector_numbers.h"

using namespace sim;

namespace {

using vector_numbers::USER_TICK_VECTOR;

TEST(Console, ColourRuleKeepsBackgroundAndTurnsHighColoursIntoBlinking)
{
    // The plus sign turns the lambda into a plain function pointer, so it can capture nothing; the
    // table therefore has to live inside the body.
    run_checks_in_program(+[] {
        console_start();
        struct row {
            uint8_t before, colour, after;
        };
        // The background bits (70h) of the old attribute stay, the low four bits come from the
        // colour, and a colour above 15 adds 80h. For 17h and 16 that is 10h + 0 + 80h = 90h; for
        // 9Eh and 3 it is 10h + 3 = 13h.
        const row rows[] = {
            {0x07, 15, 0x0F},                    // bright white on black
            {0x07, 16, 0x80},                    // 16: black, blinking
            {0x17, 16, 0x90},                    // the blue background stays
            {0x17, 15, 0x1F},  {0x9E, 3, 0x13},  // the old blink bit goes, the background stays
            {0x07, 31, 0x8F},                    // (31 AND 0Fh) OR 80h
            {0x07, 255, 0x8F}, {0x4F, 0, 0x40},
        };
        for (const row& r : rows) {
            text_attribute = r.before;
            console_set_text_colour(r.colour);
            EXPECT_EQ(text_attribute, r.after)
                << "colour " << int(r.colour) << " on attribute " << int(r.before);
        }
    });
}

TEST(Console, StartTakesTheAttributeAtTheCursorWithoutBlinkAndLeavesGraphicsModes)
{
    machine_config config;
    // 9Eh is the blink bit 80h, background 1 and foreground Eh; without the blink bit it is the
    // 1Eh expected below.
    config.initial_attribute = 0x9E;
    config.initial_cursor_row = 5;
    config.initial_cursor_column = 10;
    run_result result = run_checks_in_program(
        +[] {
            console_start();
            EXPECT_EQ(text_attribute, 0x1E);
            console_write("X");
        },
        config);
    EXPECT_EQ(result.character(5, 10), 'X');
    EXPECT_EQ(result.attribute(5, 10), 0x1E);
    EXPECT_EQ(result.cursor_row(), 5);
    EXPECT_EQ(result.cursor_column(), 11);

    // The rest of the configuration stays, attribute 9Eh included, so the 07h expected below shows
    // that nothing of it survives the change from graphics to text mode.
    config.initial_video_mode = 0x13;
    result = run_checks_in_program(
        +[] {
            console_start();
            EXPECT_EQ(get_video_mode(), 0x03);
            EXPECT_EQ(text_attribute, 0x07);
        },
        config);
}

TEST(Console, LastColumnMovesToTheNextRowAndTheBottomRowScrolls)
{
    run_result result = run_checks_in_program(+[] {
        console_start();
        console_clear();
        set_cursor_position(0, 0);
        console_write("first row");
        console_write_line();
        // 23 lines fill rows 1 to 23, below "first row" on row 0.
        for (int row = 1; row < 24; ++row) console_write_line("filler");
        // Cursor at the start of the bottom row now: 80 characters fill it and scroll at once.
        console_set_text_colour(0x0E);
        console_write("..............................................................................AB");
        // Changed between the two scrolls, so that "C" and the row scrolled in after it can be
        // told from the text in 0Eh.
        text_attribute = 0x4A;
        console_write_line("C");
    });
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    // Two scrolls: the one at the last column of the bottom row, and the line end after "C".
    EXPECT_EQ(trimmed_row(result, 0), "filler");
    // "B" was written on row 24 and lifted by both scrolls, to 22; "C" came after the first scroll
    // and was lifted once, to 23.
    EXPECT_EQ(result.character(22, 79), 'B');
    EXPECT_EQ(result.character(23, 0), 'C');
    EXPECT_EQ(result.attribute(23, 0), 0x4A);
    // The row scrolled in below "C" is blank in the attribute in force at the time.
    EXPECT_EQ(trimmed_row(result, 24), "");
    EXPECT_EQ(result.attribute(24, 0), 0x4A);
    EXPECT_EQ(result.attribute(24, 79), 0x4A);
    EXPECT_EQ(result.cursor_row(), 24);
    EXPECT_EQ(result.cursor_column(), 0);
}

TEST(Console, TwoCharacterKeyLeavesItsScanCodePending)
{
    key_script keys;
    keys.press(milliseconds(100), "F1").press(milliseconds(200), "Up");
    run_checks_in_program(
        +[] {
            console_start();
            // A zero announces a two-character key; its scan code waits in pending_character and
            // the next read returns it.
            EXPECT_EQ(console_read_key(), 0);
            EXPECT_EQ(pending_character, 0x3B);
            EXPECT_TRUE(console_key_waiting());
            EXPECT_TRUE(console_key_waiting()) << "the test takes nothing away";
            EXPECT_EQ(console_read_key(), 0x3B);
            EXPECT_EQ(console_read_key(), 0)
                << "the enhanced keyboard's Up arrow, as the 83-key one gives it";
            EXPECT_EQ(console_read_key(), 0x48);
            EXPECT_FALSE(console_key_waiting());
        },
        keys);
}

TEST(Console, ShiftCtrlAltAndLocksAloneGiveNoKey)
{
    key_script keys;
    for (const char* name :
         {"Shift", "RightShift", "Ctrl", "RightCtrl", "Alt", "CapsLock", "NumLock", "ScrollLock"})
        keys.press(milliseconds(100), name);
    // The only press that gives a character, so a read that returned before two seconds would have
    // taken one of the keys above.
    keys.press(seconds(2), "A");
    run_checks_in_program(
        +[] {
            console_start();
            EXPECT_EQ(console_read_key(), 'A') << "CapsLock is on now";
            EXPECT_GE(now(), seconds(2));
        },
        keys);
}

TEST(Console, CtrlBreakSeenOnlyByTheKeyTestIsReportedAtTheCloseOfOutput)
{
    key_script keys;
    keys.press(milliseconds(500), "Ctrl+Break");
    run_result result = run_checks_in_program(
        +[] {
            console_start();
            console_set_text_colour(15);
            // Only tests for a key and never reads one, so the request is still pending when
            // end_program closes the output; there it prints ^C and turns exit code 0 into 255.
            while (!console_key_waiting()) {}
            EXPECT_EQ(break_requested, 1);
            end_program(0);
        },
        keys);
    EXPECT_EQ(result.how, outcome::ended);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(trimmed_row(result, 0), "^C");
    EXPECT_EQ(result.attribute(0, 0), 0x0F);
    EXPECT_EQ(result.cursor_row(), 1);
    EXPECT_EQ(result.cursor_column(), 0);
    EXPECT_TRUE(result.keyboard_buffer().empty()) << "the break check discards the 0000h entry";
}

// The user timer hook runs inside the BIOS's timer interrupt, with interrupts disabled.
INTERRUPT_HANDLER(write_from_interrupt) { console_write_line("tick"); }

TEST(Console, WriteInsideAnInterruptHandlerLeavesTheBreakRequestForTheMainFlow)
{
    run_result result = run_checks_in_program(+[] {
        console_start();
        handler_address bios_hook = get_interrupt_vector(USER_TICK_VECTOR);
        set_interrupt_vector(USER_TICK_VECTOR, address_of(write_from_interrupt));
        // Set by hand, so each write from the hook meets a pending break that it must not act on.
        break_requested = 1;
        clocks start = now();
        while (now() < start + milliseconds(200)) console_key_waiting();
        EXPECT_EQ(break_requested, 1);
        // The hook comes out before the main write, or a further tick could print between "main"
        // and the end.
        set_interrupt_vector(USER_TICK_VECTOR, bios_hook);
        console_write("main");
        ADD_FAILURE() << "the main flow's write must end the program";
    });
    EXPECT_EQ(result.exit_code, 255) << result.describe();
    int hook_calls = 0;
    // Counts every call of the vector, whichever handler it points to, so the row checks below
    // need all ticks to fall while the hook is in.
    for (const machine_event& event : result.events_of(event_kind::interrupt))
        hook_calls += event.number == USER_TICK_VECTOR;
    ASSERT_GE(hook_calls, 2) << "ticks of 55 ms in 200 ms";
    for (int row = 0; row < hook_calls; ++row) EXPECT_EQ(trimmed_row(result, row), "tick") << "row " << row;
    EXPECT_EQ(trimmed_row(result, hook_calls), "main^C");
}

}  // namespace
