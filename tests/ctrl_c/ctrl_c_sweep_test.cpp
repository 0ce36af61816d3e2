// Ctrl+C noticed by DOS (BREAK ON) in each one of its calls, on every path of both programs: the
// run ends with the machine as the program found it, and each thing put back exactly once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "both_builds.h"
#include "keydemo.h"
#include "pit.h"
#include "scenario.h"
#include "timerdemo.h"

using namespace sim;

namespace {

constexpr uint8_t TEXT_MODE_03H = 0x03;
constexpr uint32_t STANDARD_COUNT = 65536;
constexpr uint8_t TIMER_COMMAND = 0x34;
constexpr uint8_t RATE_LOW_BYTE_100_HZ = 0x9B;
// The run time's 19 vectors saved and 4 installed, standard output opened, the console's 1Bh.
constexpr uint32_t START_CALLS = 19 + 4 + 1 + 1;

struct demonstration {
    void (*main_procedure)();
    const char* com_path;
};
const demonstration timerdemo = {timerdemo_main, TIMERDEM_COM};
const demonstration keydemo = {keydemo_main, KEYDEMO_COM};

struct program_path {
    const char* name;
    demonstration program;
    key_script keys;
};

key_script start_then(const char* key, clocks at)
{
    return key_script().press(milliseconds(10), "Enter").press(at, key);
}

key_script at_the_prompt(const char* key) { return key_script().press(milliseconds(10), key); }

const std::vector<program_path>& paths()
{
    static const std::vector<program_path> all = {
        {"TimerdemoKeyEndsTheLoopAfterTwoMessages", timerdemo, start_then("A", milliseconds(2200))},
        {"TimerdemoF1AtThePrompt", timerdemo, at_the_prompt("F1")},
        {"TimerdemoCtrlBreakAtThePrompt", timerdemo, at_the_prompt("Ctrl+Break")},
        {"TimerdemoCtrlBreakInTheLoop", timerdemo, start_then("Ctrl+Break", milliseconds(500))},
        {"KeydemoKeyEndsTheFills", keydemo, start_then("A", milliseconds(300))},
        {"KeydemoF1AtThePrompt", keydemo, at_the_prompt("F1")},
        {"KeydemoCtrlBreakAtThePrompt", keydemo, at_the_prompt("Ctrl+Break")},
        {"KeydemoCtrlScrollLockInTheFills", keydemo, start_then("Ctrl+ScrollLock", milliseconds(300))},
        {"KeydemoPauseAndCtrlPauseInTheFillsThenAKey", keydemo,
         start_then("Pause", milliseconds(200))
             .press(milliseconds(300), "Ctrl+Pause")
             .press(milliseconds(400), "A")},
    };
    return all;
}

run_result run_path(build_kind build, const program_path& path, uint32_t ctrl_c_before_call)
{
    machine_config config;
    config.keyboard = path.keys.bytes;
    config.dos_break_checking = true;
    config.ctrl_c_before_dos_call = ctrl_c_before_call;
    return run(program_for(build, path.program.main_procedure, path.program.com_path), config,
               [] { return pit_period() == STANDARD_COUNT; });
}

// The program's writes to the PIT's command port: the rate set (34h, 9Bh, 2Eh) and put back
// (34h, 00h, 00h), told apart by the low byte of the count that follows.
std::pair<int, int> rate_sets_and_restores(const run_result& result)
{
    int sets = 0, restores = 0;
    bool after_command = false;
    for (const machine_event& event : result.events_of(event_kind::port_out)) {
        if (event.owner != code_owner::program) continue;
        if (event.port == PIT_COMMAND_PORT) {
            after_command = event.value == TIMER_COMMAND;
        } else if (event.port == PIT_CHANNEL0_PORT && after_command) {
            ++(event.value == RATE_LOW_BYTE_100_HZ ? sets : restores);
            after_command = false;
        }
    }
    return {sets, restores};
}

handler_address entry(const std::vector<uint8_t>& table, int number)
{
    const uint8_t* bytes = &table[size_t(number) * 4];
    return uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
}

// The vectors of `table` that differ from the table before the program, as "00h 1000:0100 (was
// 0070:01C0)"; empty when the two are the same byte for byte.
std::string vectors_changed(const run_result& result, const std::vector<uint8_t>& table)
{
    std::string changed;
    for (int number = 0; number < 256; ++number) {
        handler_address now = entry(table, number), was = entry(result.initial_vectors, number);
        if (now == was) continue;
        char text[48];
        snprintf(text, sizeof text, "%02Xh %04X:%04X (was %04X:%04X) ", number, segment_of(now),
                 offset_of(now), segment_of(was), offset_of(was));
        changed += text;
    }
    return changed;
}

// No vector was given the same address twice by the program: nothing was put back twice.
std::string vector_written_twice(const run_result& result)
{
    std::map<std::pair<uint8_t, handler_address>, int> writes;
    for (const machine_event& event : result.events_of(event_kind::vector_set)) {
        if (event.owner == code_owner::program && ++writes[{event.number, event.address}] == 2) {
            char text[48];
            snprintf(text, sizeof text, "vector %02Xh <- %08X twice", event.number, event.address);
            return text;
        }
    }
    return "";
}

// Each path on each build a test of its own, so that they run side by side.
class CtrlCSweep : public ::testing::TestWithParam<std::tuple<build_kind, size_t>> {};

TEST_P(CtrlCSweep, EveryDosCallLeavesTheMachineAsItWasFound)
{
    auto [build, path_index] = GetParam();
    const program_path& path = paths()[path_index];
    run_result plain = run_path(build, path, 0);
    ASSERT_EQ(plain.how, outcome::ended) << plain.describe();
    size_t calls = plain.events_of(event_kind::dos_call).size();
    ASSERT_GT(calls, 40u) << "the 19 vectors saved and written back, and more";

    uint32_t noticed = 0;
    for (uint32_t call = 1; call <= calls; ++call) {
        SCOPED_TRACE("Ctrl+C before DOS call " + std::to_string(call));
        run_result result = run_path(build, path, call);
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        // DOS looks only at the key at the head of the buffer: a Ctrl+C behind the key that
        // ended the demonstration goes unnoticed.
        if (!result.standard_output.empty()) {
            EXPECT_EQ(result.standard_output, "^C\r\n") << "DOS's echo once, and no report";
            ++noticed;
        }
        EXPECT_EQ(vectors_changed(result, result.final_vectors), "") << "as the program left the table";
        std::vector<uint8_t> after_dos(result.memory.begin(), result.memory.begin() + 1024);
        EXPECT_EQ(vectors_changed(result, after_dos), "") << "after DOS's own end";
        EXPECT_TRUE(result.end_hook_ok) << "the timer is not at count 65536";
        EXPECT_EQ(result.video_mode(), TEXT_MODE_03H);
        EXPECT_EQ(vector_written_twice(result), "");
        auto [sets, restores] = rate_sets_and_restores(result);
        EXPECT_EQ(restores, sets) << "the rate put back once for each time it was set, at most once";
        EXPECT_LE(sets, 1);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GE(noticed, START_CALLS) << "every call of the start, made before any key waits";
}

// Named after the build and the path: Com_KeydemoF1AtThePrompt.
std::string sweep_name(const ::testing::TestParamInfo<CtrlCSweep::ParamType>& info)
{
    build_kind build = std::get<0>(info.param);
    return std::string(build == build_kind::host ? "Host_" : "Com_") + paths()[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Paths, CtrlCSweep,
                         ::testing::Combine(::testing::Values(build_kind::host, build_kind::com),
                                            ::testing::Range(size_t(0), paths().size())),
                         sweep_name);

}  // namespace
