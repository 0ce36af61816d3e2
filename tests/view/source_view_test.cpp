// The source beside the trace: a whole run of each program on the host build, its trace lines
// with the lines of the handler's source that made them marked. The expected lines are found by
// their text in the embedded source, so the test follows the file as it is edited.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "keydemo.h"
#include "keys.h"
#include "pc_hardware.h"
#include "scenario.h"
#include "source_view.h"
#include "test_machine.h"
#include "timerdemo.h"
#include "trace.h"

namespace {

using namespace sim;

// A trace line of the run and what the source view shows beside it.
struct shown_line {
    // The trace line as plain text, without the roles that its pieces have on the screen.
    std::string text;
    // The path as the source view gives it, relative to the project, such as
    // "timerdemo/tick_handler.cpp".
    std::string path;
    std::vector<std::string> marked;  // the marked lines' text
};

// In the program's process: each line with its listing, written to a file of the test's.
FILE* listing_output;
// Set at the first event, when the account and the trace writer are started. It is cleared before
// each run so that one case does not go on with another's state.
bool listing_started;
// Gets each event before the trace writer does; the writer is started with this same account and
// works from it.
interrupt_account listing_account;
trace_writer listing_trace;
// Kept here because the callbacks capture nothing and so find what they need in these variables.
const char* listed_program;

// Runs the program with the given keys and returns its trace lines, each with the source lines
// marked for it. The listings are made while the program runs, in its own process, so they come
// back through a temporary file with one line of tab-separated fields for each trace line.
std::vector<shown_line> lines_with_sources(void (*main_procedure)(), const char* program,
                                           const key_script& keys)
{
    char path[] = "/tmp/source-view-XXXXXX";
    // mkstemp replaces the X's in the array with the name it chose, so `path` must be a writable
    // array and names the real file from here on.
    int descriptor = mkstemp(path);
    if (descriptor < 0) ADD_FAILURE() << "no file for the lines";
    listing_output = fdopen(descriptor, "w");
    listing_started = false;
    listed_program = program;
    machine_config config;
    config.keyboard = keys.bytes;
    // The events are used as they arrive in on_event, and nothing here reads them from the result
    // afterwards.
    config.record_events = false;
    config.on_event = [](const machine_event& event) {
        if (!listing_started) {
            listing_account.start();
            // Called for each finished trace line. The source view is static, so the embedded
            // sources are set up once and not for each entry.
            listing_trace.start_entries(listing_account, [](const trace_entry& entry) {
                static const source_view sources;
                source_listing listing = sources.listing(entry, listed_program);
                fprintf(listing_output, "%s\t%s", plain_text(entry.text).c_str(), listing.path.c_str());
                for (unsigned line : listing.marked)
                    fprintf(listing_output, "\t%s", listing.lines[line - 1].c_str());
                fputc('\n', listing_output);
            });
            listing_started = true;
        }
        // The order matters: the writer reads the account, which must already have taken in this
        // event.
        listing_account.event(event);
        listing_trace.event(event);
    };
    // The last argument flushes the lines that stdio still holds in the program's process. The
    // parent has its own copy of the stream, and closing that would not write them.
    run_result result = run(program::host(main_procedure), config, [] {
        fflush(listing_output);
        return true;
    });
    // An expectation only, so that the lines written before a failed end are still read and the
    // file is still removed.
    EXPECT_EQ(result.how, outcome::ended) << result.describe();
    fclose(listing_output);
    std::ifstream file(path);
    std::vector<shown_line> lines;
    for (std::string line; std::getline(file, line);) {
        // Splits the line at its tabs: first the trace text, then the path, then one field for
        // each marked line. A tab inside a source line would count as a separator and give one
        // field too many.
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // A line with an empty path ends in its tab and splits into a single field. It has no
        // source to show, and taking it further would read a second field that is not there.
        if (fields.size() < 2) continue;
        lines.push_back({fields[0], fields[1], std::vector<std::string>(fields.begin() + 2, fields.end())});
    }
    unlink(path);
    return lines;
}

// One kind of interrupt: the program to run, the trace line to look for, and the file and lines
// that must be shown beside it.
struct marking_case {
    const char* what;
    const char* program;
    const char* line_pattern;  // the first trace line that matches
    const char* file;
    std::vector<const char*> marked;  // a piece of the text of each line marked, in order
};

// GoogleTest finds this function by its name and uses it to print the parameter; without it a
// failure would show the structure's raw bytes.
void PrintTo(const marking_case& c, std::ostream* out) { *out << c.what; }

class SourceBesideTheTrace : public ::testing::TestWithParam<marking_case> {};

TEST_P(SourceBesideTheTrace, TheLinesThatDidWhatTheTraceLineSaysAreMarked)
{
    const marking_case& c = GetParam();
    // The keys depend only on the program, so the cases of one program look for different lines in
    // the same course of events.
    key_script keys;
    keys.press(milliseconds(100), "Enter");
    if (std::string(c.program) == "timerdemo") {
        keys.press(milliseconds(1600), "A");
    } else {
        // The patterns for keydemo look for the bytes E1 and 1E, which come from Pause and A.
        // Without either key its case would find no trace line.
        keys.press(milliseconds(300), "Pause").press(milliseconds(600), "A");  // the A ends it
    }
    void (*main_procedure)() = std::string(c.program) == "timerdemo" ? timerdemo_main : keydemo_main;
    std::vector<shown_line> lines = lines_with_sources(main_procedure, c.program, keys);
    const std::regex pattern(c.line_pattern);
    // Takes the first match, as a pattern such as "tick \d+" may fit many lines of the run.
    auto found = std::find_if(lines.begin(), lines.end(),
                              [&](const shown_line& line) { return std::regex_search(line.text, pattern); });
    // Must stop the test here, because the checks below go through the iterator.
    ASSERT_NE(found, lines.end()) << "no trace line matches " << c.line_pattern;
    SCOPED_TRACE(found->text);
    EXPECT_EQ(found->path, c.file);
    // The exact number matters as much as the text: a line marked in excess is a failure too. It
    // also keeps the loop below within both lists.
    ASSERT_EQ(found->marked.size(), c.marked.size());
    for (size_t i = 0; i < c.marked.size(); ++i)
        EXPECT_NE(found->marked[i].find(c.marked[i]), std::string::npos) << "marked: " << found->marked[i];
}

// Text looked for in the programs' sources, so it has to follow their spelling, blanks included.
const char* const EOI_WRITE = "port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI)";

INSTANTIATE_TEST_SUITE_P(
    EachKindOfInterrupt, SourceBesideTheTrace,
    ::testing::Values(
        marking_case{"an ordinary tick",
                     "timerdemo",
                     R"(IRQ0 tick 1 +program: EOI by program$)",
                     "timerdemo/tick_handler.cpp",
                     {EOI_WRITE}},
        marking_case{"a chaining tick",
                     "timerdemo",
                     R"(IRQ0 tick \d+ +program: EOI by BIOS, chained to BIOS)",
                     "timerdemo/tick_handler.cpp",
                     {"call_previous_handler(previous_timer_handler)"}},
        marking_case{"the message tick",
                     "timerdemo",
                     R"(IRQ0 tick 101 +program: EOI by program, message written)",
                     "timerdemo/tick_handler.cpp",
                     {"console_write_line(tick_message)", EOI_WRITE}},
        marking_case{"a Pause byte swallowed",
                     "keydemo",
                     R"(IRQ1 byte E1 .*program: swallowed, EOI by program)",
                     "keydemo/keyboard_filter.cpp",
                     {"void acknowledge_interrupt() { port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI); }",
                      "port_in(KEYBOARD_DATA_PORT)"}},
        marking_case{"a byte passed on",
                     "keydemo",
                     R"(IRQ1 byte 1E .*program: passed on to BIOS)",
                     "keydemo/keyboard_filter.cpp",
                     {"port_in(KEYBOARD_DATA_PORT)", "call_previous_handler(previous_keyboard_handler)"}}),
    [](const ::testing::TestParamInfo<marking_case>& info) {
        // Test names may hold only letters, digits and underscores, so "an ordinary tick" becomes
        // "an_ordinary_tick". Two descriptions must not differ in punctuation alone, since the
        // names have to be unique.
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += isalnum(*c) ? *c : '_';
        return name;
    });

// A call site is the call's that made the event: a handler that an interrupt starts inside a
// platform call of the main flow has its own, and the main flow's calls keep theirs around it.
constexpr unsigned HANDLER_READ_LINE = __LINE__ + 3;  // the port_in below
INTERRUPT_HANDLER(read_and_acknowledge)
{
    port_in(KEYBOARD_DATA_PORT);
    port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
}

// Both line constants count the lines down to the call they stand for, this one four and the one
// above three. A line added or removed in between, even a comment, makes the checks on the call
// sites fail unless the number is changed with it.
constexpr unsigned MAIN_FLOW_WRITE_LINE = __LINE__ + 4;  // the far_write_characters below
void write_a_long_row()
{
    static const char cells[200] = {};
    far_write_characters(0xB800, 0, cells, 200, 0x07);
}

TEST(CallSites, AHandlerTakenInsideACallOfTheMainFlowHasItsOwn)
{
    key_script keys;
    // Sent as a single make code with no release, so that there is one interrupt and one read of
    // the port.
    keys.send(milliseconds(3), {0x1E});  // due while the 200 cells below are written, a clock each
    machine_config config;
    config.keyboard = keys.bytes;
    run_result result = run(
        +[] {
            set_interrupt_vector(KEYBOARD_VECTOR, read_and_acknowledge);
            while (now() < milliseconds(3) - 100) key_available();
            // The wait ended about 100 clocks before the byte is due and the write takes 200, so
            // the interrupt falls near its middle, with cells written on both sides of it.
            write_a_long_row();
            dos_terminate(0);
        },
        config);
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    std::vector<machine_event> reads = result.events_of(event_kind::port_in);
    // Exactly one read, the handler's. The checks below take the first element, so the test must
    // not go on without it.
    ASSERT_EQ(reads.size(), 1u);
    ASSERT_TRUE(reads[0].site.known());
    EXPECT_EQ(reads[0].site.line, HANDLER_READ_LINE);
    std::vector<machine_event> writes = result.events_of(event_kind::text_write);
    ASSERT_EQ(writes.size(), 200u);
    // The first cell before the read and the last one after it prove that the handler ran inside
    // the write; otherwise the site checks would pass without testing any nesting.
    EXPECT_LT(writes.front().time, reads[0].time);
    EXPECT_GT(writes.back().time, reads[0].time) << "the byte came inside the write";
    // The cells written after the handler returned must name the main flow's call again, so its
    // site has to come back once the handler's own calls are over.
    for (const machine_event& write : writes) EXPECT_EQ(write.site.line, MAIN_FLOW_WRITE_LINE);
    EXPECT_EQ(writes[0].site.file, reads[0].site.file) << "both calls are in this file";
    for (const machine_event& taken : result.events_of(event_kind::interrupt))
        EXPECT_FALSE(taken.site.known()) << "the processor takes an interrupt: nobody's call";
}

// The embedded text is the file's, line for line, and a site the sources do not hold marks
// nothing: the handler's file is shown as it is.
TEST(SourceView, ShowsTheHandlersFileWhereNoSiteIsInTheProgramsSources)
{
    // Small made-up sources: one program with two files, of which only the second defines an
    // interrupt handler, and another program whose handler file has the same name in a different
    // directory.
    const program_source_file files[] = {
        {"demo", "demo/main.cpp", "int main()\n{\n}\n"},
        {"demo", "demo/handler.cpp", "// one\nINTERRUPT_HANDLER(h)\n{\n    port_out(0x20, 0x20);\n}"},
        {"other", "other/handler.cpp", "INTERRUPT_HANDLER(o) {}\n"},
    };
    test_machine machine;
    machine.start({});
    source_view view(files, 3);
    EXPECT_STREQ(view.handler_file("demo")->path, "demo/handler.cpp");
    EXPECT_EQ(view.handler_file("none"), nullptr);
    trace_entry entry = {};
    // The first site is in no known source and is dropped. The other two have a build directory in
    // front, so they must be matched by the end of their path.
    entry.sites = {make_source_site("/elsewhere/shell/console.cpp", 4),
                   make_source_site("/build/demo/handler.cpp", 4),
                   make_source_site("/build/demo/handler.cpp", 2)};
    source_listing marked = view.listing(entry, "demo");
    EXPECT_EQ(marked.path, "demo/handler.cpp");
    ASSERT_EQ(marked.lines.size(), 5u) << "a last line with no newline is a line";
    EXPECT_EQ(marked.lines[3], "    port_out(0x20, 0x20);");
    // In ascending order, although the sites came as 4 and then 2.
    EXPECT_EQ(marked.marked, (std::vector<unsigned>{2, 4}));
    EXPECT_TRUE(marked.marks(4));
    EXPECT_FALSE(marked.marks(3));
    // The path ends in "demo/handler.cpp" as plain text, but its directory is "xdemo", so the
    // match must begin at a whole directory name.
    entry.sites = {make_source_site("/build/xdemo/handler.cpp", 4),
                   make_source_site("/build/other/handler.cpp", 1)};
    source_listing unmarked = view.listing(entry, "demo");
    EXPECT_EQ(unmarked.path, "demo/handler.cpp")
        << "another program's file, or one only named alike, is not shown";
    EXPECT_TRUE(unmarked.marked.empty());
    entry.sites = {};
    EXPECT_TRUE(view.listing(entry, "demo").marked.empty()) << "the real .COM's lines have no sites";
    // No marks does not mean no text: all five lines are still there to be shown.
    EXPECT_EQ(view.listing(entry, "demo").lines.size(), 5u);
}

// Beside the trace: the line chosen by its row, else the interrupt under way, else the newest
// line the program's code made; a line of nobody's code in the program is not kept.
TEST(SourceBeside, ShowsTheChosenLineElseTheInterruptUnderWayElseTheNewest)
{
    test_machine machine;
    machine.start({});
    source_beside_trace beside;
    beside.start("timerdemo");
    const std::string handler = source_view().handler_file("timerdemo")->path;
    // Builds a finished trace entry with one plain piece of text and the given call sites.
    auto line_of = [](const std::string& text, std::vector<source_site> sites) {  // sites: make_source_site
        trace_entry entry = {};
        entry.text = {{text_role::plain, text}};
        entry.sites = std::move(sites);
        return entry;
    };
    const char* file = "/src/timerdemo/tick_handler.cpp";
    // The line numbers 39, 35 and 26 differ from entry to entry, so the marks alone tell which
    // entry a listing was made from.
    beside.add(
        line_of("    1.000000  IRQ0 tick 1      program: EOI by program", {make_source_site(file, 39)}));
    beside.add(line_of(
        "    1.010000  IRQ0 tick 2      program: EOI by BIOS, chained to BIOS F000:FEA5 after 2 ticks",
        {make_source_site(file, 35)}));
    // The newest line of all, but its one site is in the BIOS. It must not take the place of the
    // tick before it.
    beside.add(line_of("    1.020000  IRQ1 byte 1E (A pressed)  BIOS: EOI by BIOS",
                       {make_source_site("/src/bios.cpp", 3)}));
    EXPECT_EQ(beside.listing({}).path, handler);
    EXPECT_EQ(beside.listing({}).marked, std::vector<unsigned>{35}) << "the newest of the program's lines";
    std::vector<trace_entry> under_way = {
        line_of("    1.030000  IRQ0 tick 3      program: under way", {make_source_site(file, 26)})};
    // An interrupt still under way goes before the finished lines, so 26 is marked and not 35.
    EXPECT_EQ(beside.listing(under_way).marked, std::vector<unsigned>{26});
    // A row taken from the screen may be cut and filled with blanks, so here "EOI by" and four
    // blanks must still find the line that goes on with "program".
    EXPECT_TRUE(beside.choose("    1.000000  IRQ0 tick 1      program: EOI by    "));
    EXPECT_EQ(beside.listing(under_way).marked, std::vector<unsigned>{39})
        << "the row cut at the pane's width";
    EXPECT_FALSE(beside.choose("    1.020000  IRQ1 byte 1E")) << "a line with none of the program's sites";
    // The failed choice still counts as a choice: nothing is marked, rather than falling back to
    // the interrupt under way.
    EXPECT_TRUE(beside.listing(under_way).marked.empty());
    EXPECT_EQ(beside.listing(under_way).path, handler) << "the handler's file still shown";
    // An empty row takes the choice back, after which the newest line is shown again.
    EXPECT_FALSE(beside.choose(""));
    EXPECT_EQ(beside.listing({}).marked, std::vector<unsigned>{35});
}

// A pane's rows: the heading, then a window of numbered lines that holds the first marked one
// with some lines above it, never running past the file's end.
TEST(SourceView, ThePanesRowsShowTheFirstMarkedLineWithTheLinesAroundIt)
{
    source_listing listing = {"demo/handler.cpp", {}, {}};
    for (int i = 1; i <= 50; ++i) listing.lines.push_back("line " + std::to_string(i));
    // The lines marked and the first numbered row that the window must then show.
    struct window_case {
        std::vector<unsigned> marked;
        const char* first_shown;
    };
    const window_case cases[] = {{{}, "   1  line 1"}, {{20, 22}, "  17  line 17"}, {{50}, "  41  line 41"}};
    for (const window_case& c : cases) {
        listing.marked = c.marked;
        std::vector<pane_line> rows = source_rows(listing, 11, 30, "a note");
        SCOPED_TRACE(c.first_shown);
        ASSERT_EQ(rows.size(), 11u);
        EXPECT_EQ(plain_text(rows[0]), " source: demo/handler.cpp  a n") << "cut at the width";
        EXPECT_EQ(plain_text(rows[1]), c.first_shown);
        for (size_t i = 1; i < rows.size(); ++i) {
            bool marked = plain_text(rows[i])[0] == '>';
            // The mark is in column 0 and the number in the three after it; stoul skips the blanks
            // in front of a short number.
            unsigned number = unsigned(std::stoul(plain_text(rows[i]).substr(1, 3)));
            EXPECT_EQ(marked, listing.marks(number)) << plain_text(rows[i]);
            // The colour role must agree with the mark, so that the two ways of showing a marked
            // line do not drift apart.
            EXPECT_EQ(rows[i][0].role, marked ? text_role::program : text_role::plain);
        }
    }
}

TEST(SourceView, TheEmbeddedSourcesAreTheProgramsFiles)
{
    // With no arguments the view holds the sources embedded at build time, unlike the made-up
    // files of the tests above.
    source_view view;
    ASSERT_NE(view.handler_file("timerdemo"), nullptr);
    EXPECT_STREQ(view.handler_file("timerdemo")->path, "timerdemo/tick_handler.cpp");
    ASSERT_NE(view.handler_file("keydemo"), nullptr);
    EXPECT_STREQ(view.handler_file("keydemo")->path, "keydemo/keyboard_filter.cpp");
    // Read from the source tree at run time and compared in full, so an edit that was not embedded
    // again shows up as a failure here.
    std::ifstream file(std::string(PROJECT_SOURCE_DIR) + "/timerdemo/tick_handler.cpp");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), view.handler_file("timerdemo")->text);
}

}  // namespace
