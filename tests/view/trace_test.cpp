// The trace fed with the simulated PC's events one by one: what each kind of interrupt says and
// whether it is routine, what happens when the machine stops inside a handler, and text written
// by the main flow.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "machine_state.h"
#include "test_machine.h"
#include "trace.h"

namespace {

using sim::code_owner;
using sim::event_kind;

// Interrupt vectors, not IRQ numbers: IRQ0 comes in through vector 08h and IRQ1 through 09h.
constexpr uint8_t TIMER = 0x08, KEYBOARD = 0x09;
// A handler's address decides whom a line names as its owner: this one reads "program", and the
// two in the BIOS segment read "BIOS".
constexpr handler_address PROGRAM_HANDLER = make_handler_address(sim::PROGRAM_SEGMENT, 0x0150);
constexpr handler_address BIOS_TIMER = make_handler_address(sim::BIOS_SEGMENT, 0xFEA5);
constexpr handler_address BIOS_KEYBOARD = make_handler_address(sim::BIOS_SEGMENT, 0xE987);
// A row is 80 cells of two bytes, character and attribute, so 160 bytes; row 24 is the last of 25.
constexpr uint32_t BOTTOM_ROW = sim::linear(0xB800, 24 * 160);

// Feeds hand-made events to an interrupt_account and a trace_writer and collects the entries that
// come out. The program and the BIOS do not run here, so each test gives every event a handler
// would have caused, with its time.
class Trace : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim::machine_config config;
        config.record_events = false;
        machine.start(config);
        // The handlers' port lines apart: the other lines are the trace as text has them.
        account.start();
        // The entries go to one of two lists by kind, and the text of each goes to in_order as
        // well, which is what the test of time order reads.
        trace.start_entries(account, [this](const trace_entry& entry) {
            (entry.kind == trace_kind::handler_ports ? port_lines : lines).push_back(entry);
            in_order.push_back(plain_text(entry.text));
        });
    }

    // The clock is set to the event's time before anything else, because end() is given no time
    // and the lines it closes are stamped from the clock. The account takes the event before the
    // trace that was started on it, so keep the two calls in this order.
    void event(sim::clocks time, event_kind kind, code_owner owner, uint8_t number = 0, uint8_t value = 0,
               uint16_t port = 0, uint32_t address = 0)
    {
        sim::state().now = time;
        sim::machine_event happened = {time, kind, owner, number, value, port, address, {}};
        account.event(happened);
        trace.event(happened);
    }
    // The non-specific end of interrupt: the value 20h written to port 20h of the 8259A.
    void eoi(sim::clocks time, code_owner owner) { event(time, event_kind::port_out, owner, 0, 0x20, 0x20); }

    // Reads from lines alone, so an index does not count the handlers' port lines. A missing line
    // makes at() throw.
    std::string text(size_t line) const
    {
        std::string whole = plain_text(lines.at(line).text);
        return whole.substr(trace_time_text(0).size());  // past the time column
    }

    test_machine machine;
    interrupt_account account;
    trace_writer trace;
    std::vector<trace_entry> lines;
    std::vector<trace_entry> port_lines;
    // The order of arrival across both lists, which the two lists by themselves cannot show.
    std::vector<std::string> in_order;  // every line, both kinds
};

