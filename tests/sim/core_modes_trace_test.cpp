// The processor core runs translated blocks between the points where an interrupt can become due,
// and falls back to one instruction at a time where it must. Run both ways, a long stretch of each
// program must give the same trace to the byte (every port access, text write and interrupt at the
// same virtual time), the same screen and the same end.
#include <gtest/gtest.h>

#include <sstream>

#include "machine_state.h"
#include "processor.h"
#include "scenario.h"
#include "traced_run.h"

namespace {

using namespace sim;

traced_run run_on_core(const char* com_path, const key_script& keys, bool per_instruction)
{
    machine_config config;
    config.keyboard = keys.bytes;
    // The run's process inherits the choice.
    run_per_instruction(per_instruction);
    traced_run run = run_traced(program::com_file(com_path), config);
    run_per_instruction(false);
    return run;
}

// The first line where the two traces part, for the failure message.
std::string first_difference(const std::string& a, const std::string& b)
{
    std::istringstream left(a), right(b);
    std::string l, r;
    for (int line = 1;; ++line) {
        bool more_left = bool(std::getline(left, l)), more_right = bool(std::getline(right, r));
        if (!more_left && !more_right) return "none";
        if (l != r || more_left != more_right)
            return "line " + std::to_string(line) + ":\n  per instruction: " + l + "\n  in blocks:       " + r;
    }
}

struct long_run {
    const char* what;
    const char* com_path;
    key_script keys;
    outcome how;
    int exit_code;
};

TEST(CoreInBlocks, GivesTheTraceOfThePerInstructionCoreToTheByte)
{
    key_script timerdemo_keys;
    timerdemo_keys.press(milliseconds(10), "Enter").press(seconds(20), "Pause").press(seconds(22), "Space");
    timerdemo_keys.press(seconds(60), "A");
    // keydemo: the fills with Shift, the right Ctrl and ScrollLock passed on, Pause and Ctrl+Pause
    // swallowed, a pause with the 83-key keyboard's Ctrl+NumLock until the next key, then the
    // 83-key keyboard's Break (Ctrl+ScrollLock), which ends it with ^C. The per-instruction core
    // takes about a second of the machine's for each virtual second of keydemo's fills, so this
    // run is shorter than timerdemo's.
    key_script keydemo_keys;
    keydemo_keys.press(milliseconds(10), "Enter").press(milliseconds(600), "Shift").press(milliseconds(900), "RightCtrl");
    keydemo_keys.press(milliseconds(1200), "ScrollLock").press(milliseconds(1500), "Pause");
    keydemo_keys.press(milliseconds(1800), "Ctrl+Pause").press(milliseconds(2100), "Ctrl+NumLock");
    keydemo_keys.press(milliseconds(3000), "Space").press(milliseconds(4000), "Ctrl+ScrollLock");
    const long_run runs[] = {
        {"timerdemo, 60 s with a pause", TIMERDEM_COM, timerdemo_keys, outcome::ended, 0},
        {"keydemo, 4 s of fills with each path through its filter and Break", KEYDEMO_COM, keydemo_keys,
         outcome::ended, 255},
    };
    for (const long_run& run : runs) {
        SCOPED_TRACE(run.what);
        traced_run exact = run_on_core(run.com_path, run.keys, true);
        traced_run blocks = run_on_core(run.com_path, run.keys, false);
        ASSERT_EQ(exact.result.how, run.how) << exact.result.describe();
        EXPECT_EQ(exact.result.exit_code, run.exit_code);
        EXPECT_GT(exact.trace.size(), 10000u);
        EXPECT_TRUE(exact.trace == blocks.trace) << first_difference(exact.trace, blocks.trace);
        EXPECT_EQ(blocks.result.how, exact.result.how) << blocks.result.describe();
        EXPECT_EQ(blocks.result.exit_code, exact.result.exit_code);
        EXPECT_EQ(blocks.result.standard_output, exact.result.standard_output);
        EXPECT_EQ(blocks.result.final_vectors, exact.result.final_vectors);
        EXPECT_EQ(blocks.result.end_time, exact.result.end_time);
        EXPECT_TRUE(blocks.result.memory == exact.result.memory) << "the memory (screen, variables) differs";
    }
}

}  // namespace
