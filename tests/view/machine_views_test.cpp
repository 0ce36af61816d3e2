// The debugger's views of the machine against a fresh simulated PC that each test changes the way
// a program or the hardware would: what each view decodes, and that every line fits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bios.h"
#include "bios_data_area.h"
#include "keyboard_controller.h"
#include "keys.h"
#include "machine_state.h"
#include "machine_views.h"
#include "pane_text.h"
#include "pic.h"
#include "pit.h"
#include "test_machine.h"

using namespace sim;

namespace {

// Drives a simulated PC into a known state, asks a view function for its lines of text and
// compares them with the exact lines expected. Most tests use the fixture, whose machine is
// started before each test body; they then set vectors, BIOS data, ports or the clock directly and
// call the view afterwards. The views take no machine argument, so the state they decode is shared
// with helpers such as set_vector and state(), and a change must come before the view that is to
// show it. Small helpers pick out one line by its text or check all lines against the column
// limit.
constexpr uint8_t KEYBOARD = 0x09;
// With PROGRAM_SEGMENT, shown as 1000, this gives the address 1000:0200 that the vector tests look
// for.
constexpr uint16_t PROGRAM_HANDLER_OFFSET = 0x0200;

// The fixture starts a machine with a default configuration before each test. A test that needs
// scripted keys, or a fresh machine for each row of a table, calls start again, which replaces the
// state reached so far.
class MachineViews : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }
    void start(const machine_config& config) { machine.start(config); }

    test_machine machine;
};

void set_vector(uint8_t number, uint16_t segment, uint16_t offset)
{
    // A real-mode vector takes four bytes, offset first and segment after it. For vector 09h the
    // offset goes to 0024h and the segment to 0026h.
    write_word(number * 4u, offset);
    write_word(number * 4u + 2, segment);
}

std::string joined(const std::vector<std::string>& lines)
{
    // One text with a newline after each line, used to search across lines and to show the whole
    // view when a check fails.
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The first line that holds `text`, or "".
std::string line_with(const std::vector<std::string>& lines, const std::string& text)
{
    // The first match wins, so the text must be specific enough: "shift flags" followed by two
    // blanks finds the first flag byte's line, not that of "shift flags 2". A missing line gives
    // an empty string, which then fails the comparison without stopping the test.
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return line;
    return "";
}

void expect_lines_fit(const std::vector<std::string>& lines, const char* view)
{
    // The limit is inclusive: a line exactly MACHINE_VIEW_COLUMNS long still fits. The view's name
    // goes into the message because one test checks several views.
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), size_t(MACHINE_VIEW_COLUMNS)) << view << ": " << line;
}

// --- info ivt ---

TEST_F(MachineViews, VectorTableShowsOwnersAndMarksWhatTheProgramChangedWithTheOldAddress)
{
    set_vector(KEYBOARD, PROGRAM_SEGMENT, PROGRAM_HANDLER_OFFSET);
    set_vector(0x60, 0x1234, 0x0010);  // nobody's segment
    // An empty string from the namer means that the address has no name. Only the handler's exact
    // address has one here, so 1234:0010 must appear with its owner, "none", alone.
    address_namer namer = [](uint16_t segment, uint16_t offset) {
        return segment == PROGRAM_SEGMENT && offset == PROGRAM_HANDLER_OFFSET ? std::string("keyboard_entry")
                                                                              : std::string();
    };
    std::vector<std::string> lines = vector_table_view(namer);
    // An assertion rather than an expectation, since the checks below index the lines by vector
    // number and need all 256 to exist.
    ASSERT_EQ(lines.size(), 256u);
    // The first two columns are the change mark: "* " for a vector that differs from what the
    // machine started with, two blanks otherwise.
    EXPECT_EQ(lines[KEYBOARD].substr(0, 2), "* ");
    EXPECT_NE(lines[KEYBOARD].find("09h IRQ1 keyboard"), std::string::npos) << lines[KEYBOARD];
    EXPECT_NE(lines[KEYBOARD].find("1000:0200 program keyboard_entry"), std::string::npos) << lines[KEYBOARD];
    EXPECT_NE(lines[KEYBOARD].find("was F000:E987 BIOS"), std::string::npos) << lines[KEYBOARD];
    EXPECT_NE(lines[0x60].find("1234:0010 none"), std::string::npos) << lines[0x60];
    EXPECT_NE(lines[0x60].find("was F000:FF53 BIOS"), std::string::npos) << lines[0x60];

    // IRQ 0 arrives at vector 08h and was not touched, so the line begins with two blanks and has
    // no old address.
    EXPECT_NE(lines[0x08].find("  08h IRQ0 timer    F000:FEA5 BIOS"), std::string::npos) << lines[0x08];
    EXPECT_NE(lines[0x21].find("DOS services  0070:"), std::string::npos) << lines[0x21];
    EXPECT_NE(lines[0x21].find(" DOS"), std::string::npos) << lines[0x21];
    // The two changed vectors are left out. The others must have neither the mark nor the "was"
    // part, so a view that compared against the wrong starting table would fail here.
    for (int number = 0; number < 256; ++number) {
        if (number == KEYBOARD || number == 0x60) continue;
        EXPECT_EQ(lines[size_t(number)][0], ' ') << "unchanged: " << lines[size_t(number)];
        EXPECT_EQ(lines[size_t(number)].find("was"), std::string::npos) << lines[size_t(number)];
    }
}

