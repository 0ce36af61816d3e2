// The interpreter's core against the library's, an instruction at a time: whole runs of the real
// programs, as both compilers built them, and the run-time error fixture, each step of the
// interpreter run again by the library from the same state and compared (lockstep.h). A difference
// ends the run as a fault naming the instruction.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "both_builds.h"
#include "lockstep.h"
#include "scenario.h"

namespace {

using namespace sim;

struct lockstep_run {
    const char* what;
    const char* com_file;  // in the build's folder of .COM files
    key_script keys;
    int exit_code;
    uint64_t fewest_steps;  // a run that compares fewer missed its purpose
};

// The folders of the .COM files: g++'s, and clang's where the build has them.
std::vector<std::string> com_folders()
{
    std::vector<std::string> folders = {DOS_PROGRAMS};
#ifdef DOS_CLANG_PROGRAMS
    folders.push_back(DOS_CLANG_PROGRAMS);
#endif
    return folders;
}

bool report_steps_compared()
{
    printf("[ lockstep ] %llu steps compared\n", static_cast<unsigned long long>(lockstep::steps_compared()));
    fflush(stdout);
    return true;
}

TEST(CoresInLockstep, TheInterpreterAgreesWithTheLibraryAtEveryStepOfWholeRuns)
{
    const lockstep_run runs[] = {
        {"timerdemo to a key, past its first message", "TIMERDEM.COM",
         key_script().press(milliseconds(10), "Enter").press(milliseconds(1300), "A"), 0, 1000000},
        {"timerdemo with Ctrl+Break", "TIMERDEM.COM",
         key_script().press(milliseconds(10), "Enter").press(milliseconds(400), "Ctrl+Break"), 255, 100000},
        {"keydemo's fills with Pause and a key", "KEYDEMO.COM",
         key_script().press(milliseconds(10), "Enter").press(milliseconds(100), "Pause").press(milliseconds(250), "A"),
         0, 1000000},
        {"the run-time error with the timer changed", "TIMERERR.COM", key_script(), 200, 1000},
    };
    for (const std::string& folder : com_folders()) {
        for (const lockstep_run& run : runs) {
            SCOPED_TRACE(folder + ": " + run.what);
            std::string path = folder + "/" + run.com_file;
            if (std::string(run.com_file) == "TIMERERR.COM" && folder != DOS_PROGRAMS) continue;  // g++'s only
            machine_config config;
            config.keyboard = run.keys.bytes;
            choose_core(build_kind::com_in_lockstep);
            static uint64_t fewest;
            fewest = run.fewest_steps;
            run_result result = sim::run(program::com_file(path.c_str()), config, [] {
                report_steps_compared();
                return lockstep::steps_compared() >= fewest;
            });
            choose_core(build_kind::com_on_library);
            ASSERT_EQ(result.how, outcome::ended) << result.describe();
            EXPECT_EQ(result.exit_code, run.exit_code);
            EXPECT_TRUE(result.end_hook_ok) << "fewer than " << run.fewest_steps << " steps compared";
        }
    }
}

}  // namespace
