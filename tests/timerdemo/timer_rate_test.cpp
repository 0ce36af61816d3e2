// set_timer_rate and restore_timer_rate against the 8253's count rule, on the simulated PC.
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "machine_state.h"
#include "pit.h"
#include "program_test.h"
#include "timerdemo.h"

using namespace sim;

namespace {

// Runs set_timer_rate and restore_timer_rate inside a simulated program and compares the bytes
// sent to the timer's ports, the period the simulated timer then has, and the program's own
// variables. The event log grows as the program runs, so a check notes event_count before the call
// and timer_writes_since filters what came after it. The second test ends the program with a
// run-time error, so its checks are split between the end hook, which reads the variables, and the
// returned run_result.
struct port_write {
    uint16_t port;
    uint8_t value;
    bool operator==(const port_write&) const = default;
};

std::ostream& operator<<(std::ostream& out, const port_write& write)
{
    return out << std::hex << "out " << write.port << "h, " << int(write.value) << "h";
}

// The program's writes to the timer's ports in the event log from `first` on.
std::vector<port_write> timer_writes_since(uint32_t first)
{
    std::vector<port_write> writes;
    for (uint32_t i = first; i < state().event_count; ++i) {
        const machine_event& event = state().events[i];
        // The owner test keeps out port writes by code other than the program's, so the lists
        // compared below hold its writes alone, in the order made.
        if (event.kind == event_kind::port_out && event.owner == code_owner::program &&
            (event.port == PIT_COMMAND_PORT || event.port == PIT_CHANNEL0_PORT))
            writes.push_back({event.port, event.value});
    }
    return writes;
}

TEST(TimerRate, CountIsTheInputClockDividedByTheRateAndTheSlowestRateBelow19)
{
    run_checks_in_program(+[] {
        struct row {
            uint16_t rate;
            int32_t divisor;  // and the input clocks between two ticks
            uint8_t low, high;
        };
        // The low byte goes out before the high one: 1193181 div 100 = 11931 = 0x2E9B, written as
        // 0x9B, then 0x2E.
        const row rows[] = {
            {100, 11931, 0x9B, 0x2E},  // the demonstration's rate
            {19, 62799, 0x4F, 0xF5},   // the slowest whose count fits 16 bits
            {65535, 18, 0x12, 0x00},   // the fastest
            {1000, 1193, 0xA9, 0x04},
            {20, 59659, 0x0B, 0xE9},
            // 1193181 div 18 = 66287 would not fit: the slowest rate the timer has, count 0.
            {18, 65536, 0x00, 0x00},
            {1, 65536, 0x00, 0x00},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.rate);
            // Nonzero values, so that the clearing of chain_accumulator shows, and so would a
            // stray write to tick_count.
            chain_accumulator = 12345;
            tick_count = 42;
            uint32_t first = state().event_count;
            set_timer_rate(r.rate);
            EXPECT_EQ(timer_writes_since(first),
                      (std::vector<port_write>{{0x43, 0x34}, {0x40, r.low}, {0x40, r.high}}));
            EXPECT_EQ(tick_divisor, r.divisor);
            // pit_period is the simulated timer's side and tick_divisor the program's. For rate 18
            // both must say 65536 although the count written is 0.
            EXPECT_EQ(int64_t(pit_period()), r.divisor) << "the ticks come as the handler counts them";
            EXPECT_EQ(chain_accumulator, 0);
            EXPECT_EQ(tick_count, 42);

            // The way back writes count 0 in the same mode and leaves the variables alone.
            chain_accumulator = 777;
            first = state().event_count;
            restore_timer_rate();
            EXPECT_EQ(timer_writes_since(first),
                      (std::vector<port_write>{{0x43, 0x34}, {0x40, 0x00}, {0x40, 0x00}}));
            EXPECT_EQ(pit_period(), 65536u);
            EXPECT_EQ(tick_divisor, r.divisor);
            EXPECT_EQ(chain_accumulator, 777);
            EXPECT_EQ(tick_count, 42);
        }
    });
}

TEST(TimerRate, RateZeroIsRunTimeError200AfterTheAccumulatorIsClearedAndBeforeTheTimerIsTouched)
{
    run_result result = run(
        +[] {
            chain_accumulator = 777;
            tick_divisor = 11931;
            set_timer_rate(0);
            ADD_FAILURE() << "set_timer_rate(0) returned";
        },
        machine_config{},
        [] {
            // The preset 777 must be gone while 11931 stays: the error falls between the clearing
            // and the store of the new divisor.
            EXPECT_EQ(chain_accumulator, 0);
            EXPECT_EQ(tick_divisor, 11931);
            EXPECT_EQ(pit_period(), 65536u);
            return !::testing::Test::HasFailure();
        });
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_TRUE(result.end_hook_ok);
    EXPECT_EQ(result.exit_code, 200);
    // regex_match has to cover the whole output, so any further text fails; only the four offset
    // digits may vary.
    EXPECT_TRUE(
        std::regex_match(result.standard_output, std::regex("Runtime error 200 at 0000:[0-9A-F]{4}\\.\r\n")))
        << result.standard_output;
    for (const machine_event& event : result.events_of(event_kind::port_out)) {
        if (event.owner == code_owner::program) {
            EXPECT_TRUE(event.port != PIT_COMMAND_PORT && event.port != PIT_CHANNEL0_PORT) << event.port;
        }
    }
}

}  // namespace
