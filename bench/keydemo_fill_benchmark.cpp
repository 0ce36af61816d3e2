// How fast keydemo fills the screen on the simulated PC, headless, beside a plain memset of the
// same 64000 bytes on this host. A benchmark to run by hand, not a test:
//     build/tests/keydemo/keydemo_fill_benchmark [virtual seconds of fills, default 3600]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "bios_data_area.h"
#include "keydemo_run.h"
#include "random.h"

using namespace sim;
using wall_clock = std::chrono::steady_clock;

namespace {

constexpr uint8_t MODE_13H = 0x13;
constexpr size_t FRAME_BUFFER_SIZE = 64000;

// In the program's process: the wall time and the generator's state at the first and the last
// poll during the fills.
wall_clock::time_point first_fill_seen, last_fill_seen;
uint32_t first_seed, last_seed;

void time_fills()
{
    if (bda_byte(BDA_VIDEO_MODE) != MODE_13H || random_seed == 0) return;
    last_fill_seen = wall_clock::now();
    last_seed = random_seed;
    if (first_seed == 0) {
        first_fill_seen = last_fill_seen;
        first_seed = random_seed;
    }
}

double seconds_between(wall_clock::time_point from, wall_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The plain host memset of one frame buffer's bytes, timed over `count` fills.
double memset_seconds(uint32_t count)
{
    std::vector<uint8_t> frame(0x10000);
    wall_clock::time_point start = wall_clock::now();
    for (uint32_t i = 0; i < count; ++i) {
        memset(frame.data(), int(i % 200), FRAME_BUFFER_SIZE);
        asm volatile("" : : "r"(frame.data()) : "memory");  // the stores must happen
    }
    return seconds_between(start, wall_clock::now());
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t fill_seconds = argc > 1 ? strtoull(argv[1], nullptr, 10) : 3600;
    key_script keys;
    keys.press(milliseconds(10), "Enter").press(seconds(fill_seconds), "A");
    machine_config config;
    config.keyboard = keys.bytes;
    config.time_limit = seconds(fill_seconds + 10);
    config.record_events = false;
    config.poll_interval = milliseconds(100);  // the timing probe: rare beside a fill's 13 ms
    config.on_poll = time_fills;

    // The fill figures are worked out in the program's process at its end and printed there.
    run_result result = keydemo_run::run(config, [] {
        uint32_t fills = keydemo_run::calls_to_reach(last_seed) - keydemo_run::calls_to_reach(first_seed);
        double fill_time = seconds_between(first_fill_seen, last_fill_seen);
        double memset_time = memset_seconds(fills);
        double per_fill = fill_time / fills, per_memset = memset_time / fills;
        printf("keydemo fills on the simulated PC: %u fills in %.3f s wall: %.0f fills/s, %.2f us a fill\n",
               fills, fill_time, fills / fill_time, per_fill * 1e6);
        printf("plain memset of %zu bytes, same process: %.0f fills/s, %.2f us a fill\n", FRAME_BUFFER_SIZE,
               1 / per_memset, per_memset * 1e6);
        printf("cost against the memset: %.2f times (goal: at most 1.5)\n", per_fill / per_memset);
        return true;
    });
    if (result.how != outcome::ended || result.exit_code != 0) {
        fprintf(stderr, "the run did not end normally: %s\n", result.describe().c_str());
        return 1;
    }
    return 0;
}
