// Ctrl+C noticed by DOS (BREAK ON) in each one of its calls, on every path of both programs: the
// run ends with the machine as the program found it, each thing put back exactly once, and what
// happens at each call is judged: whether DOS notices the key there, how the program ends, and
// that after the notice the program only puts things back and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "both_builds.h"
#include "dos.h"
#include "lockstep.h"
#include "keydemo.h"
#include "pit.h"
#include "scenario.h"
#include "timerdemo.h"
#include "vector_numbers.h"

using namespace sim;

namespace {

constexpr uint8_t TEXT_MODE_03H = 0x03;
constexpr uint32_t STANDARD_COUNT = 65536;
constexpr uint8_t TIMER_COMMAND = 0x34;
constexpr uint8_t RATE_LOW_BYTE_100_HZ = 0x9B;
using vector_numbers::CTRL_C_VECTOR;
// The end's DOS calls on these paths, none of which writes a report: the 19 saved vectors written
// back, then function 4Ch.
constexpr size_t END_CALLS = 19 + 1;

struct demonstration {
    void (*main_procedure)();
    const char* com_path;
};
const demonstration timerdemo = {timerdemo_main, TIMERDEM_COM};
const demonstration keydemo = {keydemo_main, KEYDEMO_COM};

// DOS calls numbered from 1, first to last, both ends included.
struct call_span {
    uint32_t first, last;
};

struct program_path {
    const char* name;
    demonstration program;
    key_script keys;
    // Where DOS notices the Ctrl+C: in every call that looks at the keyboard while the key is at
    // the head of the buffer. The .COM's start-up code makes one call more than the host build, the
    // shrinking of its memory block (4Ah), before the run time's first.
    std::vector<call_span> noticed_on_host, noticed_on_com;
};

key_script start_then(const char* key, clocks at)
{
    return key_script().press(milliseconds(10), "Enter").press(at, key);
}

key_script at_the_prompt(const char* key) { return key_script().press(milliseconds(10), key); }

const std::vector<program_path>& paths()
{
    // Host calls: 1-19 the vectors saved, 20-23 the run time's four installed (23h first), 24 the
    // device query, 25 the console's 1Bh, 26-27 vector 08h or 09h saved and set, then (when the
    // demonstration ran) 28 that vector put back, and the end: 19 vectors written back, 4Ch. The
    // key that ended a demonstration waits at the head of the buffer from then on, and so does the
    // 0000h entry of a Ctrl+Break until the console's break check discards it at the close of
    // output; F1 at the prompt leaves nothing there (its scan code waits in the console).
    static const std::vector<program_path> all = {
        {"TimerdemoKeyEndsTheLoopAfterTwoMessages",
         timerdemo,
         start_then("A", milliseconds(2200)),
         {{1, 27}},
         {{1, 28}}},
        {"TimerdemoF1AtThePrompt", timerdemo, at_the_prompt("F1"), {{1, 48}}, {{1, 49}}},
        {"TimerdemoCtrlBreakAtThePrompt", timerdemo, at_the_prompt("Ctrl+Break"), {{1, 45}}, {{1, 46}}},
        {"TimerdemoCtrlBreakInTheLoop",
         timerdemo,
         start_then("Ctrl+Break", milliseconds(500)),
         {{1, 27}, {29, 48}},
         {{1, 28}, {30, 49}}},
        {"KeydemoKeyEndsTheFills", keydemo, start_then("A", milliseconds(300)), {{1, 27}}, {{1, 28}}},
        {"KeydemoF1AtThePrompt", keydemo, at_the_prompt("F1"), {{1, 48}}, {{1, 49}}},
        {"KeydemoCtrlBreakAtThePrompt", keydemo, at_the_prompt("Ctrl+Break"), {{1, 45}}, {{1, 46}}},
        {"KeydemoCtrlScrollLockInTheFills",
         keydemo,
         start_then("Ctrl+ScrollLock", milliseconds(300)),
         {{1, 27}, {29, 48}},
         {{1, 28}, {30, 49}}},
        {"KeydemoPauseAndCtrlPauseInTheFillsThenAKey",
         keydemo,
         start_then("Pause", milliseconds(200))
             .press(milliseconds(300), "Ctrl+Pause")
             .press(milliseconds(400), "A"),
         {{1, 27}},
         {{1, 28}}},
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
               [] { return pit_period() == STANDARD_COUNT && lockstep::compared_if_enabled(); });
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

bool in_spans(const std::vector<call_span>& spans, uint32_t call)
{
    for (const call_span& span : spans)
        if (span.first <= call && call <= span.last) return true;
    return false;
}

// What the program wrote after DOS raised 23h, as a list of what was not putting back or ending:
// the PIT's rate put back (34h, then count 0 as 00h 00h), text mode 03h, a vector given the address
// it held before the program, the DOS calls that write vectors, and 4Ch as the last. Empty when the
// program did nothing else (the first few, if it did); "no notice" when DOS never raised 23h.
std::string writes_after_the_notice(const run_result& result)
{
    auto notice = std::find_if(result.events.begin(), result.events.end(), [](const machine_event& event) {
        return event.kind == event_kind::interrupt && event.number == CTRL_C_VECTOR;
    });
    if (notice == result.events.end()) return "no notice";
    std::string other;
    int listed = 0;
    char text[64];
    for (auto event = notice + 1; event != result.events.end() && listed < 6; ++event) {
        if (event->owner != code_owner::program) continue;
        bool last = event + 1 == result.events.end();
        switch (event->kind) {
        case event_kind::port_out:
            if (event->port == PIT_COMMAND_PORT && event->value == TIMER_COMMAND) continue;
            if (event->port == PIT_CHANNEL0_PORT && event->value == 0) continue;
            snprintf(text, sizeof text, "port %02Xh <- %02Xh; ", event->port, event->value);
            break;
        case event_kind::video_mode_set:
            if (event->number == TEXT_MODE_03H) continue;
            snprintf(text, sizeof text, "video mode %02Xh; ", event->number);
            break;
        case event_kind::vector_set:
            if (event->address == result.initial_vector(event->number)) continue;
            snprintf(text, sizeof text, "vector %02Xh <- %08X; ", event->number, event->address);
            break;
        case event_kind::dos_call:
            if (event->number == DOS_SET_VECTOR || (event->number == DOS_TERMINATE && last)) continue;
            snprintf(text, sizeof text, "DOS function %02Xh; ", event->number);
            break;
        case event_kind::text_write:
            snprintf(text, sizeof text, "text '%c' at %05X; ", char(event->number), event->address);
            break;
        default: continue;
        }
        other += ++listed < 6 ? text : "and more";
    }
    return other;
}

// Each path on each build a test of its own, so that they run side by side.
class CtrlCSweep : public ::testing::TestWithParam<std::tuple<build_kind, size_t>> {};

TEST_P(CtrlCSweep, EveryDosCallLeavesTheMachineAsItWasFound)
{
    auto [build, path_index] = GetParam();
    const program_path& path = paths()[path_index];
    const std::vector<call_span>& noticed =
        build == build_kind::host ? path.noticed_on_host : path.noticed_on_com;
    run_result plain = run_path(build, path, 0);
    ASSERT_EQ(plain.how, outcome::ended) << plain.describe();
    std::vector<machine_event> plain_calls = plain.events_of(event_kind::dos_call);
    uint32_t calls = uint32_t(plain_calls.size());
    ASSERT_GT(calls, 40u) << "the 19 vectors saved and written back, and more";
    ASSERT_EQ(plain_calls.back().number, DOS_TERMINATE);
    // The phases, from the plain run: up to and including the call that installs the run time's
    // Ctrl+C handler, DOS's own is in place; from the end's first call on, the program's returns; in
    // the last, 4Ch, DOS's own is back.
    auto installs = std::find_if(plain_calls.begin(), plain_calls.end(), [](const machine_event& call) {
        return call.number == DOS_SET_VECTOR && call.value == CTRL_C_VECTOR;
    });
    ASSERT_NE(installs, plain_calls.end());
    uint32_t install_call = uint32_t(installs - plain_calls.begin()) + 1;
    uint32_t end_begins = calls - uint32_t(END_CALLS) + 1;

    for (uint32_t call = 1; call <= calls; ++call) {
        SCOPED_TRACE("Ctrl+C before DOS call " + std::to_string(call));
        run_result result = run_path(build, path, call);
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        if (in_spans(noticed, call)) {
            EXPECT_EQ(result.standard_output, "^C\r\n") << "DOS's echo once, and no report";
            int expected_code = call <= install_call || call == calls ? 0  // DOS's own end
                                : call < end_begins                   ? 255
                                                                      : plain.exit_code;
            EXPECT_EQ(result.exit_code, expected_code);
            EXPECT_EQ(writes_after_the_notice(result), "") << "only the early end, the restores and 4Ch";
        } else {
            // DOS looks only at the key at the head of the buffer: a Ctrl+C behind the key that
            // ended the demonstration goes unnoticed.
            EXPECT_EQ(result.standard_output, "") << "noticed where the key was not at the head";
            EXPECT_EQ(result.exit_code, plain.exit_code);
        }
        EXPECT_EQ(vectors_changed(result, result.final_vectors), "") << "as the program left the table";
        std::vector<uint8_t> after_dos(result.memory.begin(), result.memory.begin() + 1024);
        EXPECT_EQ(vectors_changed(result, after_dos), "") << "after DOS's own end";
        EXPECT_TRUE(result.end_hook_ok) << "the timer is not at count 65536 (or, in lockstep, no step compared)";
        EXPECT_EQ(result.video_mode(), TEXT_MODE_03H);
        EXPECT_EQ(vector_written_twice(result), "");
        auto [sets, restores] = rate_sets_and_restores(result);
        EXPECT_EQ(restores, sets) << "the rate put back once for each time it was set, at most once";
        EXPECT_LE(sets, 1);
        if (::testing::Test::HasFailure()) return;
    }
}

// Named after the build and the path: ComOnLibrary_KeydemoF1AtThePrompt.
std::string sweep_name(const ::testing::TestParamInfo<CtrlCSweep::ParamType>& info)
{
    build_kind build = std::get<0>(info.param);
    return build_kind_name(build) + "_" + paths()[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Paths, CtrlCSweep,
                         ::testing::Combine(::testing::Values(build_kind::host, build_kind::com_on_library,
                                                              build_kind::com_on_interpreter, build_kind::com_in_lockstep),
                                            ::testing::Range(size_t(0), paths().size())),
                         sweep_name);

}  // namespace
