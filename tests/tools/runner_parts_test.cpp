// The runner's tables and decoders: the VGA's default colours, the terminal's keys as scan codes,
// the key scripts of headless runs, the clock's pacing, the layouts and the status line.
#include <gtest/gtest.h>

#include "clock_control.h"
#include "key_script.h"
#include "screen_layout.h"
#include "status_line.h"
#include "terminal_input.h"
#include "vga_palette.h"

namespace {

// Checks the runner's pieces one by one with fixed input, against tables or worked figures,
// without running a simulated program. Terminal text goes through decode_terminal_input, whose
// input_decoder carries unfinished input from one call to the next, and the hex overloads turn the
// resulting scan bytes into text to compare. The clock tests pass host and virtual times as plain
// numbers, so pacing is checked without waiting. The layout tests compare the first layout
// offered, then check the geometry of each one that fits.
std::string hex(const std::vector<uint8_t>& bytes);

// Joins the scan bytes of all decoded keys into one list, so the boundaries between keys do not
// show in the text. It calls the vector overload, which is why that one is declared ahead of it.
std::string hex(const decoded_input& input)
{
    std::vector<uint8_t> bytes;
    for (const decoded_key& key : input.keys) bytes.insert(bytes.end(), key.scan_bytes.begin(), key.scan_bytes.end());
    return hex(bytes);
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Room for a space, two digits and the terminating zero.
    char byte[4];
    for (uint8_t b : bytes) {
        snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", b);
        text += byte;
    }
    return text;
}

TEST(VgaPalette, DefaultTableHasTextColoursGreysNineHueWheelsAndBlackAtTheEnd)
{
    struct entry {
        int index;
        rgb_colour dac;
    };
    // The rows from 32 on sample nine wheels of 24 entries: 32 + 9 * 24 = 248, where the black
    // tail begins. The first wheel is sampled most closely, from blue at 32 through red at 40 and
    // green at 48; for most of the others the starting entry is enough.
    const entry entries[] = {
        {0, {0, 0, 0}},     {1, {0, 0, 42}},     {6, {42, 21, 0}},    {7, {42, 42, 42}},   {8, {21, 21, 21}},
        {14, {63, 63, 21}}, {15, {63, 63, 63}},  {16, {0, 0, 0}},     {23, {24, 24, 24}},  {31, {63, 63, 63}},
        {32, {0, 0, 63}},   {33, {16, 0, 63}},   {36, {63, 0, 63}},   {40, {63, 0, 0}},    {44, {63, 63, 0}},
        {48, {0, 63, 0}},   {52, {0, 63, 63}},   {55, {0, 16, 63}},   {56, {31, 31, 63}},  {80, {45, 45, 63}},
        {104, {0, 0, 28}},  {112, {28, 0, 0}},   {128, {14, 14, 28}}, {152, {20, 20, 28}}, {176, {0, 0, 16}},
        {200, {8, 8, 16}},  {224, {11, 11, 16}}, {247, {11, 12, 16}}, {248, {0, 0, 0}},    {255, {0, 0, 0}},
    };
    for (const entry& e : entries) {
        rgb_colour dac = vga_dac_entry(uint8_t(e.index));
        EXPECT_EQ(dac.red, e.dac.red) << "entry " << e.index;
        EXPECT_EQ(dac.green, e.dac.green) << "entry " << e.index;
        EXPECT_EQ(dac.blue, e.dac.blue) << "entry " << e.index;
    }
    for (int index = 0; index < 256; ++index) {
        rgb_colour dac = vga_dac_entry(uint8_t(index));
        // The OR of the three components exceeds 63 exactly when one of them has a bit above the
        // sixth, so one comparison covers all three.
        EXPECT_LE(dac.red | dac.green | dac.blue, 63) << "6-bit components, entry " << index;
    }
    // Six bits are stretched to eight so that full intensity stays full: 63 becomes 255, and 42
    // becomes 42 * 255 / 63 = 170.
    EXPECT_EQ(vga_colour(40).red, 255);
    EXPECT_EQ(vga_colour(7).red, 170);  // 42 of 63
}

TEST(VgaPalette, NearestTerminalColours)
{
    // Colours 16 to 231 form a cube numbered 16 + 36r + 6g + b with levels 0 to 5, so pure red is
    // 16 + 36 * 5 = 196. The grey ramp starts at 232 with level 8 and climbs by 10: 128 is step
    // 12, entry 244. Black and white are expected from the cube, not from the 16 text colours.
    EXPECT_EQ(nearest_xterm_256(vga_colour(40)), 196);   // pure red
    EXPECT_EQ(nearest_xterm_256(vga_colour(0)), 16);     // black
    EXPECT_EQ(nearest_xterm_256(vga_colour(15)), 231);   // white
    EXPECT_EQ(nearest_xterm_256({128, 128, 128}), 244);  // on the grey ramp
    for (int text = 0; text < 16; ++text)
        EXPECT_EQ(nearest_text_colour(vga_colour(uint8_t(text))), text) << "text colour " << text;
}

TEST(TerminalInput, KeysBecomeTheScanCodesOfTheirStrokes)
{
    struct row {
        const char* typed;
        const char* bytes;
    };
    // A release is the press code plus 0x80, so a is 1E 9E. Shift, Ctrl and Alt enclose the key
    // they modify, and an extended key repeats E0 before its release. The literals are split after
    // \x1d because a hex escape takes in every hex digit that follows: with b directly behind it,
    // the two would be read as one number.
    const row rows[] = {
        {"a", "1E 9E"},
        {"A", "2A 1E 9E AA"},
        {"!", "2A 02 82 AA"},
        {" ", "39 B9"},
        {"\r", "1C 9C"},
        {"\x7f", "0E 8E"},
        {"\x03", "1D 2E AE 9D"},             // Ctrl+C: an ordinary key for the PC
        {"\x1b[A", "E0 48 E0 C8"},           // Up
        {"\x1bOA", "E0 48 E0 C8"},           // Up, application mode
        {"\x1b[1;5A", "1D E0 48 E0 C8 9D"},  // Ctrl+Up
        {"\x1bOP", "3B BB"},                 // F1
        {"\x1b[15~", "3F BF"},               // F5
        {"\x1b[24~", "58 D8"},               // F12
        {"\x1b[3~", "E0 53 E0 D3"},          // Delete
        {"\x1b[[A", "3B BB"},                // F1 of the Linux console
        {"\x1bx", "38 2D AD B8"},            // Alt+x
        {"\x1d"
         "p",
         "E1 1D 45 E1 9D C5"},  // stand-in: Pause
        {"\x1d"
         "b",
         "1D E0 46 E0 C6 9D"},  // stand-in: Ctrl+Break
        {"\x1d"
         "s",
         "1D 46 C6 9D"},  // stand-in: Ctrl+ScrollLock
        {"\x1d"
         "h",
         "2A AA"},  // stand-in: Shift alone
        {"\x1d"
         "c",
         "1D 9D"},
        {"\x1d"
         "a",
         "38 B8"},
        {"\x1d\x1d", "1D 1B 9B 9D"},  // the prefix twice: Ctrl+] itself
        {"ab", "1E 9E 30 B0"},
    };
    for (const row& r : rows) {
        // A new decoder for each row, so that a prefix or partial sequence left by one row cannot
        // change the next.
        input_decoder decoder;
        decoded_input keys = decode_terminal_input(decoder, r.typed, false);
        EXPECT_EQ(hex(keys), r.bytes) << "typed \"" << r.typed << "\"";
        // The action none marks a key meant for the PC; the runner's own commands carry an action
        // and no scan bytes.
        for (const decoded_key& key : keys.keys) EXPECT_EQ(key.action, runner_action::none) << r.typed;
        EXPECT_TRUE(decoder.pending.empty());
    }
}

TEST(TerminalInput, SequencesSplitAcrossReadsAndTheLoneEscWaitForTheRest)
{
    // One decoder serves all the calls below, since the point is what it keeps between them.
    input_decoder decoder;
    EXPECT_EQ(hex(decode_terminal_input(decoder, "\x1b[", false)), "");
    EXPECT_EQ(hex(decode_terminal_input(decoder, "B", false)), "E0 50 E0 D0") << "Down, in two reads";

    EXPECT_EQ(hex(decode_terminal_input(decoder, "\x1b", false)), "") << "may be a sequence";
    // The last argument says that no more input is coming for now. Only then is the held ESC byte
    // taken for the Esc key, press 01 and release 81; with false it would go on waiting for the
    // rest of a sequence.
    EXPECT_EQ(hex(decode_terminal_input(decoder, "", true)), "01 81") << "nothing more: Esc";

    EXPECT_EQ(hex(decode_terminal_input(decoder, "\x1d", false)), "");
    // The prefix is remembered in after_prefix until the next character arrives, even in a later
    // read.
    EXPECT_TRUE(decoder.after_prefix);
    decoded_input quit = decode_terminal_input(decoder, "q", false);
    ASSERT_EQ(quit.keys.size(), 1u);
    EXPECT_EQ(quit.keys[0].action, runner_action::quit);
    EXPECT_TRUE(quit.keys[0].scan_bytes.empty());
}

TEST(TerminalInput, TheRunnersOwnKeysAfterThePrefixAndTheScrollKeysAsKeys)
{
    struct row {
        const char* typed;
        runner_action action;
        int argument;
    };
    // Filter arguments count from 0 while the keys count from 1, so key 6 gives 5. Both = and +
    // mean faster.
    const row rows[] = {
        {"\x1d ", runner_action::pause_or_resume, 0}, {"\x1dn", runner_action::step, 0},
        {"\x1d-", runner_action::slower, 0},          {"\x1d+", runner_action::faster, 0},
        {"\x1d=", runner_action::faster, 0},          {"\x1dv", runner_action::next_layout, 0},
        {"\x1d" "1", runner_action::toggle_filter, 0}, {"\x1d" "6", runner_action::toggle_filter, 5},
        {"\x1d" "f", runner_action::toggle_folding, 0},
    };
    for (const row& r : rows) {
        input_decoder decoder;
        decoded_input input = decode_terminal_input(decoder, r.typed, false);
        // typed + 1 leaves the unprintable prefix byte out of the failure message.
        ASSERT_EQ(input.keys.size(), 1u) << r.typed + 1;
        EXPECT_EQ(input.keys[0].action, r.action) << r.typed + 1;
        EXPECT_EQ(input.keys[0].argument, r.argument) << r.typed + 1;
        EXPECT_TRUE(input.keys[0].scan_bytes.empty()) << r.typed + 1;
    }
    // "7" is no filter, "x" no stand-in: the prefix is dropped with them, nothing else happens.
    input_decoder decoder;
    EXPECT_TRUE(decode_terminal_input(decoder, "\x1d" "7\x1dx", false).keys.empty());
    // PgUp keeps its key, so that a paused runner can take it for the trace pane.
    decoded_input page_up = decode_terminal_input(decoder, "\x1b[5~", false);
    ASSERT_EQ(page_up.keys.size(), 1u);
    EXPECT_EQ(page_up.keys[0].key.scan, 0x49);
    EXPECT_TRUE(page_up.keys[0].key.extended);
    EXPECT_EQ(hex(page_up), "E0 49 E0 C9");
}

TEST(KeyScript, ItemsAtAbsoluteAndRelativeTimes)
{
    sim::key_script keys;
    std::string error;
    // A plain time counts from the start and a + time from the item before it: 0.5 s + 250 ms =
    // 750 ms, and 2 s + 1 s = 3 s. The comment runs to the end of its line, so its 1:B yields no
    // bytes. A key name gives press and release at the same instant, a raw byte such as 0xE1 just
    // itself.
    ASSERT_TRUE(parse_key_script("0.5:Enter +250ms:a # a comment: 1:B\n2:0xE1, +1:Shift", keys, error))
        << error;
    std::vector<sim::scheduled_byte> expected = {
        {sim::milliseconds(500), 0x1C}, {sim::milliseconds(500), 0x9C}, {sim::milliseconds(750), 0x1E},
        {sim::milliseconds(750), 0x9E}, {sim::seconds(2), 0xE1},        {sim::seconds(3), 0x2A},
        {sim::seconds(3), 0xAA},
    };
    // The sizes must agree before the loop indexes both lists, hence ASSERT.
    ASSERT_EQ(keys.bytes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(keys.bytes[i].time, expected[i].time) << "byte " << i;
        EXPECT_EQ(keys.bytes[i].byte, expected[i].byte) << "byte " << i;
    }
}

TEST(KeyScript, MistakesAreNamed)
{
    // Besides unknown keys, bad times and units and a byte above 0xFF, the list has times that run
    // backwards. In the last script B falls at 1 + 1 = 2 s, so C at 1.5 s comes too early.
    for (const char* script : {"1:Nope", "x:A", "Enter", "1s:0x100", "-1:A", "1h:A", "0.5:Enter 0.2:A",
                               "1:A +1:B 1.5:C"}) {
        sim::key_script keys;
        std::string error;
        EXPECT_FALSE(parse_key_script(script, keys, error)) << script;
        EXPECT_FALSE(error.empty()) << script;
    }
}

TEST(KeyScript, RecordedTimesReadBackToTheClockTheyStandFor)
{
    // A recorded key is sent at the time its text gives: just after the instant it was typed.
    for (sim::clocks typed : {sim::clocks(0), sim::clocks(1), sim::clocks(1193), sim::milliseconds(500),
                              sim::seconds(3) + 7, sim::seconds(86400) + 12345}) {
        // script_time_after returns the text and sets exact to the clock that this text reads back
        // to. The caller must send the key at exact, not at typed, or a replay of the script would
        // differ from the recorded run.
        sim::clocks exact = 0;
        std::string text = script_time_after(typed, exact);
        sim::clocks read = 0;
        ASSERT_TRUE(parse_duration(text, read)) << text;
        EXPECT_EQ(read, exact) << text;
        EXPECT_GT(exact, typed) << text;
        EXPECT_LE(exact - typed, 3u) << text;  // a microsecond is 1.19 clocks
    }
    sim::key_script keys;
    std::string error;
    sim::clocks exact = 0;
    std::string text = script_time_after(sim::seconds(2), exact);
    // Two items at the same time are accepted; only going back is an error.
    ASSERT_TRUE(parse_key_script(text + ":0x1C " + text + ":0x9C", keys, error)) << error;
    EXPECT_EQ(keys.bytes[1].time, exact);
}

TEST(ClockControl, PacingAtEachSpeedAndNothingCaughtUpAfterAHold)
{
    clock_control clock;
    // The arguments are the host's time, the virtual time, the speed's index and whether to start
    // paused. wait_before then takes a virtual time and the host's time now, and gives the host
    // seconds left until that virtual time is due.
    clock.start(100.0, 0.0, find_clock_speed("1/10"), false);
    EXPECT_DOUBLE_EQ(clock.wait_before(1.0, 100.0), 10.0) << "a virtual second takes ten at 1/10";
    EXPECT_DOUBLE_EQ(clock.wait_before(1.0, 109.0), 1.0);
    // A speed change starts a new reckoning at the given pair of times. From 0.9 to 1.0 at 1/100
    // takes 0.1 * 100 = 10 s; reckoned from the original start it would be 100 - 9 = 91 s.
    clock.set_speed(find_clock_speed("1/100"), 109.0, 0.9);
    EXPECT_DOUBLE_EQ(clock.wait_before(1.0, 109.0), 10.0) << "from the instant the speed changed";
    clock.set_speed(find_clock_speed("max"), 109.0, 0.9);
    EXPECT_EQ(clock.wait_before(50.0, 109.0), 0.0);
    EXPECT_EQ(find_clock_speed("10x"), -1);

    clock.start(0.0, 0.0, REAL_TIME_SPEED, true);
    EXPECT_TRUE(clock.paused());
    clock.resume(30.0, 0.0);  // paused for 30 s: they are not run through afterwards
    EXPECT_DOUBLE_EQ(clock.wait_before(0.5, 30.0), 0.5);
    // Virtual 0.5 now belongs to host 60, so 0.75 is due 0.25 s later. Without the rebase the 30 s
    // stop would count as lateness.
    clock.rebase(60.0, 0.5);  // stopped for 30 s more
    EXPECT_DOUBLE_EQ(clock.wait_before(0.75, 60.0), 0.25);
    // Far behind (a slow host): from now on, not a rush to catch up.
    EXPECT_LT(clock.wait_before(0.75, 70.0), -clock_control::FALLING_BEHIND_SECONDS);
    // The call before this one found 0.75 due at 60.25 but the time already 70, and moved the
    // reckoning to that point. So 1.0 is due at 70.25; otherwise the answer here would be -9.5.
    // wait_before can therefore change the clock's state, and the order of these calls matters.
    EXPECT_DOUBLE_EQ(clock.wait_before(1.0, 70.0), 0.25);
}

TEST(ClockControl, AStepRunsAtOnceToTheNextTraceLineAndPausesThere)
{
    clock_control clock;
    clock.start(0.0, 0.0, find_clock_speed("1/100"), true);
    EXPECT_FALSE(clock.trace_line_came()) << "a line while paused, no step: nothing";
    clock.step(5.0, 0.0);
    EXPECT_FALSE(clock.paused());
    // At 1/100 this stretch would take a full second; a step ignores the speed until its trace
    // line comes.
    EXPECT_EQ(clock.wait_before(0.01, 5.0), 0.0) << "no pacing on the way";
    // The first line after a step reports true and pauses the clock again, which is why a second
    // line reports false.
    EXPECT_TRUE(clock.trace_line_came());
    EXPECT_TRUE(clock.paused());
    EXPECT_FALSE(clock.trace_line_came()) << "one line a step";
    EXPECT_EQ(clock.state_text(), "paused");
}

// The hardware panel as tall as this at any width.
int panel_of_20_rows(int) { return 20; }

TEST(ScreenLayout, PanesWhereTheTerminalHasRoom)
{
    struct row {
        int rows, columns;
        bool want_trace, want_panel;
        pane_place trace, panel;  // the first layout offered
    };
    // The screen and status line take 25 + 1 = 26 rows. A panel of 20 below makes 46, a trace of
    // 11 below makes 37, and a pane beside needs 121 columns. Trace and panel stacked beside the
    // screen need 20 + 11 + 1 = 32 rows, so at 26 rows only the trace is shown.
    const row rows[] = {
        {26, 80, false, true, pane_place::hidden, pane_place::hidden},    // just the screen
        {26, 121, false, true, pane_place::hidden, pane_place::beside},   // the panel beside
        {46, 80, false, true, pane_place::hidden, pane_place::below},     // the panel below
        {37, 80, true, true, pane_place::below, pane_place::hidden},      // the trace before the panel
        {40, 200, true, true, pane_place::below, pane_place::beside},     // both
        {26, 200, true, true, pane_place::beside, pane_place::hidden},    // no room for both beside
        {32, 200, true, true, pane_place::beside, pane_place::beside},    // both beside, the trace under
        {26, 121, true, false, pane_place::beside, pane_place::hidden},
        {60, 80, true, true, pane_place::below, pane_place::below},
    };
    for (const row& r : rows) {
        std::vector<int> fitting = fitting_layouts(r.rows, r.columns, true, r.want_trace, r.want_panel, 40,
                                                   panel_of_20_rows);
        ASSERT_FALSE(fitting.empty()) << r.columns << "x" << r.rows;
        // fitting_layouts returns indexes into layout_choices in order of preference; the first is
        // the one the table describes.
        const layout_choice& first = layout_choices[fitting[0]];
        EXPECT_EQ(first.trace, r.trace) << r.columns << "x" << r.rows;
        EXPECT_EQ(first.panel, r.panel) << r.columns << "x" << r.rows;
        // Every layout offered keeps its panes inside the terminal, off the screen and each other,
        // the trace with 10 lines at least below its heading.
        for (int index : fitting) {
            screen_layout layout;
            ASSERT_TRUE(plan_layout(r.rows, r.columns, true, layout_choices[index], 40, panel_of_20_rows, layout));
            // A pane_rect is row, column, rows, columns. The fixed ones are the PC's screen at the
            // top left and the status line on the last row.
            std::vector<pane_rect> rects = {{0, 0, 25, 80}, layout.trace, layout.panel, {r.rows - 1, 0, 1, r.columns}};
            for (size_t a = 0; a < rects.size(); ++a) {
                if (!rects[a].shown()) continue;
                EXPECT_LE(rects[a].row + rects[a].rows, r.rows);
                EXPECT_LE(rects[a].column + rects[a].columns, r.columns);
                for (size_t b = a + 1; b < rects.size(); ++b) {
                    if (!rects[b].shown()) continue;
                    // Two rectangles are apart when one ends at or before the other's start in
                    // either direction, so panes that touch are allowed.
                    bool apart = rects[a].row + rects[a].rows <= rects[b].row ||
                                 rects[b].row + rects[b].rows <= rects[a].row ||
                                 rects[a].column + rects[a].columns <= rects[b].column ||
                                 rects[b].column + rects[b].columns <= rects[a].column;
                    EXPECT_TRUE(apart) << r.columns << "x" << r.rows << " layout " << index;
                }
            }
            if (layout.trace.shown()) {
                EXPECT_GE(layout.trace.rows, 11);
            }
        }
    }
}

TEST(ScreenLayout, ATerminalTooSmallIsToldTheSizeNeeded)
{
    // The status line takes a row of its own: 25 rows are too few with it and enough without it,
    // as the third check shows.
    EXPECT_TRUE(fitting_layouts(25, 80, true, false, true, 40, panel_of_20_rows).empty());
    EXPECT_TRUE(fitting_layouts(30, 79, true, false, true, 40, panel_of_20_rows).empty());
    EXPECT_FALSE(fitting_layouts(25, 80, false, false, true, 40, panel_of_20_rows).empty()) << "no status line";
    EXPECT_TRUE(fitting_layouts(36, 120, true, true, true, 40, panel_of_20_rows).empty()) << "no room for the trace";
    // The text gives columns before rows, the reverse of the argument order.
    EXPECT_EQ(too_small_text(24, 70, true, false), "The terminal is 70x24. The PC's screen needs 80x26.");
    EXPECT_EQ(too_small_text(30, 100, true, true),
              "The terminal is 100x30. The PC's screen with the trace needs 80x37, or 121x26 with the trace "
              "beside the screen.");
}

TEST(ScreenLayout, ModeThirteenKeepsItsShape)
{
    struct row {
        pane_rect area, picture;
    };
    // The picture keeps the screen's 80 columns to 25 rows, that is 3.2 to 1. At 50 rows it is 50
    // * 3.2 = 160 columns wide; at 96 columns it is 96 / 3.2 = 30 rows tall. Only the size is
    // compared, not the position.
    const row rows[] = {
        {{0, 0, 25, 80}, {0, 0, 25, 80}},
        {{0, 0, 50, 240}, {0, 0, 50, 160}},  // wide: the height decides
        {{0, 0, 60, 96}, {0, 0, 30, 96}},    // tall: the width decides
    };
    for (const row& r : rows) {
        pane_rect picture = graphics_picture(r.area);
        EXPECT_EQ(picture.rows, r.picture.rows) << r.area.columns << "x" << r.area.rows;
        EXPECT_EQ(picture.columns, r.picture.columns) << r.area.columns << "x" << r.area.rows;
    }
}

TEST(StatusLine, FitsEightyColumnsInEachState)
{
    for (bool after_prefix : {false, true})
        for (bool paused : {false, true})
            for (int speed = 0; speed < clock_speed_count; ++speed) {
                std::string text = status_line_text({99999.999, speed, paused, after_prefix});
                EXPECT_LE(text.size(), 80u) << text;
                // What the line must name depends on the state: the prefix help wins over the
                // pause, and the pause over the speed. The search is case-sensitive, so PAUSED
                // does not pass for Pause.
                EXPECT_NE(text.find(after_prefix ? "Pause" : paused ? "PAUSED" : clock_speeds[speed].name),
                          std::string::npos)
                    << text;
            }
    // This message alone is longer than 80 characters, so ending_status_text has to shorten it and
    // still keep the words that say what happened.
    std::string fault = "the simulated PC stopped on a fault at 99999.999999 s: control passed to 1000:0200, "
                        "where there is no code";
    for (bool ended : {false, true}) {
        std::string text = ending_status_text("timerdemo", ended, 255, 99999.999, fault);
        EXPECT_LE(text.size(), 80u) << text;
        EXPECT_NE(text.find(ended ? "exit code 255" : "stopped on a fault"), std::string::npos) << text;
    }
}

}  // namespace
