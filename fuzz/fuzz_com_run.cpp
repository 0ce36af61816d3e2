// A .COM loaded as DOS loads it and run on the simulated PC's processor core, our own
// interpreter's, with its host devices, for a few milliseconds of virtual time. A run ends its
// process (machine.h), so each input runs in a forked one as the tests' runs do (scenario.h): the
// fuzzer sees the loader's and the parent's coverage, not the child's, and what kills the child (a
// sanitizer's report, a signal) is turned into a finding here. fuzz_interpreter steps the
// interpreter in this process, where the fuzzer sees its coverage.
#include <stdio.h>
#include <stdlib.h>

#include "scenario.h"

// A sanitizer's report in the run's process ends it with exit status 99.
extern "C" const char* __asan_default_options() { return "exitcode=99"; }
extern "C" const char* __ubsan_default_options() { return "exitcode=99:halt_on_error=1:print_stacktrace=1"; }

namespace {

// A .COM's largest image: its segment less the program segment prefix and the stack's first word.
constexpr size_t LARGEST_COM = 0x10000 - 0x100 - 2;
constexpr sim::clocks RUN_TIME = sim::milliseconds(3);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > LARGEST_COM) return 0;
    sim::program com;
    com.com_image.assign(data, data + size);
    sim::machine_config config;
    config.time_limit = RUN_TIME;
    // A key pressed and released, that a keyboard handler of the program gets an IRQ 1 to answer.
    config.keyboard = {{sim::milliseconds(1), 0x1E}, {sim::milliseconds(2), 0x9E}};
    sim::choose_processor_core(sim::processor_core_kind::interpreter);
    sim::run_result result = sim::run(com, config);
    if (result.how == sim::outcome::fault && (result.message.find("process died") != std::string::npos ||
         result.message.find("ended without an outcome") != std::string::npos)) {
        fprintf(stderr, "the run's process did not end as a run ends: %s\n", result.message.c_str());
        abort();
    }
    return 0;
}