// A tick folds when it has exactly one EOI and nothing else to tell. No EOI or two of them get a
// warning span and an empty fold key; a tick with a message is not warned about, but does not fold
// either.
TEST_F(Trace, EachTickSaysWhoAcknowledgedItFirstAndOnlyTheRoutineOnesFold)
{
    struct tick_case {
        const char* what;
        std::vector<code_owner> eois;
        bool chained;
        const char* character;  // written to the bottom row
        const char* says;
        const char* fold_key;  // "": a line that matters
    };
    const tick_case cases[] = {
        {"acknowledged", {code_owner::program}, false, "", "program: EOI by program", "EOI by program"},
        {"chained",
         {code_owner::bios},
         true,
         "",
         "program: EOI by BIOS, chained to BIOS F000:FEA5 after 2 ticks, BIOS tick count 7",
         "chained to BIOS"},
        {"no EOI", {}, false, "", "program: NO EOI: the 8259A holds back IRQ0 and below", ""},
        {"two EOIs",
         {code_owner::program, code_owner::bios},
         true,
         "",
         "program: 2 EOIs, by program BIOS, chained to BIOS F000:FEA5 after 2 ticks, BIOS tick count 7",
         ""},
        {"a message",
         {code_owner::program},
         false,
         "OK",
         "program: EOI by program, message written in 0Eh: 2 characters at row 24 \"OK\"",
         ""},
    };
    sim::clocks time = 1000;
    for (const tick_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restarting the account and the trace sets the tick count back, so the tick looked at is
        // number 2 in each case.
        lines.clear();
        // The handlers' port lines apart: the other lines are the trace as text has them.
        account.start();
        trace.start_entries(account, [this](const trace_entry& entry) {
            (entry.kind == trace_kind::handler_ports ? port_lines : lines).push_back(entry);
            in_order.push_back(plain_text(entry.text));
        });
        event(time, event_kind::vector_set, code_owner::program, TIMER, 0, 0, PROGRAM_HANDLER);
        // A first tick with neither an EOI nor a chained call. It makes the chained cases read
        // "after 2 ticks", and its line is not examined.
        event(time + 10, event_kind::interrupt, code_owner::program, TIMER, 0, 0, PROGRAM_HANDLER);
        event(time + 11, event_kind::interrupt_return, code_owner::program, TIMER, 0, 0, PROGRAM_HANDLER);
        event(time + 20, event_kind::interrupt, code_owner::program, TIMER, 0, 0, PROGRAM_HANDLER);
        // One event for each character, two bytes apart in text memory, as the attribute lies
        // between them.
        for (size_t i = 0; c.character[i]; ++i)
            event(time + 21, event_kind::text_write, code_owner::program, uint8_t(c.character[i]), 0x0E, 0,
                  BOTTOM_ROW + 2 * uint32_t(i));
        if (c.chained) {
            event(time + 22, event_kind::previous_handler_call, code_owner::program, 0, 0, 0, BIOS_TIMER);
            // For this event the address field carries the BIOS tick count, the 7 that the line
            // ends with.
            event(time + 23, event_kind::bios_tick, code_owner::bios, 0, 0, 0, 7);
        }
        for (code_owner owner : c.eois) eoi(time + 24, owner);
        event(time + 30, event_kind::interrupt_return, code_owner::program, TIMER, 0, 0, PROGRAM_HANDLER);
        ASSERT_EQ(lines.size(), 3u);  // the vector, the first tick (no EOI), the tick of the case
        EXPECT_EQ(text(2), std::string("IRQ0 tick 2      ") + c.says);
        // The line is complete when the handler returns at time + 30, but it is stamped with the
        // interrupt's start.
        EXPECT_EQ(lines[2].time, time + 20) << "the time the interrupt was taken";
        EXPECT_EQ(lines[2].kind, trace_kind::timer);
        EXPECT_EQ(lines[2].fold_key, c.fold_key);
        EXPECT_EQ(lines[2].fold_group, *c.fold_key ? "ticks" : "");
        bool warned = false;
        for (const text_span& span : lines[2].text) warned |= span.role == text_role::warning;
        // The warning goes by the number of EOIs alone, so the case with a message must come out
        // without one.
        EXPECT_EQ(warned, c.eois.size() != 1);
        // Keeps time moving forward from case to case.
        time += 1000;
    }
}

// The outer interrupt gets two lines: one when its pause loop is entered, ending in "inside it:",
// and one when it closes. end() closes the tick first, then the keyboard interrupt, and adds its
// own reason last.
TEST_F(Trace, AMachineStoppedInsideNestedHandlersClosesTheInnermostFirst)
{
    event(100, event_kind::interrupt, code_owner::program, KEYBOARD, 0, 0, BIOS_KEYBOARD);
    // The byte read from port 60h is what the line names the key by.
    event(101, event_kind::port_in, code_owner::bios, 0, 0x45, 0x60);
    eoi(102, code_owner::bios);
    event(103, event_kind::pause_loop_entered, code_owner::bios);
    event(200, event_kind::interrupt, code_owner::bios, TIMER, 0, 0, BIOS_TIMER);
    event(201, event_kind::bios_tick, code_owner::bios, 0, 0, 0, 1);
    sim::state().now = 300;
    trace.end("the time limit passed");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(text(0),
              "IRQ1 byte 45 (NumLock pressed)      BIOS: EOI by BIOS, the BIOS waits for a key in its "
              "pause loop, interrupts enabled; inside it:");
    // Stopped before its EOI: no verdict on the EOI, and no fold of a routine tick.
    EXPECT_EQ(text(1), "  IRQ0 tick 1      BIOS: BIOS tick count 1, the machine stopped inside it");
    EXPECT_EQ(lines[1].depth, 1);
    EXPECT_EQ(lines[1].fold_group, "");
    EXPECT_EQ(text(2), "IRQ1 byte 45 (NumLock pressed)      the machine stopped inside it");
    // The closing line carries the time of the stop, not the 100 at which the interrupt was taken.
    EXPECT_EQ(lines[2].time, 300u);
    EXPECT_EQ(text(3), "the time limit passed");
    EXPECT_EQ(lines[3].kind, trace_kind::run);
}