TEST_F(MachineViews, VectorTableCutsALongNameAndKeepsTheOldAddress)
{
    set_vector(KEYBOARD, PROGRAM_SEGMENT, PROGRAM_HANDLER_OFFSET);
    // This namer gives the same long name to each address, so the untouched vectors' lines are put
    // to the same test of width as the changed one.
    std::vector<std::string> lines = vector_table_view([](uint16_t, uint16_t) {
        return std::string("a_handler_with_a_name_far_too_long_for_one_line+1Ah");
    });
    expect_lines_fit(lines, "ivt");
    // The "~" shows where the name was cut. The cut has to take the old address into account: if
    // the finished line were cut at its end, the "was" part would be lost.
    EXPECT_NE(lines[KEYBOARD].find("~  was F000:E987 BIOS"), std::string::npos) << lines[KEYBOARD];
    EXPECT_EQ(vector_table_view(nullptr).size(), 256u) << "no namer: no names";
}

// --- info bda ---

TEST_F(MachineViews, BiosDataAreaDecodesTheEntriesWaitingFromHeadToTailAcrossTheBufferEnd)
{
    // Two entries: the last word of the buffer and, wrapped round, the first.
    set_bda_word(KEYBOARD_BUFFER_END - 2, 0x1E61);
    // The entry is 48E0h: the high byte is the scan code, and the low byte is E0h in place of a
    // character. The view must therefore name the key and show no quoted character.
    set_bda_word(BDA_KEYBOARD_BUFFER, 0x4800 | PREFIX_E0);  // the grey Up key
    // With the head at 003Ch and the tail at 0020h the tail is the lower one, so the distance must
    // be taken round the 32-byte buffer: 0020h - 003Ch + 20h = 4 bytes, two entries of a word
    // each.
    set_bda_word(BDA_KEYBOARD_HEAD, KEYBOARD_BUFFER_END - 2);
    set_bda_word(BDA_KEYBOARD_TAIL, BDA_KEYBOARD_BUFFER + 2);
    std::vector<std::string> lines = bios_data_area_view();
    EXPECT_EQ(lines[0], "keyboard buffer 001Eh-003Eh: head 003Ch tail 0020h, 2 entries waiting");
    // Scan code 1Eh in the high byte names the key A, while the low byte 61h is the character 'a'.
    // The entry at the head is listed first, although its address is the higher.
    EXPECT_EQ(lines[1], "  003Ch: 1E61  scan 1Eh  char 61h 'a'  A");
    EXPECT_EQ(lines[2], "  001Eh: 48E0  scan 48h  char E0h      Up");
    EXPECT_EQ(line_with(lines, "shift flags  "), "shift flags      0040:0017 00h: none set");
}

