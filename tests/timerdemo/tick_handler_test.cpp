// timer_tick_handler on its own: the chain accounting, the acknowledgement, the message line.
// Most tests call the handler as the processor would, with interrupts disabled, with a recording
// handler of the test's own in place of the BIOS's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bios_data_area.h"
#include "console.h"
#include "machine_state.h"
#include "pic.h"
#include "program_test.h"
#include "runtime.h"
#include "timerdemo.h"
#include "vector_numbers.h"

using namespace sim;

namespace {

using vector_numbers::TIMER_VECTOR;
constexpr int32_t STANDARD_COUNT = 65536;
const std::string message_row = std::string(tick_message.characters, tick_message.length);

// In the program's process: calls of the stand-in previous handler, the handler's own EOIs, and
// where the cursor stood when the last tick was acknowledged (by either of them).
uint32_t chains, eois;
uint16_t cursor_at_acknowledgement;

INTERRUPT_HANDLER(recording_previous_handler) { ++chains; }

void watch_acknowledgements(const machine_event& event)
{
    bool eoi = event.kind == event_kind::port_out && event.port == PIC_COMMAND_PORT &&
               event.value == NON_SPECIFIC_EOI;
    if (eoi) ++eois;
    if (eoi || event.kind == event_kind::previous_handler_call)
        cursor_at_acknowledgement = bda_word(BDA_CURSOR_POSITION);
}

machine_config watched(bool record_events = true)
{
    machine_config config;
    config.on_event = watch_acknowledgements;
    config.record_events = record_events;
    return config;
}

// The program's side of the test set up as the interrupt finds it: the console started, the
// stand-in previous handler saved, and interrupts disabled for good, so that the timer's own
// interrupts stay out and every call of the handler runs as it would inside the interrupt.
void start_as_inside_the_interrupt(uint16_t rate)
{
    console_start();
    set_interrupt_flag(false);
    set_timer_rate(rate);
    previous_timer_handler = address_of(recording_previous_handler);
}

std::vector<uint8_t> text_screen()
{
    const uint8_t* text_memory = memory() + linear(0xB800, 0);
    return std::vector<uint8_t>(text_memory, text_memory + 80 * 25 * 2);
}

// One tick. Checks the bound on the accumulator at its start and that exactly one of the two
// acknowledged it; returns whether the previous handler was called.
bool tick()
{
    if (chain_accumulator < 0 || chain_accumulator >= STANDARD_COUNT)
        ADD_FAILURE() << "chain_accumulator " << chain_accumulator << " at the start of a tick";
    uint32_t chains_before = chains, eois_before = eois;
    timer_tick_handler();
    uint32_t chained = chains - chains_before, acknowledged = eois - eois_before;
    if (chained + acknowledged != 1)
        ADD_FAILURE() << "a tick ended with " << chained << " calls of the previous handler and "
                      << acknowledged << " EOIs";
    if (tick_count > 100) ADD_FAILURE() << "tick_count " << int(tick_count);
    return chained == 1;
}

TEST(TickHandler, AtHundredHertzChainsFirstOnTheSixthTickThenEveryFifthOrSixth)
{
    run_checks_in_program(
        +[] {
            start_as_inside_the_interrupt(100);
            std::vector<int> chain_ticks;
            for (int n = 1; n <= 1000 && !::testing::Test::HasFailure(); ++n) {
                if (tick()) chain_ticks.push_back(n);
                EXPECT_EQ(chains, uint32_t(n * 11931 / 65536)) << "after tick " << n;
            }
            ASSERT_EQ(chain_ticks.size(), 182u);
            EXPECT_EQ(chain_ticks.front(), 6);
            for (size_t i = 1; i < chain_ticks.size(); ++i) {
                int gap = chain_ticks[i] - chain_ticks[i - 1];
                EXPECT_TRUE(gap == 5 || gap == 6) << "gap " << gap << " before tick " << chain_ticks[i];
            }
        },
        watched());
}

TEST(TickHandler, ChainsOnceForEveryWhole65536InputClocksAtAnyRate)
{
    run_checks_in_program(
        +[] {
            start_as_inside_the_interrupt(100);
            std::mt19937 random(20240607);
            std::uniform_int_distribution<int> rates(19, 65535), tick_counts(1, 4000);
            for (int trial = 0; trial < 300 && !::testing::Test::HasFailure(); ++trial) {
                // The edges first: the slowest and the fastest rate that fit, and the slowest of all.
                const uint16_t edges[] = {19, 65535, 1};
                uint16_t rate = trial < 3 ? edges[trial] : uint16_t(rates(random));
                int n = tick_counts(random);
                set_timer_rate(rate);
                uint32_t chains_before = chains;
                for (int i = 0; i < n && !::testing::Test::HasFailure(); ++i) tick();
                EXPECT_EQ(chains - chains_before, uint32_t(int64_t(n) * tick_divisor / STANDARD_COUNT))
                    << "rate " << rate << ", " << n << " ticks";
            }
        },
        watched(false));
}

TEST(TickHandler, WritesTheMessageOnEvery101stTickOneLineLowerAndAcknowledgesAfterIt)
{
    run_checks_in_program(
        +[] {
            start_as_inside_the_interrupt(100);
            // Rate 100 mostly acknowledges a message tick itself, rate 19 mostly chains it.
            bool chained_message_tick = false, acknowledged_message_tick = false;
            for (uint16_t rate : {100, 19}) {
                SCOPED_TRACE(rate);
                console_clear();
                tick_count = 0;
                set_timer_rate(rate);
                int messages = 0;
                for (int n = 1; n <= 101 * 27 && !::testing::Test::HasFailure(); ++n) {
                    // A colour of its own for every tick, so that even a line that scrolls the
                    // full screen changes it.
                    console_set_text_colour(uint8_t(n % 15 + 1));
                    std::vector<uint8_t> screen_before = text_screen();
                    bool chained = tick();
                    bool written = text_screen() != screen_before;
                    EXPECT_EQ(written, n % 101 == 0) << "tick " << n;
                    if (!written) continue;
                    ++messages;
                    (chained ? chained_message_tick : acknowledged_message_tick) = true;
                    uint16_t row = uint16_t(messages < 24 ? messages : 24);
                    EXPECT_EQ(get_cursor_position(), row << 8) << "message " << messages;
                    EXPECT_EQ(cursor_at_acknowledgement, row << 8)
                        << "message " << messages << " was acknowledged before it was written";
                }
                EXPECT_EQ(messages, 27);
            }
            EXPECT_TRUE(chained_message_tick && acknowledged_message_tick);
        },
        watched());
}

TEST(TickHandler, MessageLinesScrollPastTheBottomRow)
{
    run_result result = run_checks_in_program(
        +[] {
            start_as_inside_the_interrupt(100);
            for (int n = 1; n <= 101 * 30; ++n) {
                // Message k in colour k mod 15 + 1.
                console_set_text_colour(uint8_t(n / 101 % 15 + 1));
                tick();
            }
        },
        watched(false));
    for (int row = 0; row < 24; ++row) {
        EXPECT_EQ(trimmed_row(result, row), message_row) << "row " << row;
        // 30 lines: row 0 holds the 7th, row 23 the 30th.
        EXPECT_EQ(result.attribute(row, 0), (row + 7) % 15 + 1) << "row " << row;
    }
    EXPECT_EQ(trimmed_row(result, 24), "");
    EXPECT_EQ(result.attribute(24, 0), 30 % 15 + 1)
        << "the scrolled-in row is blank in the last line's colour";
    EXPECT_EQ(result.cursor_row(), 24);
    EXPECT_EQ(result.cursor_column(), 0);
}

// A Ctrl+Break pending when a message falls due, through the real interrupt: the line is written,
// the tick acknowledged and the handler returns; the request is reported when the program ends.
TEST(TickHandler, APendingBreakRequestDoesNotEndTheProgramFromTheHandler)
{
    run_result result = run_checks_in_program(+[] {
        console_start();
        tick_count = 100;
        set_timer_rate(100);
        previous_timer_handler = get_interrupt_vector(TIMER_VECTOR);
        set_interrupt_vector(TIMER_VECTOR, address_of(timer_tick_handler));
        break_requested = 1;
        while (get_cursor_position() == 0) {}
        EXPECT_EQ(break_requested, 1);
        EXPECT_EQ(tick_count, 0);
        restore_timer_rate();
        set_interrupt_vector(TIMER_VECTOR, previous_timer_handler);
        end_program(0);
    });
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(trimmed_row(result, 0), message_row);
    EXPECT_EQ(trimmed_row(result, 1), "^C");
    EXPECT_EQ(result.final_vectors, result.initial_vectors);
    EXPECT_EQ(result.pic_in_service, 0) << "every tick was acknowledged";
    handler_address handler = 0;
    int handler_returns = 0;
    for (const machine_event& event : result.events)
        if (event.kind == event_kind::vector_set && event.number == TIMER_VECTOR && handler == 0)
            handler = event.address;
        else if (event.kind == event_kind::interrupt_return && event.number == TIMER_VECTOR &&
                 event.address == handler)
            ++handler_returns;
    EXPECT_GE(handler_returns, 1);
}

}  // namespace
