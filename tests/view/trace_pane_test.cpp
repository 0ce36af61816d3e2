// The trace pane's model: what a rectangle shows of the history as lines arrive, fold, are
// hidden, scrolled, and outgrow the memory.
#include <gtest/gtest.h>

#include <algorithm>

#include "trace_pane.h"
#include "trace_search.h"

namespace {

// A line like the trace's: routine ones are a timer handler's ticks.
trace_entry line(int number, trace_kind kind = trace_kind::keyboard, const char* routine_key = "",
                 int depth = 0)
{
    // The number is both the text and the time in clocks, so line(30) stands at instant 30. An
    // empty routine_key leaves the fold group empty too, and such a line is not folded, whatever
    // its kind.
    std::string text = "line " + std::to_string(number);
    return {sim::clocks(number),         kind,        uint8_t(depth),
            *routine_key ? "ticks" : "", routine_key, {{text_role::plain, text}}};
}

// Asks the pane for its rows and cuts them down to what the tests compare. It suits unwrapped
// rows: a continuation row does not begin with "line" and may hold no '.', and then the searches
// below end in npos and substr throws. Hence the wide default; the tests of wrapping call lines()
// themselves.
std::vector<std::string> shown(trace_pane& pane, int rows, int columns = 200)
{
    std::vector<std::string> texts;
    for (const pane_line& row : pane.lines(rows, columns)) {
        std::string text = plain_text(row);
        // Three searches follow: the decimal point of the time, the two blanks that end its
        // column, then the first character that is not blank. In "    0.000001  ... 94 ticks"
        // these are found at 5, 12 and 14, and the extra blanks of a nested fold are skipped with
        // the column's own.
        if (text.compare(0, 4, "line") != 0)  // a fold's line: past its time column and indent
            text = text.substr(text.find_first_not_of(' ', text.find("  ", text.find('.'))));
        texts.push_back(text);
    }
    return texts;
}

// Takes the view to both ends of the history and back. scroll() is given no size, so a page is
// measured by the rows last asked for, 3 here, and one row stays in view from page to page.
TEST(TracePane, FollowsTheNewestUntilScrolledBackThenStaysWhileLinesArrive)
{
    trace_pane pane;
    for (int i = 0; i < 10; ++i) pane.add(line(i));
    EXPECT_EQ(shown(pane, 3), (std::vector<std::string>{"line 7", "line 8", "line 9"}));
    pane.scroll(trace_scroll::page_up);  // a page is 3 rows: the view's top moves up by 2
    EXPECT_EQ(shown(pane, 3), (std::vector<std::string>{"line 5", "line 6", "line 7"}));
    pane.add(line(10));
    EXPECT_EQ(shown(pane, 3), (std::vector<std::string>{"line 5", "line 6", "line 7"}));
    EXPECT_FALSE(pane.following());
    pane.scroll(trace_scroll::home);
    EXPECT_EQ(shown(pane, 3), (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    pane.scroll(trace_scroll::page_up);  // nothing above the first line
    EXPECT_EQ(shown(pane, 3).front(), "line 0");
    pane.scroll(trace_scroll::page_down);
    EXPECT_EQ(shown(pane, 3), (std::vector<std::string>{"line 2", "line 3", "line 4"}));
    for (int i = 0; i < 4; ++i) pane.scroll(trace_scroll::page_down);
    EXPECT_TRUE(pane.following()) << "a page down that reaches the newest line follows again";
    pane.add(line(11));
    EXPECT_EQ(shown(pane, 3), (std::vector<std::string>{"line 9", "line 10", "line 11"}));
    EXPECT_EQ(pane.line_count(), 12u);
}

TEST(TracePane, RunsOfRoutineLinesFoldIntoOneThatCountsThemByKey)
{
    trace_pane pane;
    pane.add(line(0));
    // The multiples of 6 up to 90 make 15 chained ticks and the other 79 are acknowledged by the
    // program, which gives the counts in the fold.
    for (int i = 1; i <= 94; ++i)
        pane.add(line(i, trace_kind::timer, i % 6 == 0 ? "chained to BIOS" : "EOI by program"));
    pane.add(line(95));
    pane.add(line(96, trace_kind::timer, "EOI by program"));  // runs shorter than 3 stay as they are
    pane.add(line(97, trace_kind::timer, "EOI by program"));
    pane.add(line(98));
    EXPECT_EQ(shown(pane, 10),
              (std::vector<std::string>{"line 0", "... 94 ticks: 79 EOI by program, 15 chained to BIOS",
                                        "line 95", "line 96", "line 97", "line 98"}));
    pane.toggle_folding();
    // Unfolding brings back every line behind the 6 rows: 0 to 98, so 99 rows.
    EXPECT_EQ(shown(pane, 100).size(), 99u);
    EXPECT_EQ(pane.state_text(), "trace: newest, unfolded");
}

TEST(TracePane, HiddenKindsLeaveTheViewAndDoNotBreakARun)
{
    trace_pane pane;
    for (int i = 0; i < 6; ++i) pane.add(line(i, trace_kind::timer, "EOI by program"));
    pane.add(line(6, trace_kind::ports));
    for (int i = 7; i < 10; ++i) pane.add(line(i, trace_kind::timer, "EOI by program"));
    EXPECT_EQ(shown(pane, 10), (std::vector<std::string>{"... 6 ticks: EOI by program", "line 6",
                                                         "... 3 ticks: EOI by program"}));
    pane.toggle_filter(trace_kind::ports);
    pane.add(line(10, trace_kind::ports));  // hidden as it arrives: the run goes on past it
    pane.add(line(11, trace_kind::timer, "EOI by program"));
    EXPECT_EQ(shown(pane, 10), (std::vector<std::string>{"... 10 ticks: EOI by program"}));
    // A line that is shown ends the run, so the tick after it starts a new one, too short to fold.
    pane.add(line(12, trace_kind::run));
    pane.add(line(13, trace_kind::timer, "EOI by program"));
    EXPECT_EQ(shown(pane, 10),
              (std::vector<std::string>{"... 10 ticks: EOI by program", "line 12", "line 13"}));
    pane.toggle_filter(trace_kind::timer);
    pane.toggle_filter(trace_kind::run);  // the run's start and end are always shown
    EXPECT_EQ(shown(pane, 10), (std::vector<std::string>{"line 12"}));
    EXPECT_EQ(pane.state_text(), "trace: newest, folded, hiding timer ports");
    pane.toggle_filter(trace_kind::timer);
    pane.toggle_filter(trace_kind::ports);
    EXPECT_EQ(shown(pane, 10).size(), 7u);  // 6 ticks, 6, 3 ticks, 10, 11, 12, 13
}

// A handler's port lines stand under their interrupt's line: they go with its kind.
TEST(TracePane, AHandlersPortLinesHideWithTheirInterrupt)
{
    trace_pane pane;
    pane.toggle_filter(trace_kind::handler_ports);  // hidden at first: shown
    // The kind says what the line is, and within says whose interrupt it belongs to. Both entries
    // have the same kind, so within is what tells them apart once the timer is filtered out.
    trace_entry eoi = line(2, trace_kind::handler_ports, "", 1);
    eoi.within = trace_kind::timer;
    trace_entry byte = line(4, trace_kind::handler_ports, "", 1);
    byte.within = trace_kind::keyboard;
    pane.add(line(1, trace_kind::timer));
    pane.add(eoi);
    pane.add(line(3, trace_kind::keyboard));
    pane.add(byte);
    EXPECT_EQ(shown(pane, 10), (std::vector<std::string>{"line 1", "line 2", "line 3", "line 4"}));
    pane.toggle_filter(trace_kind::timer);
    EXPECT_EQ(shown(pane, 10), (std::vector<std::string>{"line 3", "line 4"}));
    // shown() answers for a single entry by the filters that the rows go by.
    EXPECT_FALSE(pane.shown(eoi));
    EXPECT_TRUE(pane.shown(byte));
}

TEST(TracePane, NestedLinesFoldOnlyWithTheirOwnDepth)
{
    trace_pane pane;
    for (int i = 0; i < 3; ++i) pane.add(line(i, trace_kind::timer, "EOI by program"));
    pane.add(line(3, trace_kind::keyboard));
    for (int i = 4; i < 8; ++i) pane.add(line(i, trace_kind::timer, "EOI by BIOS", 1));
    pane.add(line(8, trace_kind::timer, "EOI by BIOS"));
    EXPECT_EQ(shown(pane, 10), (std::vector<std::string>{"... 3 ticks: EOI by program", "line 3",
                                                         "... 4 ticks: EOI by BIOS", "line 8"}));
    // The helper strips the indent, so this row is read directly. trace_time_text(4) gives just
    // the width of the time column; the five characters after it are two blanks for depth 1 and
    // the three dots.
    EXPECT_EQ(plain_text(pane.lines(10, 200)[2]).substr(trace_time_text(4).size(), 5), "  ...")
        << "indented as deep as its lines";
}

TEST(TracePane, ScrollingOverFoldedRowsMovesByRows)
{
    trace_pane pane;
    for (int block = 0; block < 5; ++block) {
        pane.add(line(block * 10));
        for (int i = 1; i < 10; ++i) pane.add(line(block * 10 + i, trace_kind::timer, "EOI by program"));
    }
    pane.scroll(trace_scroll::home);
    EXPECT_EQ(shown(pane, 3), (std::vector<std::string>{"line 0", "... 9 ticks: EOI by program", "line 10"}));
    pane.scroll(trace_scroll::page_down);
    EXPECT_EQ(shown(pane, 3),
              (std::vector<std::string>{"line 10", "... 9 ticks: EOI by program", "line 20"}));
    EXPECT_NE(pane.state_text().find("trace: at"), std::string::npos) << pane.state_text();
    pane.toggle_folding();  // the top stays at the same line
    EXPECT_EQ(shown(pane, 3), (std::vector<std::string>{"line 10", "line 11", "line 12"}));
}

TEST(TracePane, ABoundedHistoryFoldsItsOldestRoutineLinesForGoodAndSaysWhatItDrops)
{
    // The limit is on what the pane keeps, not on what it counts: 1002 lines go in, and the fold
    // still says 1000 ticks.
    trace_pane pane(100);
    pane.add(line(0, trace_kind::ports));
    pane.lines(3, 200);
    pane.scroll(trace_scroll::home);  // the view stays at the first line while the rest folds
    for (int i = 1; i <= 1000; ++i) pane.add(line(i, trace_kind::timer, "EOI by program"));
    pane.add(line(1001));
    EXPECT_FALSE(pane.following());
    EXPECT_EQ(shown(pane, 1).front(), "line 0");
    pane.scroll(trace_scroll::end);
    std::vector<std::string> rows = shown(pane, 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "line 0") << "the line that matters is kept";
    // Just the first 28 characters are compared, since the row goes on with the words the next
    // check looks for.
    EXPECT_EQ(rows[1].substr(0, 28), "... 1000 ticks: EOI by progr") << rows[1];
    EXPECT_NE(rows[1].find("folded for good"), std::string::npos) << rows[1];
    // Unfolding cannot bring back ticks that were folded for good, so the rows stay within the
    // limit and do not return to 1002.
    pane.toggle_folding();
    EXPECT_LE(shown(pane, 1000).size(), 100u);

    trace_pane small(100);  // nothing routine to fold: the oldest go, and the first line says so
    for (int i = 0; i < 10; ++i) small.add(line(i));
    small.lines(3, 200);
    small.scroll(trace_scroll::page_up);  // a view on lines that go: it moves to the note
    for (int i = 10; i < 1000; ++i) small.add(line(i));
    EXPECT_NE(plain_text(small.lines(1, 200)[0]).find("older lines dropped"), std::string::npos);
    small.scroll(trace_scroll::end);
    rows = shown(small, 1000);
    ASSERT_LE(rows.size(), 100u);
    std::string note = plain_text(small.lines(1000, 200)[0]);
    int kept = int(rows.size()) - 1;
    EXPECT_NE(note.find(std::to_string(1000 - kept) + " older lines dropped"), std::string::npos) << note;
    EXPECT_EQ(rows.back(), "line 999");
    EXPECT_EQ(rows[1], "line " + std::to_string(1000 - kept));
    EXPECT_EQ(small.line_count(), 1000u);
}

// The time column takes 14 characters and a continuation row is indented by 16. In this text the
// first comma ends at column 52 and the handler's address at 78, so at 80 columns the address
// would still fit, yet the row ends at the comma.
TEST(TracePane, ALongLineGoesOnInRowsBelowItIndentedPastTheTimeColumn)
{
    trace_pane pane;
    pane_line text = {{text_role::dim, "    1.549991  "},
                      {text_role::plain, "IRQ0 tick 105    program: EOI by BIOS, chained to "},
                      {text_role::bios, "BIOS F000:FEA5"},
                      {text_role::plain, " after 6 ticks, BIOS tick count 28"}};
    pane.add({0, trace_kind::timer, 0, "", "", text});
    std::vector<pane_line> rows = pane.lines(5, 80);  // broken after a comma
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(plain_text(rows[0]), "    1.549991  IRQ0 tick 105    program: EOI by BIOS,");
    EXPECT_EQ(plain_text(rows[1]),
              "                chained to BIOS F000:FEA5 after 6 ticks, BIOS tick count 28");
    // The indent and "chained to " share the row's first span, so the address is the second.
    EXPECT_EQ(rows[1][1].role, text_role::bios) << "each part keeps its owner's role";
    EXPECT_EQ(rows[1][1].text, "BIOS F000:FEA5");
    EXPECT_EQ(pane.lines(1, 80).size(), 1u) << "a pane of one row shows the line's last row";
    EXPECT_EQ(plain_text(pane.lines(1, 80)[0]), plain_text(rows[1]));

    // The comma ends at column 52, past the 50 there are, so the first row stops after "by" at 46.
    // The second row has a comma at 21, too early to break at, and runs on to the end of the
    // address at 47.
    rows = pane.lines(5, 50);  // no comma late enough: between two words
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(plain_text(rows[0]), "    1.549991  IRQ0 tick 105    program: EOI by");
    EXPECT_EQ(plain_text(rows[1]), "                BIOS, chained to BIOS F000:FEA5");

    // Column 30 falls in the padding after "105", and the row comes back without those trailing
    // blanks.
    rows = pane.lines(5, 30);  // too narrow to go on usefully: cut
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(plain_text(rows[0]), "    1.549991  IRQ0 tick 105");

    // A pane beside the screen: a column's padding does not start a row, and a fold goes on too.
    trace_pane beside;
    // The key's text ends at column 43 and its padding at 51, past the 44 there are. "BIOS"
    // therefore goes to the next row, and the blanks before it are dropped.
    beside.add({0,
                trace_kind::keyboard,
                0,
                "",
                "",
                {{text_role::dim, trace_time_text(0)},
                 {text_role::plain, "IRQ1 byte 9C (Enter released)        "},
                 {text_role::bios, "BIOS"},
                 {text_role::plain, ": EOI by BIOS"}}});
    // The multiples of 6 from 0 to 96 make 17 chained ticks and leave 83. Tick 0 is chained, so
    // that key is named first though it is the rarer: keys stand in the order they first come, not
    // by count.
    for (int i = 0; i < 100; ++i)
        beside.add(line(i, trace_kind::timer, i % 6 ? "EOI by program" : "chained to BIOS"));
    std::vector<std::string> texts;
    for (const pane_line& row : beside.lines(10, 44)) texts.push_back(plain_text(row));
    EXPECT_EQ(texts, (std::vector<std::string>{trace_time_text(0) + "IRQ1 byte 9C (Enter released)",
                                               std::string(16, ' ') + "BIOS: EOI by BIOS",
                                               trace_time_text(0) + "... 100 ticks: 17 chained to",
                                               std::string(16, ' ') + "BIOS, 83 EOI by program"}));
}

TEST(TracePane, PagesMoveByTheRowsShownWrappedLinesIncluded)
{
    trace_pane pane;
    for (int i = 0; i < 20; ++i) {
        trace_entry entry = line(i);
        if (i % 2) entry.text[0].text += " and a long tail of words that wraps onto a second row";
        pane.add(entry);
    }
    // Asking for rows first gives the scrolls their page: the width matters as much as the height,
    // because it decides which lines wrap.
    pane.lines(4, 50);
    pane.scroll(trace_scroll::home);
    EXPECT_EQ(pane.lines(4, 50).size(), 4u);
    EXPECT_EQ(plain_text(pane.lines(4, 50)[0]), "line 0");
    pane.scroll(trace_scroll::page_down);  // rows 0, 1 (two rows) go by: line 1's last row stays
    EXPECT_EQ(plain_text(pane.lines(4, 50)[0]), "line 2");
    pane.scroll(trace_scroll::page_up);
    EXPECT_EQ(plain_text(pane.lines(4, 50)[0]), "line 0");
    pane.scroll(trace_scroll::end);
    pane.scroll(trace_scroll::page_up);
    // The newest four rows were line 17's second, 18, and 19's two: line 17's first row stays.
    EXPECT_EQ(plain_text(pane.lines(4, 50)[0]), "line 15 and a long tail of words that wraps onto a");
    EXPECT_EQ(plain_text(pane.lines(4, 50)[3]), "line 17 and a long tail of words that wraps onto a");
}

// show_line_of() goes to the last line at or before the instant, whereas show_time() goes to the
// first at or after it.
TEST(TracePane, AnEventShowsTheLineItHappenedInUnfoldingItsRun)
{
    trace_pane pane;
    pane.add(line(0));
    for (int i = 1; i <= 6; ++i) pane.add(line(10 * i, trace_kind::timer, "EOI by program"));  // folded: one row
    pane.add(line(100));
    ASSERT_TRUE(pane.folding());
    // Folding goes off for the whole pane and not for this run alone, as folding() then reports.
    pane.show_line_of(31);  // a mark 1 after the tick at 30, inside its interrupt
    EXPECT_FALSE(pane.folding()) << "the fold hid the tick's own line";
    EXPECT_EQ(shown(pane, 1).front(), "line 30");
    pane.show_line_of(100);
    EXPECT_EQ(shown(pane, 1).front(), "line 100") << "a line at the very instant is its own";
}

}  // namespace

namespace {

TEST(TracePane, SearchMovesTheViewToTheNextLineShownThatHoldsTheTextAndRoundPastTheEnd)
{
    trace_pane pane;
    for (int i = 0; i < 30; ++i) pane.add(line(i, i % 2 ? trace_kind::timer : trace_kind::keyboard));
    EXPECT_TRUE(pane.find("line 1"));  // following the newest, the next line is the oldest
    EXPECT_EQ(shown(pane, 2), (std::vector<std::string>{"line 1", "line 2"}));
    EXPECT_TRUE(pane.find("line 1"));
    EXPECT_EQ(shown(pane, 1).front(), "line 10");
    EXPECT_EQ(pane.state_text(), "trace: at 0.000008 s, folded") << "the time without its column's padding";
    EXPECT_TRUE(pane.find("line 1", true));
    EXPECT_EQ(shown(pane, 1).front(), "line 1");
    EXPECT_TRUE(pane.find("line 1", true)) << "round past the start to the newest that holds it";
    EXPECT_EQ(shown(pane, 1).front(), "line 19");
    pane.toggle_filter(trace_kind::timer);  // the odd lines are hidden: found no more
    EXPECT_FALSE(pane.find("line 19"));
    EXPECT_TRUE(pane.find("line 28"));
    EXPECT_EQ(shown(pane, 1).front(), "line 28");
    EXPECT_FALSE(pane.find("nothing like it"));
    EXPECT_EQ(shown(pane, 1).front(), "line 28") << "a search that finds nothing leaves the view";
}

}  // namespace

namespace {

// The text of the rows in text_role::match, a row's marks joined.
std::vector<std::string> marked(trace_pane& pane, int rows)
{
    // One string for each row, empty where nothing is marked. Two marks in a row would run
    // together, so the text looked for should occur once in a line.
    std::vector<std::string> marks;
    for (const pane_line& row : pane.lines(rows, 200)) {
        std::string text;
        for (const text_span& span : row)
            if (span.role == text_role::match) text += span.text;
        marks.push_back(text);
    }
    return marks;
}

// find() answers with an empty string when it has moved the view and with a message when it has
// not. found() turns true on a success and false again when the text is set.
TEST(TraceSearch, TypedTextIsMarkedFindsGoOnRoundEitherEndAndAMissIsSaidAndMovesNothing)
{
    trace_pane pane;
    for (int i = 0; i < 12; ++i) pane.add(line(i, i % 2 ? trace_kind::timer : trace_kind::keyboard));
    trace_search search(pane);
    EXPECT_EQ(search.find(), "type what to look for");
    EXPECT_TRUE(pane.following()) << "nothing to look for moves nothing";

    search.set_text("ne 1");  // lines 1, 10 and 11: marked as typed, the view where it was
    EXPECT_FALSE(search.found());
    EXPECT_TRUE(pane.following());
    EXPECT_EQ(marked(pane, 3), (std::vector<std::string>{"", "ne 1", "ne 1"}));  // lines 9, 10, 11
    EXPECT_EQ(search.find(), "");
    EXPECT_TRUE(search.found());
    EXPECT_EQ(shown(pane, 1).front(), "line 1") << "following the newest, the next match is the oldest";
    EXPECT_EQ(search.find(), "");
    EXPECT_EQ(shown(pane, 1).front(), "line 10");
    EXPECT_EQ(search.find(), "");
    EXPECT_EQ(search.find(), "");
    EXPECT_EQ(shown(pane, 1).front(), "line 1") << "next, round past the end";
    EXPECT_EQ(search.find(true), "");
    EXPECT_EQ(shown(pane, 1).front(), "line 11") << "previous, round past the start";

    search.set_text("ne 1x");
    EXPECT_FALSE(search.found()) << "typing again starts the search anew";
    EXPECT_EQ(search.find(), "not in the trace shown");
    EXPECT_FALSE(search.found());
    EXPECT_EQ(shown(pane, 1).front(), "line 11") << "a miss leaves the view";
    pane.toggle_filter(trace_kind::timer);  // lines 1 and 11 hidden: only line 10 is left
    search.set_text("ne 1");
    EXPECT_EQ(search.find(true), "");
    EXPECT_EQ(shown(pane, 1).front(), "line 10");
    EXPECT_EQ(search.find(true), "") << "the one match shown, found again";
    EXPECT_EQ(shown(pane, 1).front(), "line 10");
    search.set_text("line 11");
    EXPECT_EQ(search.find(), "not in the trace shown") << "a hidden line is not found";

    search.close();
    EXPECT_EQ(search.text(), "");
    EXPECT_EQ(marked(pane, 3), (std::vector<std::string>{"", "", ""})) << "closed: nothing marked";
    EXPECT_EQ(shown(pane, 1).front(), "line 10") << "closed: the view stays";
}

TEST(TracePane, AnInstantShowsItsFirstLineOrTheNewest)
{
    trace_pane pane;
    for (int i = 0; i < 20; ++i) pane.add(line(2 * i));  // at times 0, 2, 4, ...
    pane.show_time(7);
    EXPECT_EQ(shown(pane, 2), (std::vector<std::string>{"line 8", "line 10"}));
    pane.show_time(8);
    EXPECT_EQ(shown(pane, 1).front(), "line 8");
    pane.show_time(1000);
    EXPECT_TRUE(pane.following()) << "an instant after every line follows the newest";
}

}  // namespace

namespace {

TEST(TracePane, TheSearchedTextIsMarkedAndTheWholeHistoryIsWrittenHiddenKindsToo)
{
    trace_pane pane;
    for (int i = 0; i < 5; ++i) pane.add(line(i, i == 2 ? trace_kind::timer : trace_kind::keyboard));
    pane.highlight("ne 3");
    for (const pane_line& row : pane.lines(5, 200)) {
        std::string marked;
        for (const text_span& span : row)
            if (span.role == text_role::match) marked += span.text;
        EXPECT_EQ(marked, plain_text(row).find("ne 3") != std::string::npos ? "ne 3" : "") << plain_text(row);
    }
    pane.toggle_filter(trace_kind::timer);
    EXPECT_EQ(pane.history_text(), "line 0\nline 1\nline 2\nline 3\nline 4\n") << "hidden from the view, not the file";
}

}  // namespace

namespace {

// A line that changes the machine, as the trace marks the PIT programmed or a vector set.
trace_entry kept_line(int number, trace_kind kind)
{
    // The flag, not the kind, is what sets such a line apart: the test below adds port lines both
    // with it and without it.
    trace_entry entry = line(number, kind);
    entry.keeps = true;
    return entry;
}

TEST(TracePane, ABoundedHistoryKeepsTheLinesThatChangeTheMachineAndNotesWhatWentBetween)
{
    // Every 150th line changes the machine (the PIT programmed, a vector set, a mode set); the rest
    // are of kinds that go first (keys, calls, other port accesses).
    const trace_kind kept_kinds[] = {trace_kind::ports, trace_kind::vectors, trace_kind::screen};
    const trace_kind other_kinds[] = {trace_kind::keyboard, trace_kind::calls, trace_kind::ports};
    trace_pane pane(100);
    std::vector<std::string> kept;
    for (int i = 0; i < 3000; ++i) {
        bool keeps = i % 150 == 0;
        pane.add(keeps ? kept_line(i, kept_kinds[i / 150 % 3]) : line(i, other_kinds[i % 3]));
        if (keeps) kept.push_back("line " + std::to_string(i));
    }
    std::vector<std::string> rows = shown(pane, 10000);
    ASSERT_LE(rows.size(), 100u);
    uint64_t noted = 0, lines = 0;
    std::vector<std::string> kept_shown;
    for (const std::string& text : rows) {
        if (text.find(" dropped to keep the memory bounded") != std::string::npos) {
            // The number stands after the dots, and stoull stops at the blank that follows it.
            noted += std::stoull(text.substr(text.find("... ") + 4));
            continue;
        }
        ++lines;
        if (std::find(kept.begin(), kept.end(), text) != kept.end()) kept_shown.push_back(text);
    }
    EXPECT_EQ(kept_shown, kept) << "every line that changes the machine, in order";
    // Shown and noted lines must add up to the 3000 added: a line dropped without being counted,
    // or counted and still shown, would break the sum.
    EXPECT_EQ(noted + lines, 3000u) << "the notes count every line that went";
    EXPECT_EQ(rows.back(), "line 2999") << "the newest stay";
    EXPECT_EQ(rows[0], "line 0");
    EXPECT_EQ(rows[1], "... 149 older lines dropped to keep the memory bounded") << "in place of what went";
    EXPECT_EQ(rows[2], "line 150");
    EXPECT_EQ(pane.line_count(), 3000u);
}

}  // namespace
