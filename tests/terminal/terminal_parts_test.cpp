// The terminal face's tables and decoders: the terminal colours nearest to the VGA's, the
// terminal's keys as scan codes, the layouts and the status line.
#include <gtest/gtest.h>

#include "clock_control.h"
#include "screen_layout.h"
#include "status_line.h"
#include "terminal_colours.h"
#include "terminal_input.h"

namespace {

// Declared ahead because the overload below passes its vector on to this one, which is defined
// after it.
std::string hex(const std::vector<uint8_t>& bytes);

std::string hex(const decoded_input& input)
{
    std::vector<uint8_t> bytes;
    // The bytes of all the keys run together in order, so "ab" gives 1E 9E 30 B0 with no mark
    // between the two strokes.
    for (const decoded_key& key : input.keys) bytes.insert(bytes.end(), key.scan_bytes.begin(), key.scan_bytes.end());
    return hex(bytes);
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Room for a space, two hex digits and the terminating null; the first byte goes without the
    // space.
    char byte[4];
    for (uint8_t b : bytes) {
        snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", b);
        text += byte;
    }
    return text;
}

TEST(TerminalColours, NearestToTheVgaColours)
{
    // In the 256-colour palette the numbers 16 to 231 are a cube of six levels a side, 16 + 36 *
    // red + 6 * green + blue. Pure red is 16 + 36 * 5 = 196, and white is 16 + 180 + 30 + 5 = 231.
    EXPECT_EQ(nearest_xterm_256(vga_colour(40)), 196);   // pure red
    EXPECT_EQ(nearest_xterm_256(vga_colour(0)), 16);     // black
    EXPECT_EQ(nearest_xterm_256(vga_colour(15)), 231);   // white
    // The grey ramp starts at number 232 with level 8 and rises by 10, so level 128 is exactly 232
    // + 12 = 244.
    EXPECT_EQ(nearest_xterm_256({128, 128, 128}), 244);  // on the grey ramp
    // The sixteen text colours must each come back as their own number, so a colour table with two
    // entries swapped fails here.
    for (int text = 0; text < 16; ++text)
        EXPECT_EQ(nearest_text_colour(vga_colour(uint8_t(text))), text) << "text colour " << text;
}

TEST(TerminalInput, KeysBecomeTheScanCodesOfTheirStrokes)
{
    struct row {
        const char* typed;
        const char* bytes;
    };
    // A key's release is its press code with the top bit set, 1E then 9E. A modifier goes down
    // before the key and comes up after it, so "A" is wrapped in 2A and AA. Pause has no release
    // of its own: its six bytes are the whole stroke. The literals are split after \x1d because a
    // hex escape swallows every hex digit that follows, and "\x1db" would be read as one escape.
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
        // A new decoder for each row, so that bytes or a prefix held back from one row cannot
        // change the meaning of the next.
        input_decoder decoder;
        decoded_input keys = decode_terminal_input(decoder, r.typed, false);
        EXPECT_EQ(hex(keys), r.bytes) << "typed \"" << r.typed << "\"";
        for (const decoded_key& key : keys.keys) EXPECT_EQ(key.action, view_action::none) << r.typed;
        // Each row is a complete input, so nothing may be left waiting for a later read.
        EXPECT_TRUE(decoder.pending.empty());
    }
}

