// The two processor cores, the library's and our own interpreter's, run the same real .COM with the
// same keys to the same trace, byte for byte (every port access, text write and interrupt at the
// same virtual time), the same screen, memory and end: the runs that --binary makes, and the
// run-time error fixtures.
#include <gtest/gtest.h>

#include <sstream>

#include "both_builds.h"
#include "machine_state.h"
#include "processor.h"
#include "scenario.h"
#include "traced_run.h"

namespace {

using namespace sim;

// Runs one program on one core. The core is chosen through choose_core, not through the config, so
// it has to be set before run_traced starts. The choice is not put back on return, so each call
// names its own core.
traced_run run_on(build_kind core, const char* com_path, const key_script& keys)
{
    machine_config config;
    config.keyboard = keys.bytes;
    choose_core(core);
    return run_traced(program::com_file(com_path), config);
}

// The first line where the two traces part, for the failure message.
std::string first_difference(const std::string& library, const std::string& interpreter)
{
    std::istringstream left(library), right(interpreter);
    std::string l, r;
    // Both streams advance by one line per pass, so the number reported counts from 1 and holds
    // for both traces.
    for (int line = 1;; ++line) {
        bool more_left = bool(std::getline(left, l)), more_right = bool(std::getline(right, r));
        if (!more_left && !more_right) return "none";
        if (l != r || more_left != more_right)
            return "line " + std::to_string(line) + ":\n  library:     " + l + "\n  interpreter: " + r;
    }
}

struct run_row {
    const char* what;
    const char* com_path;
    key_script keys;
    outcome how;
    // Checked only where `how` is outcome::ended; the -1 of the row that hangs is compared with
    // nothing.
    int exit_code;
};

// Each row runs twice from the same keys. The library's run is held to the row's expected end,
// then the interpreter's run is held to the library's.
TEST(ProcessorCores, RunTheRealProgramsToTheSameTraceScreenAndEnd)
{
    const run_row rows[] = {
        {"timerdemo to a key", TIMERDEM_COM, key_script().press(milliseconds(10), "Enter").press(seconds(4), "A"),
         outcome::ended, 0},
        {"timerdemo with Ctrl+Break", TIMERDEM_COM,
         key_script().press(milliseconds(10), "Enter").press(seconds(2), "Ctrl+Break"), outcome::ended, 255},
        {"timerdemo with Pause", TIMERDEM_COM,
         key_script().press(milliseconds(10), "Enter").press(seconds(1), "Pause").press(seconds(2), "Space")
             .press(seconds(3), "A"),
         outcome::ended, 0},
        {"timerdemo waiting at the prompt for a key that never comes", TIMERDEM_COM, key_script(), outcome::hang, -1},
        {"keydemo with Pause, Ctrl+Pause and a key", KEYDEMO_COM,
         key_script().press(milliseconds(10), "Enter").press(milliseconds(300), "Pause")
             .press(milliseconds(600), "Ctrl+Pause").press(milliseconds(900), "A"),
         outcome::ended, 0},
        {"keydemo with Ctrl+Break at the prompt", KEYDEMO_COM, key_script().press(milliseconds(10), "Ctrl+Break"),
         outcome::ended, 255},
        {"the run-time error with the timer changed", TIMERERR_COM, key_script(), outcome::ended, 200},
        {"the divide error", DIVIDE_COM, key_script(), outcome::ended, 200},
    };
    for (const run_row& row : rows) {
        SCOPED_TRACE(row.what);
        traced_run library = run_on(build_kind::com_on_library, row.com_path, row.keys);
        traced_run interpreter = run_on(build_kind::com_on_interpreter, row.com_path, row.keys);
        // A wrong end here stops the whole test, so the later rows do not run; the EXPECT checks
        // below let the rest go on.
        ASSERT_EQ(library.result.how, row.how) << library.result.describe();
        if (row.how == outcome::ended) {
            EXPECT_EQ(library.result.exit_code, row.exit_code);
        }
        // Two empty traces would compare equal, so the trace must have some length before the
        // comparison means anything.
        EXPECT_GT(library.trace.size(), 100u);
        // Compared inside EXPECT_TRUE so that a failure prints the first differing line instead of
        // both traces whole; first_difference runs only on failure.
        EXPECT_TRUE(library.trace == interpreter.trace) << first_difference(library.trace, interpreter.trace);
        EXPECT_EQ(interpreter.result.how, library.result.how) << interpreter.result.describe();
        EXPECT_EQ(interpreter.result.exit_code, library.result.exit_code);
        EXPECT_EQ(interpreter.result.message, library.result.message);
        EXPECT_EQ(interpreter.result.standard_output, library.result.standard_output);
        EXPECT_EQ(interpreter.result.final_vectors, library.result.final_vectors);
        EXPECT_EQ(interpreter.result.end_time, library.result.end_time);
        EXPECT_TRUE(interpreter.result.memory == library.result.memory) << "the memory (screen, variables) differs";
    }
}

}  // namespace
