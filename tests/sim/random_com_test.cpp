// Random bytes loaded as a .COM and run on the interpreter's core: whatever a file holds, its run
// ends in an outcome the runner can tell a learner (an instruction named that the core does not
// run, a fault of the machine, the time limit, an exit code) within its virtual time, and no file
// aborts or crashes the run's process or makes it grow without bound.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <random>

#include "processor.h"
#include "scenario.h"

namespace {

using namespace sim;

// A .COM's largest image: its segment less the program segment prefix and the stack's first word.
constexpr size_t LARGEST_COM = 0x10000 - 0x100 - 2;
constexpr int FILES = 1000;
constexpr clocks RUN_TIME = milliseconds(5);
// Each run's process holds what a program that ends at once holds (the machine's megabyte, the
// runner's code, a sanitizer's shadow where there is one) and little more; a core that allocated
// as it ran would pass this long before the thousandth file.
constexpr long GROWTH_KIB = 64 * 1024;

// The largest of the run processes' peaks so far, in KiB.
long largest_run_kib()
{
    rusage children{};
    EXPECT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    return children.ru_maxrss;
}

bool said_clearly(const run_result& result)
{
    switch (result.how) {
    case outcome::ended:
    case outcome::time_limit:
    case outcome::hang:
        return true;
    case outcome::fault:
        // A fault the machine names: an instruction the core does not run, a BIOS or DOS function
        // the simulated PC has not. A process that died or ended without telling its outcome is
        // the runner's failure, not the program's.
        return !result.message.empty() && result.message.find("the program's process") == std::string::npos;
    default:
        return false;
    }
}

TEST(RandomComFiles, EachEndsWithAClearOutcomeOnTheInterpretersCore)
{
    choose_processor_core(processor_core_kind::interpreter);
    program ends_at_once;
    ends_at_once.com_image = {0xB8, 0x00, 0x4C, 0xCD, 0x21};  // MOV AX, 4C00h; INT 21h
    run_result ended = run(ends_at_once, machine_config{});
    ASSERT_EQ(ended.how, outcome::ended) << ended.describe();
    const long baseline_kib = largest_run_kib();
    std::mt19937 random(20270101);
    std::uniform_int_distribution<size_t> size_of(1, LARGEST_COM);
    std::uniform_int_distribution<int> byte_of(0, 255);
    int faults_named = 0;
    for (int file = 0; file < FILES; ++file) {
        program com;
        com.com_image.resize(size_of(random));
        for (uint8_t& byte : com.com_image) byte = uint8_t(byte_of(random));
        machine_config config;
        config.time_limit = RUN_TIME;
        config.keyboard = {{milliseconds(1), 0x1E}, {milliseconds(2), 0x9E}};
        run_result result = run(com, config);
        ASSERT_TRUE(said_clearly(result)) << "file " << file << " of " << com.com_image.size()
                                          << " bytes: " << result.describe();
        ASSERT_LE(result.end_time, RUN_TIME) << "file " << file << ": " << result.describe();
        if (result.message.find("does not run") != std::string::npos) ++faults_named;
    }
    EXPECT_LT(largest_run_kib(), baseline_kib + GROWTH_KIB)
        << "KiB at the largest run's peak, against " << baseline_kib << " for a program that ends at once";
    // Random bytes reach an opcode the core leaves alone in most files: the named fault is the
    // path most of them take, so a core that named none would be a core that guessed.
    EXPECT_GT(faults_named, 0);
}

}  // namespace
