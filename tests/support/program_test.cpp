/*
 * Wraps sim::run so that checks failing in the program's process also fail the calling test: the
 * end hook reports there whether a check failed, and its answer comes back as end_hook_ok.
 */
#include "program_test.h"

sim::run_result run_checks_in_program(void (*body)(), sim::machine_config config)
{
    sim::run_result result = sim::run(body, std::move(config), [] { return !::testing::Test::HasFailure(); });
    EXPECT_TRUE(result.end_hook_ok) << "checks inside the program failed (printed above); the run: "
                                    << result.describe();
    return result;
}

sim::run_result run_checks_in_program(void (*body)(), const sim::key_script& keys, sim::machine_config config)
{
    config.keyboard = keys.bytes;
    return run_checks_in_program(body, std::move(config));
}

std::string trimmed_row(const sim::run_result& result, int row)
{
    std::string text = result.row_text(row);
    // In a row of spaces alone the search gives npos, and npos + 1 is 0, so the whole text goes.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}
