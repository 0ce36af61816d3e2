// The real TIMERDEM.COM's tick handler at the edge of its chaining: the tick whose sum makes
// exactly 65536 input clocks chains to the BIOS, one clock short of it does not. At 100 Hz the sum
// first lands exactly on 65536 at tick 65536, 655 s in, so the run sets the handler's accumulator
// at a stop between two ticks to the value that makes the next one land there. (The host build's
// handler meets the same edge at the slowest rate in tick_handler_test.cpp.)
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "bios_data_area.h"
#include "both_builds.h"
#include "core_modes.h"
#include "machine_state.h"
#include "processor.h"
#include "timerdemo.h"

using namespace sim;

namespace {

constexpr int32_t WHOLE_PERIOD = 65536;  // the standard rate's input clocks a tick
constexpr int32_t TICK_AT_100_HZ = 11931;
constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint32_t TICKS_BEFORE_THE_EDGE = 3;  // the handler's own ticks before the accumulator is set

// --- In the program's process ---

enum class edge_phase { before, armed, set, ticked };

struct edge_watch {
    int32_t set_to;
    edge_phase phase;
    uint32_t program_ticks;  // the handler's IRETs
    uint32_t chains;         // calls of the previous handler from the program
    uint32_t bios_ticks_at_set, bios_ticks_after;
    uint32_t chains_at_set, chains_after;
    int32_t accumulator_after;
};
edge_watch edge;

int32_t accumulator() { return program_variable(chain_accumulator, "chain_accumulator"); }
uint32_t bios_ticks() { return bda_dword(BDA_TICK_COUNT); }

// At a stop between two instructions of the main flow: the accumulator set, the stops taken away.
void set_accumulator_at_stop()
{
    if (!interrupts_under_way().empty()) return request_debugger_stop();  // inside a handler: the next
    memcpy(memory() + running_com()->linear_address("chain_accumulator"), &edge.set_to, sizeof edge.set_to);
    edge.bios_ticks_at_set = bios_ticks();
    edge.chains_at_set = edge.chains;
    edge.phase = edge_phase::set;
    set_debugger_stops({});
}

void watch_the_edge(const machine_event& event)
{
    if (event.kind == event_kind::previous_handler_call && event.owner == code_owner::program) ++edge.chains;
    if (event.kind != event_kind::interrupt_return || event.number != TIMER_VECTOR ||
        segment_of(event.address) != PROGRAM_SEGMENT)
        return;
    ++edge.program_ticks;
    if (edge.phase == edge_phase::before && edge.program_ticks == TICKS_BEFORE_THE_EDGE) {
        debugger_stops stops;
        stops.stopped = set_accumulator_at_stop;
        set_debugger_stops(stops);
        request_debugger_stop();
        edge.phase = edge_phase::armed;
    } else if (edge.phase == edge_phase::set) {
        edge.phase = edge_phase::ticked;
        edge.bios_ticks_after = bios_ticks();
        edge.chains_after = edge.chains;
        edge.accumulator_after = accumulator();
    }
}

struct edge_case {
    const char* what;
    int32_t set_to;
    bool chains;
};

TEST(ChainAtWholePeriod, TheTickThatMakesExactly65536ChainsAndOneClockShortDoesNotOnEveryCoreMode)
{
    const edge_case cases[] = {
        {"the sum exactly 65536", WHOLE_PERIOD - TICK_AT_100_HZ, true},
        {"the sum 65535", WHOLE_PERIOD - TICK_AT_100_HZ - 1, false},
    };
    program timerdemo_com = program_for(build_kind::com_on_library, timerdemo_main, TIMERDEM_COM);
    for (const core_mode& core : CORE_MODES) {
        for (const edge_case& row : cases) {
            SCOPED_TRACE(std::string(core.name) + ", " + row.what);
            machine_config config;
            config.keyboard = key_script().press(milliseconds(10), "Enter").press(milliseconds(300), "A").bytes;
            config.record_events = false;
            config.on_event = watch_the_edge;
            edge = {row.set_to, edge_phase::before, 0, 0, 0, 0, 0, 0, 0};
            static bool expect_chain;
            expect_chain = row.chains;
            run_result result = run_on_core(core, timerdemo_com, config, [] {
                EXPECT_EQ(edge.phase, edge_phase::ticked) << "the tick after the accumulator was set";
                EXPECT_EQ(edge.chains_after - edge.chains_at_set, expect_chain ? 1u : 0u);
                EXPECT_EQ(edge.bios_ticks_after - edge.bios_ticks_at_set, expect_chain ? 1u : 0u);
                EXPECT_EQ(edge.accumulator_after,
                          expect_chain ? 0 : edge.set_to + TICK_AT_100_HZ);
                return !::testing::Test::HasFailure();
            });
            EXPECT_EQ(result.how, outcome::ended) << result.describe();
            EXPECT_TRUE(result.end_hook_ok);
        }
    }
}

}  // namespace