// A byte that comes while a tick is in service waits for the tick's EOI: its line says so; the
// tick's does not, and a byte that came with nothing in service says nothing of the kind.
TEST_F(Trace, AnIrqHeldBackByAnotherInServiceSaysWhenItWasRequestedAndLetThrough)
{
    // One second in clocks, so the times in the text can be read off: 36 clocks are about 30
    // microseconds and 72 about 60, which gives 1.000030 and 1.000060.
    constexpr sim::clocks SECOND = sim::PIT_INPUT_HZ;
    event(SECOND, event_kind::interrupt, code_owner::bios, TIMER, 0, 0, PROGRAM_HANDLER);
    // The number is the IRQ and the value tells what is in service: 01h here for IRQ0, and 00h for
    // the second byte, which is not held back.
    event(SECOND + 36, event_kind::irq_requested, code_owner::program, 1, 0x01);
    eoi(SECOND + 72, code_owner::program);
    event(SECOND + 73, event_kind::interrupt_return, code_owner::program, TIMER);
    event(SECOND + 74, event_kind::interrupt, code_owner::program, KEYBOARD, 0, 0, BIOS_KEYBOARD);
    event(SECOND + 75, event_kind::port_in, code_owner::bios, 0, 0x1E, 0x60);
    eoi(SECOND + 76, code_owner::bios);
    event(SECOND + 77, event_kind::interrupt_return, code_owner::bios, KEYBOARD);
    event(2 * SECOND, event_kind::irq_requested, code_owner::program, 1, 0x00);
    event(2 * SECOND + 1, event_kind::interrupt, code_owner::program, KEYBOARD, 0, 0, BIOS_KEYBOARD);
    event(2 * SECOND + 2, event_kind::port_in, code_owner::bios, 0, 0x9E, 0x60);
    eoi(2 * SECOND + 3, code_owner::bios);
    event(2 * SECOND + 4, event_kind::interrupt_return, code_owner::bios, KEYBOARD);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(text(0), "IRQ0 tick 1      program: EOI by program");
    EXPECT_EQ(text(1),
              "IRQ1 byte 1E (A pressed)            BIOS: EOI by BIOS, requested at 1.000030, held back by "
              "IRQ0 in service until its EOI at 1.000060");
    // A byte that had to wait is a line that matters, so it belongs to no fold.
    EXPECT_EQ(lines[1].fold_group, "");
    EXPECT_EQ(text(2), "IRQ1 byte 9E (A released)           BIOS: EOI by BIOS");
}

// The IRQ0 lines count the ticks of the handler the vector holds: its setting says the count
// starts again, and no other vector's does.
TEST_F(Trace, TheSettingOfVector08hSaysTheTickCountStartsAgain)
{
    event(10, event_kind::vector_set, code_owner::dos, TIMER, 0, 0, PROGRAM_HANDLER);
    event(20, event_kind::vector_set, code_owner::dos, KEYBOARD, 0, 0, PROGRAM_HANDLER);
    ASSERT_EQ(lines.size(), 2u);
    // Compares the start and the end of the line and leaves open the previous vector, which is
    // named between them.
    EXPECT_EQ(text(0).rfind("vector 08h (timer, IRQ0) <- program 1000:0150, was ", 0), 0u) << text(0);
    EXPECT_TRUE(text(0).ends_with(", tick count starts again")) << text(0);
    EXPECT_EQ(text(1).find("tick count"), std::string::npos) << text(1);
}

// Characters gather into one line while they stay in a row. A new row, an interrupt or the end of
// the run closes it.
TEST_F(Trace, TextOfTheMainFlowIsALineForEachRowUntilSomethingElseHappens)
{
    const char row0[] = "Hiya!";
    for (uint32_t i = 0; i < 5; ++i)
        event(10 + i, event_kind::text_write, code_owner::program, uint8_t(row0[i]), 0x1F, 0,
              sim::linear(0xB800, uint16_t(2 * i)));
    event(20, event_kind::text_write, code_owner::program, 'A', 0x1F, 0, sim::linear(0xB800, 160));
    // Another attribute does not start a new line: both are named in the one line of row 1.
    event(21, event_kind::text_write, code_owner::program, 'B', 0x9F, 0, sim::linear(0xB800, 162));
    event(30, event_kind::interrupt, code_owner::program, TIMER, 0, 0, BIOS_TIMER);
    // Written inside the handler, so it belongs to the tick's line as a message. Line "AB" is
    // already closed by the interrupt, and the 'C' after the return starts a line of its own
    // although it is in the same row.
    event(31, event_kind::text_write, code_owner::program, 'x', 0x07, 0, sim::linear(0xB800, 164));
    eoi(32, code_owner::bios);
    event(33, event_kind::interrupt_return, code_owner::program, TIMER, 0, 0, BIOS_TIMER);
    event(40, event_kind::text_write, code_owner::program, 'C', 0x1F, 0, sim::linear(0xB800, 166));
    // Closes the line of 'C', which nothing after it would have ended.
    trace.end("end");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(text(0), "text written in 1Fh: 5 characters at row 0 \"Hiya!\"");
    EXPECT_EQ(lines[0].time, 10u);
    EXPECT_EQ(lines[0].kind, trace_kind::screen);
    EXPECT_EQ(text(1), "text written in 1Fh and 9Fh: 2 characters at row 1 \"AB\"");
    EXPECT_EQ(text(2),
              "IRQ0 tick 1      BIOS: EOI by BIOS, message written in 07h: 1 character at row 1 \"x\"");
    EXPECT_EQ(text(3), "text written in 1Fh: 1 character at row 1 \"C\"");
    EXPECT_EQ(lines[3].time, 40u);
}

