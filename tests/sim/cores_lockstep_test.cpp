// The interpreter's core against the library's, an instruction at a time: whole runs of the real
// programs, as both compilers built them, and the run-time error fixtures, each step of the
// interpreter run again by the library from the same state and compared (lockstep.h). A difference
// ends the run as a fault naming the instruction. Each run prints how many steps it compared.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "both_builds.h"
#include "lockstep.h"
#include "scenario.h"

namespace {

using namespace sim;

struct lockstep_run {
    const char* name;
    const char* com_file;  // in a folder of the build's .COM files
    key_script keys;
    int exit_code;
    uint64_t fewest_steps;  // a run that compares fewer missed its purpose
    bool both_compilers;    // clang builds the demonstrations alone
};

const std::vector<lockstep_run>& runs()
{
    static const std::vector<lockstep_run> all = {
        {"TimerdemoPastItsMessagesToAKey", "TIMERDEM.COM",
         key_script().press(milliseconds(10), "Enter").press(milliseconds(2500), "A"), 0, 1500000, true},
        {"TimerdemoWithPauseAndCtrlBreak", "TIMERDEM.COM",
         key_script().press(milliseconds(10), "Enter").press(milliseconds(300), "Pause").press(milliseconds(600), "Space")
             .press(milliseconds(900), "Ctrl+Break"),
         255, 300000, true},
        {"KeydemoFillsThroughEachPathOfTheFilter", "KEYDEMO.COM",
         key_script().press(milliseconds(10), "Enter").press(milliseconds(100), "Shift").press(milliseconds(200), "Pause")
             .press(milliseconds(300), "Ctrl+Pause").press(milliseconds(400), "Ctrl+NumLock")
             .press(milliseconds(500), "Space").press(milliseconds(700), "A"),
         0, 2000000, true},
        {"KeydemoBreakInTheFills", "KEYDEMO.COM",
         key_script().press(milliseconds(10), "Enter").press(milliseconds(300), "Ctrl+ScrollLock"), 255, 1000000, true},
        {"TheRunTimeErrorWithTheTimerChanged", "TIMERERR.COM", key_script(), 200, 3000, false},
        {"TheDivideError", "DIVIDE.COM", key_script(), 200, 2000, false},
    };
    return all;
}

// The folders of the .COM files: g++'s, and clang's where the build has them.
std::vector<std::string> com_folders()
{
    std::vector<std::string> folders = {DOS_PROGRAMS};
#ifdef DOS_CLANG_PROGRAMS
    folders.push_back(DOS_CLANG_PROGRAMS);
#endif
    return folders;
}

// Each run in each compiler's build that has its file.
struct lockstep_case {
    size_t folder, run;
};
std::vector<lockstep_case> cases()
{
    std::vector<lockstep_case> all;
    for (size_t folder = 0; folder < com_folders().size(); ++folder)
        for (size_t run = 0; run < runs().size(); ++run)
            if (folder == 0 || runs()[run].both_compilers) all.push_back({folder, run});
    return all;
}

uint64_t fewest;

class CoresInLockstep : public ::testing::TestWithParam<lockstep_case> {};

TEST_P(CoresInLockstep, TheInterpreterAgreesWithTheLibraryAtEveryStep)
{
    const lockstep_run& run = runs()[GetParam().run];
    std::string path = com_folders()[GetParam().folder] + "/" + run.com_file;
    machine_config config;
    config.keyboard = run.keys.bytes;
    choose_core(build_kind::com_in_lockstep);
    fewest = run.fewest_steps;
    run_result result = sim::run(program::com_file(path), config, [] {
        printf("[ lockstep ] %llu steps compared\n", static_cast<unsigned long long>(lockstep::steps_compared()));
        fflush(stdout);
        return lockstep::steps_compared() >= fewest;
    });
    choose_core(build_kind::com_on_library);
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_EQ(result.exit_code, run.exit_code);
    EXPECT_TRUE(result.end_hook_ok) << "fewer than " << run.fewest_steps << " steps compared";
}

std::string lockstep_name(const ::testing::TestParamInfo<lockstep_case>& info)
{
    const char* const compilers[] = {"Gcc", "Clang"};
    return std::string(compilers[info.param.folder]) + "_" + runs()[info.param.run].name;
}

INSTANTIATE_TEST_SUITE_P(Runs, CoresInLockstep, ::testing::ValuesIn(cases()), lockstep_name);

}  // namespace