TEST_F(MachineViews, BiosDataAreaNamesEverySetFlagBit)
{
    // One flag byte at its offset in the BIOS data area, the value put there, and the whole line
    // that the view must give for it.
    struct flags_case {
        uint16_t offset;
        uint8_t value;
        const char* says;
    };
    // The values combine by bits: in the first row NumLock 20h and left Shift 02h give 22h, and
    // the names come out from the lowest bit up. The row with 04h has a bit without a name, which
    // is shown by its number so that it does not vanish.
    const flags_case cases[] = {
        {BDA_SHIFT_FLAGS, NUM_LOCK_ON | LEFT_SHIFT_DOWN,
         "shift flags      0040:0017 22h: LeftShift down, NumLock on"},
        {BDA_SHIFT_FLAGS_2, HOLD_STATE | LEFT_CTRL_DOWN,
         "shift flags 2    0040:0018 09h: LeftCtrl down, paused (hold)"},
        {BDA_SHIFT_FLAGS_2, 0x04, "shift flags 2    0040:0018 04h: bit 2"},
        {BDA_KEYBOARD_FLAGS_3, ENHANCED_KEYBOARD | LAST_WAS_E0,
         "keyboard flags 3 0040:0096 12h: E0 seen, enhanced keyboard"},
    };
    for (const flags_case& c : cases) {
        // A new machine for each row keeps the flags set by the row before out of this one.
        start({});
        set_bda_byte(c.offset, c.value);
        // The line is found by its address, which differs for each flag byte, so the label before
        // it is checked as well.
        EXPECT_EQ(line_with(bios_data_area_view(), format("0040:%04X", c.offset)), c.says);
    }
    // All eight of the first byte: the names go on over a second line.
    set_bda_byte(BDA_SHIFT_FLAGS, 0xFF);
    // Joined to one text because the names may stand on either of the two lines; the check does
    // not fix where the break comes.
    std::vector<std::string> lines = bios_data_area_view();
    std::string text = joined(lines);
    for (const char* name : {"RightShift down", "LeftShift down", "Ctrl down", "Alt down", "ScrollLock on",
                             "NumLock on", "CapsLock on", "Insert on"})
        EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;
    expect_lines_fit(lines, "bda");
}

TEST_F(MachineViews, BiosDataAreaTickCountAsTimeOfDayWithTheFlagsAndTheScreen)
{
    // A raw tick count and the line expected for it, which gives the count in hexadecimal, in
    // decimal and as a time of day.
    struct tick_case {
        uint32_t ticks;
        const char* says;
    };
    // A day has 1573040 ticks, so one tick is about 0.0549 s. The last tick of the day is 86400 -
    // 0.0549 = 86399.945 s, and the expected .94 means that the hundredths are cut, not rounded.
    // Half the day's ticks must come out as exactly noon.
    const tick_case cases[] = {
        {0, "tick count       0040:006C 00000000h = 0 = 00:00:00.00"},
        {1, "tick count       0040:006C 00000001h = 1 = 00:00:00.05"},
        {TICKS_PER_DAY / 2, "tick count       0040:006C 000C0058h = 786520 = 12:00:00.00"},
        {TICKS_PER_DAY - 1, "tick count       0040:006C 001800AFh = 1573039 = 23:59:59.94"},
    };
    for (const tick_case& c : cases) {
        set_bda_dword(BDA_TICK_COUNT, c.ticks);
        EXPECT_EQ(line_with(bios_data_area_view(), "tick count"), c.says);
    }
    set_bda_byte(BDA_MIDNIGHT, 1);
    set_bda_byte(BDA_BREAK_FLAG, BREAK_FLAG);
    // Row 24 and column 79 are the last cell of the 80x25 screen, as both are counted from 0.
    video_set_cursor(24, 79);
    std::vector<std::string> lines = bios_data_area_view();
    EXPECT_EQ(line_with(lines, "midnight"), "midnight flag    0040:0070 01h: the count has passed midnight");
    EXPECT_EQ(line_with(lines, "break flag"), "break flag       0040:0071 80h: Ctrl+Break pressed");
    EXPECT_EQ(line_with(lines, "video mode"), "video mode       0040:0049 03h: 80x25 text, 16 colours");
    EXPECT_EQ(line_with(lines, "columns"), "screen columns   0040:004A 80");
    EXPECT_EQ(line_with(lines, "cursor"), "cursor, page 0   0040:0050 row 24 column 79");
}

// --- info pic ---