TEST_F(Trace, TheRunTimesDosCallsAreRoutineTheProgramsEndIsNot)
{
    // The number is the DOS function and the value is AL.
    event(10, event_kind::dos_call, code_owner::program, 0x35, 0x08);  // AL: the vector
    event(20, event_kind::dos_call, code_owner::program, 0x4C);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(text(0), "DOS function 35h (get interrupt vector 08h)");
    EXPECT_EQ(lines[0].kind, trace_kind::calls);
    EXPECT_EQ(lines[0].fold_group, "DOS calls");
    // The key leaves out the vector that the text names, so calls for different vectors are
    // counted together.
    EXPECT_EQ(lines[0].fold_key, "get interrupt vector (35h)");
    EXPECT_EQ(text(1), "DOS function 4Ch (end the program)");
    EXPECT_EQ(lines[1].fold_group, "");
}

// An interrupt's own line says who acknowledged it, which is known only later, yet it must come
// before the lines of the port accesses inside it. Both the order and the depth of those lines are
// checked here.
TEST_F(Trace, AHandlersPort60hReadsAndEoisAreLinesOfTheirOwnBelowItsLineInTimeOrder)
{
    event(100, event_kind::interrupt, code_owner::program, KEYBOARD, 0, 0, PROGRAM_HANDLER);
    event(101, event_kind::port_in, code_owner::program, 0, 0xE1, 0x60);
    eoi(102, code_owner::program);
    event(103, event_kind::interrupt_return, code_owner::program, KEYBOARD, 0, 0, PROGRAM_HANDLER);
    // Nested: a tick inside the BIOS's pause loop, the outer interrupt's lines before it.
    event(200, event_kind::interrupt, code_owner::bios, KEYBOARD, 0, 0, BIOS_KEYBOARD);
    event(201, event_kind::port_in, code_owner::bios, 0, 0x45, 0x60);
    eoi(202, code_owner::bios);
    event(203, event_kind::pause_loop_entered, code_owner::bios);
    event(300, event_kind::interrupt, code_owner::bios, TIMER, 0, 0, BIOS_TIMER);
    eoi(301, code_owner::bios);
    event(302, event_kind::interrupt_return, code_owner::bios, TIMER, 0, 0, BIOS_TIMER);
    event(400, event_kind::interrupt_return, code_owner::bios, KEYBOARD, 0, 0, BIOS_KEYBOARD);
    ASSERT_EQ(port_lines.size(), 5u);
    const char* const says[] = {"port 60h -> E1h  keyboard data (program)",
                                "port 20h <- 20h  8259A: non-specific end of interrupt (program)",
                                "port 60h -> 45h  keyboard data (BIOS)",
                                "port 20h <- 20h  8259A: non-specific end of interrupt (BIOS)",
                                "port 20h <- 20h  8259A: non-specific end of interrupt (BIOS)"};
    const sim::clocks at[] = {101, 102, 201, 202, 301};
    // A port line stands one deeper than its interrupt: 1 for the two keyboard interrupts, 2 for
    // the tick nested in the second.
    const uint8_t depth[] = {1, 1, 1, 1, 2};
    for (size_t i = 0; i < port_lines.size(); ++i) {
        std::string line = plain_text(port_lines[i].text);
        EXPECT_NE(line.find(says[i]), std::string::npos) << line;
        EXPECT_EQ(port_lines[i].time, at[i]) << line;
        EXPECT_EQ(port_lines[i].depth, depth[i]) << line;
    }
    // Every line comes after the lines of earlier times.
    sim::clocks last = 0;
    for (const std::string& line : in_order) {
        // stod reads the time column at the head of the line and stops at the blank after it. A
        // microsecond is about 1.19 clocks, so the cut text can come back one clock early: 101
        // clocks read 0.000084, which gives 100. That is the reason for the 1 allowed below.
        double seconds = std::stod(line);
        auto time = sim::clocks(seconds * double(sim::PIT_INPUT_HZ) + 0.5);
        EXPECT_GE(time + 1, last) << line;  // the text's microseconds, cut
        last = time;
    }
}

}  // namespace