TEST(TerminalInput, SequencesSplitAcrossReadsAndTheLoneEscWaitForTheRest)
{
    // One decoder serves the whole test, since what it holds between calls is the thing under
    // test; the order of the calls matters.
    input_decoder decoder;
    // The unfinished sequence yields no key yet. Its bytes stay in the decoder, and the "B" of the
    // next read completes them as Down.
    EXPECT_EQ(hex(decode_terminal_input(decoder, "\x1b[", false)), "");
    EXPECT_EQ(hex(decode_terminal_input(decoder, "B", false)), "E0 50 E0 D0") << "Down, in two reads";

    EXPECT_EQ(hex(decode_terminal_input(decoder, "\x1b", false)), "") << "may be a sequence";
    // The last argument says that no more input is coming. Only then is a held Esc taken as the
    // key itself, 01 81; with false it could still begin a sequence.
    EXPECT_EQ(hex(decode_terminal_input(decoder, "", true)), "01 81") << "nothing more: Esc";

    EXPECT_EQ(hex(decode_terminal_input(decoder, "\x1d", false)), "");
    // The prefix also outlasts a read: it yields no key, and the flag makes the next character a
    // command instead of a typed letter.
    EXPECT_TRUE(decoder.after_prefix);
    decoded_input quit = decode_terminal_input(decoder, "q", false);
    ASSERT_EQ(quit.keys.size(), 1u);
    EXPECT_EQ(quit.keys[0].action, view_action::quit);
    // A command for the runner has an action but no scan bytes, so it has no keystroke to give the
    // PC.
    EXPECT_TRUE(quit.keys[0].scan_bytes.empty());
}

