// How fast timerdemo runs on the simulated PC, headless: virtual seconds simulated per wall second.
// A benchmark to run by hand, not a test:
//     build/tests/timerdemo/timerdemo_benchmark [virtual seconds of demonstration, default 600]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "scenario.h"
#include "timerdemo.h"

using namespace sim;

int main(int argc, char** argv)
{
    uint64_t demonstration_seconds = argc > 1 ? strtoull(argv[1], nullptr, 10) : 600;
    key_script keys;
    keys.press(milliseconds(10), "Enter").press(seconds(demonstration_seconds), "A");
    machine_config config;
    config.keyboard = keys.bytes;
    config.time_limit = seconds(demonstration_seconds + 10);
    config.record_events = false;

    auto start = std::chrono::steady_clock::now();
    run_result result = run(timerdemo_main, config);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.how != outcome::ended || result.exit_code != 0) {
        fprintf(stderr, "the run did not end normally: %s\n", result.describe().c_str());
        return 1;
    }
    double simulated = double(result.end_time) / double(PIT_INPUT_HZ);
    printf(
        "timerdemo on the simulated PC: %.1f virtual s in %.3f wall s: %.0f times real time (goal: 1000)\n",
        simulated, wall, simulated / wall);
    printf("BIOS ticks at the end: %u (the standard rate gives %llu over the same time)\n",
           result.bios_ticks(), (unsigned long long)(result.end_time / 65536));
    return 0;
}