TEST_F(MachineViews, PicShowsEachLineWithItsVectorDeviceAndBits)
{
    // Raising a line sets its request bit, and acknowledging it moves it to in service. Without an
    // EOI, IRQ 0 stays in service while IRQ 1 remains a request, which gives IRR 02h and ISR 01h.
    pic_raise(0);
    pic_acknowledge(0);  // IRQ 0 in service
    pic_raise(1);        // IRQ 1 waits behind it
    std::vector<std::string> lines = pic_view();
    EXPECT_NE(lines[0].find("no slave"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "IRQ  vector  on a PC   IMR IRR ISR");
    // The clock has not moved since the machine started, so the time of service is zero.
    EXPECT_EQ(lines[2], "  0  08h     timer      0   0   1  in service since 0.000000 s");
    EXPECT_EQ(lines[3], "  1  09h     keyboard   0   1   0");
    EXPECT_EQ(lines[9], "  7  0Fh     LPT1       1   0   0");
    EXPECT_EQ(line_with(lines, "IMR F8h"),
              "IMR F8h (1: masked)  IRR 02h (1: requested)  ISR 01h (1: in service)");
    EXPECT_NE(line_with(lines, "vector base 08h"), "");
    EXPECT_EQ(line_with(lines, "last EOI"), "last EOI: none yet");
}

TEST_F(MachineViews, PicLastEoiSaysWhatItEndedOrThatNothingWasInService)
{
    pic_raise(1);
    pic_acknowledge(1);
    // The clock is set before the EOI is written, so that the view's time must be that of the EOI
    // and not of the acknowledgement at zero.
    state().now = seconds(2);
    pic_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
    EXPECT_EQ(line_with(pic_view(), "last EOI"), "last EOI: non-specific (20h) at 2.000000 s, ended IRQ 1");
    EXPECT_EQ(state().pic.in_service, 0) << "the EOI still ends the interrupt";

    // Two in service: the EOI ends the higher priority, IRQ 0.
    pic_raise(1);
    // IRQ 1 is acknowledged first and IRQ 0 after it, so that the newer one is also the one of
    // higher priority, as when a tick interrupts a keyboard handler.
    pic_acknowledge(1);
    pic_raise(0);
    pic_acknowledge(0);
    pic_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
    EXPECT_NE(line_with(pic_view(), "last EOI").find("ended IRQ 0"), std::string::npos);
    // This EOI ends IRQ 1, which was still in service, and the next one finds nothing to end.
    pic_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
    pic_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
    std::vector<std::string> lines = pic_view();
    EXPECT_NE(line_with(lines, "last EOI").find("with nothing in service"), std::string::npos);
    // The EOI that ended nothing counts too: one at two seconds and three after it make 4.
    EXPECT_EQ(line_with(lines, "EOIs since"), "EOIs since start: 4");
}

// --- info pit ---

void program_channel0(uint8_t command, uint16_t count)
{
    // The command comes first and selects a count of two bytes, low then high. A count of 11931 is
    // 2E9Bh, so 9Bh is written before 2Eh; the other order would load a different count.
    io_write(PIT_COMMAND_PORT, command);
    io_write(PIT_CHANNEL0_PORT, uint8_t(count));
    io_write(PIT_CHANNEL0_PORT, uint8_t(count >> 8));
}

TEST_F(MachineViews, PitCounterAndOutputFollowTheClockAsTheModeCountsDown)
{
    constexpr uint8_t MODE_2 = 0x34, MODE_3 = 0x36;
    // One reading of channel 0: the command and count that program it, how far the clock is into
    // the count, and the mode and counter lines expected then.
    struct counter_case {
        const char* what;
        uint8_t command;
        uint16_t count;
        // Clocks after the first tick. It may be more than one period: 3250 with a count of 1000
        // is three periods and 250 clocks, so the counter reads 750.
        clocks into_period;
        const char *mode, *counter;
    };
    // Mode 2 counts down by one and its output is low only at count 1, so 999 clocks in gives 1
    // and low. Mode 3 counts down by two and runs through the count twice in a period: 250 clocks
    // in gives 1000 - 500 = 500 and high, 500 clocks in starts the low half at 1000 again, and 999
    // clocks in gives 1000 - 2 * 499 = 2.
    const counter_case cases[] = {
        {"rate generator, start", MODE_2, 1000, 0, "mode 2: rate generator",
         "counter now 1000 (03E8h), output high"},
        {"rate generator, halfway", MODE_2, 1000, 500, "mode 2: rate generator",
         "counter now 500 (01F4h), output high"},
        {"rate generator, last clock", MODE_2, 1000, 999, "mode 2: rate generator",
         "counter now 1 (0001h), output low"},
        {"rate generator, periods later", MODE_2, 1000, 3 * 1000 + 250, "mode 2: rate generator",
         "counter now 750 (02EEh), output high"},
        {"square wave, a quarter", MODE_3, 1000, 250, "mode 3: square wave generator",
         "counter now 500 (01F4h), output high"},
        {"square wave, halfway", MODE_3, 1000, 500, "mode 3: square wave generator",
         "counter now 1000 (03E8h), output low"},
        {"square wave, last clock", MODE_3, 1000, 999, "mode 3: square wave generator",
         "counter now 2 (0002h), output low"},
        {"count 0, halfway", MODE_2, 0, 32768, "mode 2: rate generator",
         "counter now 32768 (8000h), output high"},
        {"count 0, start", MODE_2, 0, 0, "mode 2: rate generator", "counter now 0 (65536), output high"},
    };
    for (const counter_case& c : cases) {
        SCOPED_TRACE(c.what);
        start({});
        program_channel0(c.command, c.count);
        // A count of 0 stands for 65536, the longest period. Halfway, at 32768 clocks, the counter
        // therefore reads 32768.
        clocks period = c.count ? c.count : COUNT_ZERO_PERIOD;
        state().now += period + c.into_period;  // a whole count from the load to the first tick
        std::vector<std::string> lines = pit_view();
        EXPECT_EQ(lines[1], c.mode);
        EXPECT_EQ(line_with(lines, "counter now"), c.counter) << joined(lines);
    }
}

TEST_F(MachineViews, PitReloadCountRateTicksAndAStoppedCounter)
{
    // Read before the test programs anything: the count 0 gives the familiar rate of about 18.2
    // ticks a second.
    std::vector<std::string> lines = pit_view();
    EXPECT_EQ(lines[1], "mode 3: square wave generator") << "as the BIOS leaves it";
    EXPECT_EQ(line_with(lines, "reload"), "reload count 0 (65536), 18.206 Hz");

    program_channel0(0x34, 11931);
    // The clock is moved on and the update made for the same moment in one statement. Five periods
    // of 11931 clocks have passed since the load, so five ticks are due.
    pit_update(state().now = 5 * 11931);
    lines = pit_view();
    EXPECT_EQ(line_with(lines, "reload"), "reload count 11931 (2E9Bh), 100.007 Hz");
    EXPECT_EQ(line_with(lines, "ticks"), "ticks since start: 5");

    // The same command with no count after it. The old count must not be shown as running, and the
    // view says which of the two bytes is missing.
    io_write(PIT_COMMAND_PORT, 0x34);
    lines = pit_view();
    EXPECT_EQ(line_with(lines, "counter"), "counter stopped by a command: the count's low byte is awaited");
    // With the low byte written the counter still stands, now for want of the high byte.
    io_write(PIT_CHANNEL0_PORT, 0x9B);
    EXPECT_NE(line_with(pit_view(), "counter").find("high byte is awaited"), std::string::npos);
}

// --- info kbc ---

TEST_F(MachineViews, KeyboardControllerShowsStatusBitsTheByteAtPort60hAndWhatIsStillToCome)
{
    machine_config config;
    // The A gives two bytes, 1Eh and 9Eh. The grey Up gives four, since its make and break codes
    // each follow an E0h prefix. That makes the 6 bytes to come.
    config.keyboard = key_script().press(seconds(1), "A").press(seconds(2), "Up").bytes;
    start(config);
    std::vector<std::string> lines = keyboard_controller_view();
    EXPECT_EQ(lines[0], "status, port 64h: 00h (simulated: bit 0 alone is modelled, the rest read 0)");
    EXPECT_EQ(line_with(lines, "output buffer, port"),
              "output buffer, port 60h: 00h, no byte has arrived yet");
    EXPECT_EQ(line_with(lines, "still to come"), "still to come from the keyboard: 6 bytes");
    EXPECT_EQ(line_with(lines, "at 1.000000 s  1E"), "  at 1.000000 s  1Eh make, A pressed");
    // Each byte after the first waits for the one before it to be read: its earliest time.
    EXPECT_EQ(line_with(lines, "s  48"), "  from 2.001089 s  48h make, Up pressed");

    // The update brings the A's make code to the output buffer, since its scripted time is now.
    // Setting the clock alone would leave that to a later access.
    keyboard_update(state().now = seconds(1));
    lines = keyboard_controller_view();
    // Only the first 22 characters are compared, up to the blank after the value, because the text
    // behind it was checked above.
    EXPECT_EQ(lines[0].substr(0, 22), "status, port 64h: 01h ");
    EXPECT_EQ(lines[1], "  bit 0 output buffer full       1");
    EXPECT_EQ(lines[2], "  bit 1 input buffer full        0  not modelled");
    EXPECT_EQ(lines[5], "  bit 4 keyboard not inhibited   0  not modelled");
    // A's release, scripted at once after A, cannot come before A is read and a byte's time has
    // passed: never before now.
    EXPECT_EQ(line_with(lines, "9Eh"), "  from 1.001089 s  9Eh break, A released");
    EXPECT_EQ(line_with(lines, "output buffer, port"),
              "output buffer, port 60h: 1Eh make, A pressed, not read yet");
    EXPECT_EQ(line_with(lines, "still to come"), "still to come from the keyboard: 5 bytes");

    // Reading the port marks the byte as read but does not wipe it: the view goes on showing 1Eh.
    io_read(KEYBOARD_DATA_PORT);
    lines = keyboard_controller_view();
    EXPECT_EQ(line_with(lines, "output buffer, port"), "output buffer, port 60h: 1Eh make, A pressed, read");
    EXPECT_EQ(line_with(lines, "last read"), "  last read at 1.000000 s");
}

TEST_F(MachineViews, KeyboardControllerListsTheFirstFewBytesAndCountsTheRest)
{
    machine_config config;
    // The three presses give 6, 6 and 2 bytes, 14 in all. The view lists eight of them, so its
    // last line counts the 6 left over.
    config.keyboard = key_script()
                          .press(seconds(1), "Pause")  // E1 1D 45 E1 9D C5
                          .press(seconds(2), "Ctrl+Break")
                          .press(seconds(3), "B")
                          .bytes;
    start(config);
    std::vector<std::string> lines = keyboard_controller_view();
    EXPECT_EQ(line_with(lines, "still to come"), "still to come from the keyboard: 14 bytes");
    EXPECT_EQ(lines.back(), "  and 6 more");
    // The eight listed lines stand just before the closing "and 6 more", so the range starts nine
    // from the end and leaves out the last.
    std::vector<std::string> listed(lines.end() - 9, lines.end() - 1);
    EXPECT_EQ(listed[0], "  at 1.000000 s  E1h prefix");
    // The bytes of Pause are all due at once but come one byte's time apart, about 1.0895 ms. The
    // third is therefore shown from 1.002179 s and the sixth from 1.005447 s.
    EXPECT_EQ(listed[1], "  from 1.001089 s  1Dh Pause key's sequence");
    EXPECT_EQ(listed[2], "  from 1.002179 s  45h Pause key's sequence");
    EXPECT_EQ(listed[5], "  from 1.005447 s  C5h Pause key's sequence");
    // By two seconds the Pause bytes can all have gone, so the next byte is held back only by its
    // own scripted time.
    EXPECT_EQ(listed[6], "  from 2.000000 s  1Dh make, Ctrl pressed");
    expect_lines_fit(lines, "kbc");
}

// --- info registers ---

TEST(RegisterViews, FlagsDecodeByNameAndTheSummaryKeepsToTwoLines)
{
    processor_registers r = {};
    r.eax = 0x00001234;
    r.esp = 0x0000FFFE;
    r.cs = r.ds = r.es = r.ss = PROGRAM_SEGMENT;
    r.ip = 0x0105;
    // The value 0246h has the bits 200h for IF, 40h for ZF and 04h for PF. The remaining bit, 02h,
    // is a reserved one and gets no name in either view.
    r.eflags = 0x0246;
    std::vector<std::string> lines = register_view(r);
    EXPECT_EQ(line_with(lines, "EFLAGS"), "EFLAGS 00000246  set: PF ZF IF  clear: CF AF SF TF DF OF");
    EXPECT_EQ(line_with(lines, "EAX"), "EAX 00001234  EBX 00000000  ECX 00000000  EDX 00000000");
    EXPECT_NE(line_with(lines, "CS 1000").find("IP 0105"), std::string::npos) << joined(lines);
    // The summary writes one letter for each set flag from the highest bit down, hence IZP,
    // whereas the full view lists the names from the lowest bit up.
    EXPECT_EQ(register_summary(r),
              (std::vector<std::string>{
                  "EAX=00001234 EBX=00000000 ECX=00000000 EDX=00000000 ESI=00000000 EDI=00000000",
                  "1000:0105 DS=1000 ES=1000 SS=1000 ESP=0000FFFE EBP=00000000 FL=0246 IZP"}));

    // Every register at its widest and every flag set still fits.
    processor_registers full;
    // All bytes FFh make each register as wide as it can print. The flags are then set on their
    // own, since 0FD5h is the nine named flags and none of the reserved bits among them.
    memset(&full, 0xFF, sizeof full);
    full.eflags = 0x0FD5;
    EXPECT_EQ(line_with(register_view(full), "EFLAGS"),
              "EFLAGS 00000FD5  set: CF PF AF ZF SF TF IF DF OF  clear: none");
    // The address, the segments, ESP and EBP before this fill exactly 60 characters, whatever
    // their values, as each is printed at a fixed width.
    EXPECT_EQ(register_summary(full)[1].substr(60), "FL=0FD5 ODITSZAPC");
    expect_lines_fit(register_view(full), "registers");
    expect_lines_fit(register_summary(full), "summary");
}

// --- x ---

TEST_F(MachineViews, MemoryBytesWithTheirCharactersAndNamesWhereTheyStart)
{
    // Sixteen bytes for the first row and four for the second. The literal is split because a
    // hexadecimal escape takes in all hex digits that follow, so "ABCD" directly after \x7F would
    // become part of it.
    const char text[] = "Hello, world!\x01\xFF\x7F"
                        "ABCD";
    // The condition stops one short of the size and so leaves out the literal's closing zero; 20
    // bytes are written.
    for (size_t i = 0; i + 1 < sizeof text; ++i)
        write_byte(linear(PROGRAM_SEGMENT, uint16_t(0x200 + i)), uint8_t(text[i]));
    address_namer namer = [](uint16_t, uint16_t offset) {
        if (offset == 0x200) return std::string("greeting");
        if (offset == 0x210) return std::string("greeting+10h");  // inside: no line of its own
        return std::string();
    };
    std::vector<std::string> lines = memory_view(PROGRAM_SEGMENT, 0x200, 20, memory_unit::bytes, namer);
    ASSERT_EQ(lines.size(), 3u) << joined(lines);
    EXPECT_EQ(lines[0], "<greeting>:");
    // The bytes 01h, FFh and 7Fh are not printable and appear as dots, while the '!' before them
    // is kept.
    EXPECT_EQ(lines[1], "1000:0200  48 65 6C 6C 6F 2C 20 77  6F 72 6C 64 21 01 FF 7F  Hello, world!...");
    EXPECT_EQ(lines[2].substr(0, 22), "1000:0210  41 42 43 44");
    // The short row must be padded where its twelve missing bytes would stand, or its characters
    // would move to the left.
    EXPECT_EQ(lines[2].find("ABCD"), lines[1].find("Hello")) << "the characters' column stays in place";

    // A first line inside something is named too; a name starting on a later line gets a line.
    lines = memory_view(PROGRAM_SEGMENT, 0x1F0, 32, memory_unit::bytes, [](uint16_t, uint16_t offset) {
        return offset == 0x1F0 ? std::string("buffer+30h") : offset == 0x200 ? std::string("greeting") : "";
    });
    ASSERT_EQ(lines.size(), 4u) << joined(lines);
    EXPECT_EQ(lines[0], "<buffer+30h>:");
    EXPECT_EQ(lines[2], "<greeting>:");
    // A count of zero gives no lines at all, not even the name that this address has.
    EXPECT_EQ(memory_view(PROGRAM_SEGMENT, 0x200, 0, memory_unit::bytes, namer).size(), 0u);
}

TEST_F(MachineViews, MemoryWordsAndBytesWrapAtTheEndOfTheSegment)
{
    constexpr uint16_t SEGMENT = 0x5000;  // clear memory
    write_byte(linear(SEGMENT, 0xFFFE), 0x11);
    write_byte(linear(SEGMENT, 0xFFFF), 0x22);
    write_byte(linear(SEGMENT, 0x0000), 0x33);
    // Linear address 60000h, the byte just after the segment. A view that added the offset without
    // wrapping would show EE in third place instead of 33.
    write_byte(linear(SEGMENT + 0x1000, 0x0000), 0xEE);  // where an unwrapped offset would go
    std::vector<std::string> bytes = memory_view(SEGMENT, 0xFFFE, 20, memory_unit::bytes, nullptr);
    ASSERT_EQ(bytes.size(), 2u);
    EXPECT_EQ(bytes[0].substr(0, 22), "5000:FFFE  11 22 33 00");
    // The second row starts 16 bytes after FFFEh, and the sum 1000Eh is cut to 000Eh.
    EXPECT_EQ(bytes[1].substr(0, 10), "5000:000E ");

    // Nine words make a row of eight and a row of one. The first word has its low byte 22h at
    // FFFFh and its high byte 33h at 0000h, so it reads 3322.
    std::vector<std::string> words = memory_view(SEGMENT, 0xFFFF, 9, memory_unit::words, nullptr);
    ASSERT_EQ(words.size(), 2u) << joined(words);
    EXPECT_EQ(words[0].substr(0, 20), "5000:FFFF  3322 0000")
        << "the word at FFFFh takes its high byte from 0000h";
    EXPECT_EQ(words[1], "5000:000F  0000");
    EXPECT_EQ(words[0].find('.'), std::string::npos) << "words have no character column";
}

TEST_F(MachineViews, EveryViewKeepsItsLinesWithinTheColumns)
{
    // All sixteen places are filled, though the view can show fifteen: with head and tail equal
    // the buffer counts as empty, so one place stays unused.
    for (uint16_t at = BDA_KEYBOARD_BUFFER; at < KEYBOARD_BUFFER_END; at += 2) set_bda_word(at, 0x1C0D);
    set_bda_word(BDA_KEYBOARD_TAIL, KEYBOARD_BUFFER_END - 2);  // fifteen entries: the buffer full
    for (uint16_t offset : {BDA_SHIFT_FLAGS, BDA_SHIFT_FLAGS_2, BDA_KEYBOARD_FLAGS_3})
        set_bda_byte(offset, 0xFF);
    // The largest count gives the most digits in both number bases, and lies far beyond one day's
    // ticks.
    set_bda_dword(BDA_TICK_COUNT, 0xFFFFFFFF);
    state().pic.in_service = 0xFF;
    state().now = seconds(100000);
    // One below the largest 32-bit value, so the EOI written next brings the count to its
    // ten-digit maximum and also gives the last EOI line a long time to print.
    state().pic.eoi_count = 0xFFFFFFFE;
    pic_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
    address_namer long_names = [](uint16_t, uint16_t) { return std::string(100, 'n'); };
    set_vector(KEYBOARD, PROGRAM_SEGMENT, PROGRAM_HANDLER_OFFSET);
    expect_lines_fit(vector_table_view(long_names), "ivt");
    expect_lines_fit(bios_data_area_view(), "bda");
    EXPECT_NE(joined(bios_data_area_view()).find("15 entries waiting"), std::string::npos);
    expect_lines_fit(pic_view(), "pic");
    expect_lines_fit(pit_view(), "pit");
    expect_lines_fit(keyboard_controller_view(), "kbc");
    // The range starts 16 bytes before the end of the segment and runs over it, and the namer
    // gives a 100-character name at each address, so the name lines have to be cut too.
    expect_lines_fit(memory_view(0xFFFF, 0xFFF0, 64, memory_unit::bytes, long_names), "x bytes");
    expect_lines_fit(memory_view(0xFFFF, 0xFFF0, 64, memory_unit::words, long_names), "x words");
}

}  // namespace