TEST(TerminalInput, TheRunnersOwnKeysAfterThePrefixAndTheScrollKeysAsKeys)
{
    struct row {
        const char* typed;
        view_action action;
        int argument;
    };
    // The digits name filters counted from 1 while the argument counts from 0, so "6" gives 5. The
    // other commands leave the argument at 0. The digits and "f" are split from the prefix since
    // they are hex digits too.
    const row rows[] = {
        {"\x1d ", view_action::pause_or_resume, 0}, {"\x1dn", view_action::step, 0},
        {"\x1d-", view_action::slower, 0},          {"\x1d+", view_action::faster, 0},
        {"\x1d=", view_action::faster, 0},          {"\x1dv", view_action::next_layout, 0},
        {"\x1d" "1", view_action::toggle_filter, 0}, {"\x1d" "6", view_action::toggle_filter, 5},
        {"\x1d" "f", view_action::toggle_folding, 0},
    };
    for (const row& r : rows) {
        input_decoder decoder;
        decoded_input input = decode_terminal_input(decoder, r.typed, false);
        // An assertion that stops the test, because the lines below read the first key. The
        // message skips the prefix, a control character, and prints only the key typed after it.
        ASSERT_EQ(input.keys.size(), 1u) << r.typed + 1;
        EXPECT_EQ(input.keys[0].action, r.action) << r.typed + 1;
        EXPECT_EQ(input.keys[0].argument, r.argument) << r.typed + 1;
        EXPECT_TRUE(input.keys[0].scan_bytes.empty()) << r.typed + 1;
    }
    // "8" is no filter, "x" no stand-in: the prefix is dropped with them, and they are said.
    input_decoder decoder;
    // Both strokes arrive in one read, so the prefix must be over once the "8" is dropped; the
    // second 1D then begins a stroke of its own.
    decoded_input unknown = decode_terminal_input(decoder, "\x1d" "8\x1dx", false);
    ASSERT_EQ(unknown.keys.size(), 2u);
    for (const decoded_key& key : unknown.keys) {
        EXPECT_TRUE(key.scan_bytes.empty());
        EXPECT_EQ(key.action, view_action::none);
    }
    EXPECT_EQ(unknown.keys[0].unknown_stand_in, '8');
    EXPECT_EQ(unknown.keys[1].unknown_stand_in, 'x');
    // PgUp keeps its key, so that a paused runner can take it for the trace pane.
    decoded_input page_up = decode_terminal_input(decoder, "\x1b[5~", false);
    ASSERT_EQ(page_up.keys.size(), 1u);
    // The key is known by its scan code and the extended flag together: 49 without the flag is the
    // 9 of the numeric keypad.
    EXPECT_EQ(page_up.keys[0].key.scan, 0x49);
    EXPECT_TRUE(page_up.keys[0].key.extended);
    EXPECT_EQ(hex(page_up), "E0 49 E0 C9");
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
        // The fitting layouts are indices into the table of choices, and the one at the front is
        // the one offered first.
        const layout_choice& first = layout_choices[fitting[0]];
        EXPECT_EQ(first.trace, r.trace) << r.columns << "x" << r.rows;
        EXPECT_EQ(first.panel, r.panel) << r.columns << "x" << r.rows;
        // Every layout offered keeps its panes inside the terminal, off the screen and each other,
        // the trace with 10 lines at least below its heading.
        for (int index : fitting) {
            screen_layout layout;
            // The two functions must agree: a layout listed as fitting has to be one that can be
            // planned for the same terminal.
            ASSERT_TRUE(plan_layout(r.rows, r.columns, true, layout_choices[index], 40, panel_of_20_rows, layout));
            // Each rectangle is its row, column, height and width. The screen can stand here at
            // its full 25 rows because every terminal in the table has at least 26; the last
            // rectangle is the status line.
            std::vector<pane_rect> rects = {{0, 0, 25, 80}, layout.trace, layout.panel, {r.rows - 1, 0, 1, r.columns}};
            for (size_t a = 0; a < rects.size(); ++a) {
                if (!rects[a].shown()) continue;
                EXPECT_LE(rects[a].row + rects[a].rows, r.rows);
                EXPECT_LE(rects[a].column + rects[a].columns, r.columns);
                for (size_t b = a + 1; b < rects.size(); ++b) {
                    if (!rects[b].shown()) continue;
                    // Two panes are apart if one ends where the other begins or before, in rows or
                    // in columns. Touching is allowed: the screen's rows end at 25, and a pane
                    // below may start at row 25.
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

TEST(ScreenLayout, TheTraceBelowTakesTheWholeWidthWhereThePanelBesideEndsAboveIt)
{
    struct row {
        int rows, columns, panel_rows;
        int trace_row, trace_columns;
    };
    // The trace moves under a taller panel only if 11 rows are left there. With 45 rows and a
    // panel of 30, 45 - 1 - 30 = 14 are left, so it starts at row 30 at full width. With 37 rows
    // only 6 would be left, so it stays at row 25 with its 11 rows and the screen's 80 columns.
    const row rows[] = {
        {45, 140, 25, 25, 140},  // the panel as tall as the screen
        {60, 220, 20, 25, 220},  // shorter
        {45, 140, 30, 30, 140},  // taller: the trace under the panel
        {37, 121, 30, 25, 80},   // taller, and no room under it: under the screen only
    };
    for (const row& r : rows) {
        // Static so that the lambda can read it without a capture. The value is assigned in a
        // statement of its own because a static's initialiser would run for the first row of the
        // table only.
        static int panel_rows;
        panel_rows = r.panel_rows;
        screen_layout layout;
        ASSERT_TRUE(plan_layout(r.rows, r.columns, true, {pane_place::below, pane_place::beside}, 40,
                                [](int) { return panel_rows; }, layout))
            << r.columns << "x" << r.rows;
        EXPECT_EQ(layout.trace.row, r.trace_row) << r.columns << "x" << r.rows;
        EXPECT_EQ(layout.trace.columns, r.trace_columns) << r.columns << "x" << r.rows;
        // The trace runs down to the row just above the status line.
        EXPECT_EQ(layout.trace.rows, r.rows - 1 - r.trace_row);
    }
}

// The handler's source takes the right of the trace's place only where the trace keeps its width
// for its long lines.
TEST(ScreenLayout, TheSourceSharesTheTracesPlaceOnlyWhereTheTraceKeepsItsWidth)
{
    // One column less than the trace, the gap and the source need together, so the loop tries the
    // last width without the source and the first with it. The panel of 20 rows ends above the
    // trace, which leaves the trace the terminal's whole width to share.
    const int widest_without = TRACE_COLUMNS_BESIDE_SOURCE + PANE_GAP + SOURCE_PANE_COLUMNS - 1;
    for (int columns : {140, widest_without, widest_without + 1, 220}) {
        screen_layout layout;
        ASSERT_TRUE(plan_layout(
            45, columns, true, {pane_place::below, pane_place::beside}, 40, [](int) { return 20; }, layout));
        // A copy taken before the call, which narrows the trace in the layout itself.
        pane_rect trace = layout.trace;
        place_source_pane(layout);
        SCOPED_TRACE(columns);
        // Where the source does not fit, the trace must be left as it was, not narrowed for a pane
        // that is not there.
        if (columns <= widest_without) {
            EXPECT_FALSE(layout.source.shown());
            EXPECT_EQ(layout.trace.columns, trace.columns);
            continue;
        }
        EXPECT_EQ(layout.trace.columns, trace.columns - PANE_GAP - SOURCE_PANE_COLUMNS);
        // At the first width with the source, what is left for the trace is exactly this minimum.
        EXPECT_GE(layout.trace.columns, TRACE_COLUMNS_BESIDE_SOURCE);
        EXPECT_EQ(layout.source.column, columns - SOURCE_PANE_COLUMNS) << "at the right edge";
        EXPECT_EQ(layout.source.row, trace.row);
        EXPECT_EQ(layout.source.rows, trace.rows);
    }
}

TEST(ScreenLayout, ATerminalTooSmallIsToldTheSizeNeeded)
{
    // At least 23 of the PC's rows must be in view, which with the status line makes 24 rows; 23
    // are enough only without that line, as the third check shows.
    EXPECT_TRUE(fitting_layouts(23, 80, true, false, true, 40, panel_of_20_rows).empty());
    EXPECT_TRUE(fitting_layouts(30, 79, true, false, true, 40, panel_of_20_rows).empty());
    EXPECT_FALSE(fitting_layouts(23, 80, false, false, true, 40, panel_of_20_rows).empty()) << "no status line";
    // One short both ways: the trace below needs 37 rows, and beside the screen it needs 121
    // columns.
    EXPECT_TRUE(fitting_layouts(36, 120, true, true, true, 40, panel_of_20_rows).empty()) << "no room for the trace";
    EXPECT_TRUE(fitting_layouts(24, 120, true, true, true, 40, panel_of_20_rows).empty()) << "nor beside";
    // The arguments are rows then columns, while the text names columns first. The 26 rows are the
    // screen's 25 and the status line; with the trace below, 25 + 11 + 1 = 37.
    EXPECT_EQ(too_small_text(22, 70, true, false),
              "The terminal is 70x22. The PC's screen needs 80x26, or 80x24 with some of its rows out of view.");
    EXPECT_EQ(too_small_text(30, 100, true, true),
              "The terminal is 100x30. The PC's screen with the trace needs 80x37, or 121x26 with the trace "
              "beside the screen (121x24 with some of the screen's rows out of view).");
}

TEST(ScreenLayout, ATerminalShorterThanThePCsScreenShowsTheRowsOfItThatFit)
{
    struct row {
        int rows, columns;
        bool status_line, want_trace;
        int screen_rows;    // of the first layout offered
        pane_place trace;   // where its trace is
    };
    // The screen gets the rows the status line leaves, up to its own 25: a terminal of 24 rows
    // shows 23, or 24 without the status line, and one of 26 shows them all.
    const row rows[] = {
        {24, 80, true, false, 23, pane_place::hidden},   // most terminals at first
        {25, 80, true, false, 24, pane_place::hidden},
        {24, 80, false, false, 24, pane_place::hidden},  // no status line: a row more
        {26, 80, true, false, 25, pane_place::hidden},   // the whole screen
        {24, 121, true, true, 23, pane_place::beside},   // the trace beside, as tall as the terminal
        {25, 130, true, true, 24, pane_place::beside},
    };
    for (const row& r : rows) {
        std::vector<int> fitting =
            fitting_layouts(r.rows, r.columns, r.status_line, r.want_trace, false, 40, panel_of_20_rows);
        ASSERT_FALSE(fitting.empty()) << r.columns << "x" << r.rows;
        screen_layout layout;
        ASSERT_TRUE(plan_layout(r.rows, r.columns, r.status_line, layout_choices[fitting[0]], 40,
                                panel_of_20_rows, layout));
        EXPECT_EQ(layout.screen.rows, r.screen_rows) << r.columns << "x" << r.rows;
        EXPECT_EQ(layout_choices[fitting[0]].trace, r.trace) << r.columns << "x" << r.rows;
        if (layout.trace.shown()) EXPECT_EQ(layout.trace.rows, r.rows - 1) << r.columns << "x" << r.rows;
        // Without a status line its row is -1, which is no row of the terminal.
        EXPECT_EQ(layout.status_row, r.status_line ? r.rows - 1 : -1);
    }
}

TEST(ScreenLayout, TheRowsInViewFollowTheCursorAndTheRowsWritten)
{
    struct row {
        const char* what;
        int first, shown, cursor;
        std::vector<int> changed;
        int in_view;
    };
    // The view moves only as far as it must. With 23 rows shown from row 0 and the cursor on row
    // 24, it starts at 24 - 23 + 1 = 2. Where the topmost and the lowest row of interest cannot
    // both be in view, the lower one decides. A cursor of -1 is hidden and has no say, so the
    // changed rows alone move the view.
    const row rows[] = {
        {"the intro, the cursor below its text", 0, 23, 19, {0, 5, 19}, 0},
        {"a message line written further down", 0, 23, 24, {23}, 2},
        {"a scroll: every row written, the new line at the bottom", 0, 23, 24, {0, 12, 23}, 2},
        {"the cursor back at the top (a screen cleared)", 2, 23, 0, {}, 0},
        {"nothing moved: the view stays", 1, 23, 10, {}, 1},
        {"the cursor hidden, a row written above the view", 2, 23, -1, {1}, 1},
        {"both ends cannot fit: the lower one", 0, 24, 0, {24}, 1},
        {"the whole screen fits", 0, 25, 24, {24}, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(rows_in_view(r.first, r.shown, r.cursor, r.changed), r.in_view) << r.what;
    }
    // The text counts rows from 1, so a view from row 2 with 23 rows reads 3-25. With all 25 rows
    // in view there is nothing to tell, and it is empty.
    EXPECT_EQ(rows_in_view_text(2, 23), "PC rows 3-25 of 25");
    EXPECT_EQ(rows_in_view_text(0, 25), "");
}

TEST(ScreenLayout, ModeThirteenKeepsItsShape)
{
    struct row {
        pane_rect area, picture;
    };
    // The picture keeps the shape of the 80x25 screen, 3.2 columns to a row. In 50 rows it is 50 *
    // 3.2 = 160 columns wide though 240 are free; in 96 columns it is 96 / 3.2 = 30 rows high
    // though 60 are free.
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
    for (bool binary : {false, true})
        for (bool after_prefix : {false, true})
            for (bool paused : {false, true})
            for (int speed = 0; speed < clock_speed_count; ++speed) {
                // A large time makes the line long, and the loops go through each combination of
                // states at every speed, so the longest text is among those measured.
                std::string text = status_line_text({99999.999, speed, paused, after_prefix, binary});
                EXPECT_LE(text.size(), 80u) << text;
                // The states have an order: the keys offered after the prefix hide the paused
                // mark, and that mark hides the speed's name. The search minds upper and lower
                // case, so "PAUSED" does not pass for "Pause".
                EXPECT_NE(text.find(after_prefix ? "Pause" : paused ? "PAUSED" : clock_speeds[speed].name),
                          std::string::npos)
                    << text;
            }
    // This message alone is longer than 80 characters, so the status line cannot hold it whole and
    // still pass the check on its length.
    std::string fault = "the simulated PC stopped on a fault at 99999.999999 s: control passed to 1000:0200, "
                        "where there is no code";
    for (bool ended : {false, true}) {
        // An exit code of 255 is the largest a DOS program can return, so it takes the most room.
        // A run that ended must show that code, and one that did not must still say that it
        // stopped on a fault.
        std::string text = ending_status_text("timerdemo", ended, 255, 99999.999, fault);
        EXPECT_LE(text.size(), 80u) << text;
        EXPECT_NE(text.find(ended ? "exit code 255" : "stopped on a fault"), std::string::npos) << text;
    }
}

}  // namespace
