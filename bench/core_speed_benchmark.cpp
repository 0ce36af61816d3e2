// A benchmark, not a test: how fast the real .COM files run on each of the processor cores, on the
// same scripted runs one after another in this process, against real time, against the host build
// of the same programs on the same simulated PC, and against the most a core on the emulator
// library could reach on this machine doing the same work:
//
//   core_speed_benchmark [runs [cpu]]
//
// timerdemo for 60 virtual seconds, keydemo for 30 with Pause and Ctrl+Break in it. Each core (the
// list the tests run their fixtures over, core_modes.h) and the host build run `runs` times each
// (3 unless given), and a row gives the median with the slowest and fastest beside it: on a
// machine that others share, one run says little. With `cpu`, the process and the runs it forks
// keep to that processor.
//
// The bound: a profiled run on the core in blocks counts the steps the program executes (each
// instruction, each step of a repeated string instruction), which gives its steps a virtual
// second, and takes a snapshot of its main flow 5 s in; the bare library goes on from there on the
// program's own code with only the hooks the core cannot do without (library_bound.h), and its
// steps a wall second over the steps a virtual second are the most times real time such a core can
// run that code. The program's interrupts and its BIOS calls beyond the key test are left out of
// that work, and make up a few per cent of the steps.
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core_modes.h"
#include "keydemo.h"
#include "library_bound.h"
#include "run_profile.h"
#include "scenario.h"
#include "timerdemo.h"

using namespace sim;

namespace {

constexpr int BOUND_REPEATS = 7;
constexpr double BOUND_REPEAT_SECONDS = 0.2;
constexpr clocks SNAPSHOT_AT = seconds(5);

double wall_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct timed_run {
    double wall;
    double virtual_seconds;
    double times_real() const { return virtual_seconds / wall; }
};

timed_run time_run(const program& which, const key_script& keys)
{
    machine_config config;
    config.keyboard = keys.bytes;
    config.record_events = false;
    double start = wall_seconds();
    run_result result = run(which, config);
    double wall = wall_seconds() - start;
    if (result.how != outcome::ended) fprintf(stderr, "the run did not end: %s\n", result.describe().c_str());
    return {wall, double(result.end_time) / double(PIT_INPUT_HZ)};
}

// The same run `runs` times, fastest first.
std::vector<timed_run> time_runs(int runs, const program& which, const key_script& keys)
{
    std::vector<timed_run> timed;
    for (int i = 0; i < runs; ++i) timed.push_back(time_run(which, keys));
    std::sort(timed.begin(), timed.end(), [](const timed_run& a, const timed_run& b) { return a.wall < b.wall; });
    return timed;
}

void print_row(const char* what, const std::vector<timed_run>& sorted, double bound)
{
    const timed_run& median = sorted[sorted.size() / 2];
    char range[32];
    snprintf(range, sizeof range, "%.1f-%.1f", sorted.back().times_real(), sorted.front().times_real());
    printf("| %-44s | %9.3f s | %9.1f | %-13s | %12.3f |\n", what, median.wall, median.times_real(), range,
           median.times_real() / bound);
}

struct benchmarked_program {
    const char* name;
    const char* com_path;
    void (*host_main)();
    key_script keys;
};

struct figures {
    std::vector<std::vector<timed_run>> cores;  // in the order of CORE_MODES
    std::vector<timed_run> host;
    run_profile profile;
    library_speed speed;
};

void time_each_core(const benchmarked_program& subject, int runs, figures& got)
{
    program com = program::com_file(subject.com_path);
    for (const core_mode& core : CORE_MODES) {
        core.choose();
        got.cores.push_back(time_runs(runs, com, subject.keys));
    }
    choose_library_in_blocks();
    got.host = time_runs(runs, program::host(subject.host_main), subject.keys);
}

bool measure_bound(const benchmarked_program& subject, figures& got)
{
    choose_library_in_blocks();
    got.profile = profile_run(program::com_file(subject.com_path), subject.keys, SNAPSHOT_AT);
    if (!got.profile.snapshot_taken) {
        fprintf(stderr, "%s: no snapshot of the main flow was taken\n", subject.name);
        return false;
    }
    got.speed = library_speed_on(got.profile.main_flow, BOUND_REPEATS, BOUND_REPEAT_SECONDS);
    return true;
}

void print_figures(const benchmarked_program& subject, const figures& got)
{
    const run_profile& profile = got.profile;
    const library_speed& speed = got.speed;
    double steps = double(profile.instructions + profile.string_repeats);
    printf("%s: %.1f virtual s, %.1f M steps counted (%.1f%% of them string steps after their first): %.3f M a "
           "virtual second\n",
           subject.name, profile.virtual_seconds, steps / 1e6, 100.0 * double(profile.string_repeats) / steps,
           profile.steps_per_virtual_second() / 1e6);
    double bound = speed.median / profile.steps_per_virtual_second();
    printf("  the bare library on its main flow from %.0f s in: %.1f M steps a second, the median of %d repeats "
           "of %.2f s (%.1f to %.1f, %.1f%% apart); %.1f%% of the steps stored at once\n",
           double(SNAPSHOT_AT) / double(PIT_INPUT_HZ), speed.median / 1e6, speed.repeats, speed.seconds_a_repeat,
           speed.slowest / 1e6, speed.fastest / 1e6, 100.0 * (speed.fastest - speed.slowest) / speed.median,
           100.0 * speed.string_share);
    printf("  its interrupts a million steps:");
    for (const auto& [name, count] : speed.interrupts)
        printf(" %s %.0f", name.c_str(), double(count) * 1e6 / double(speed.steps_a_repeat * uint64_t(speed.repeats)));
    if (speed.text_accesses)
        printf("; %llu accesses to text memory, which the core makes in its exact emulator",
               static_cast<unsigned long long>(speed.text_accesses));
    if (speed.blocks_not_counted)
        printf("; %llu blocks entered whose steps were never learned (not counted)",
               static_cast<unsigned long long>(speed.blocks_not_counted));
    printf("\n  the bound: %.1f times real time\n\n", bound);

    printf("| %-44s | %11s | %9s | %-13s | %12s |\n", "", "wall", "x real", "range", "of the bound");
    printf("|----------------------------------------------|-------------|-----------|---------------|--------------|\n");
    for (size_t i = 0; i < got.cores.size(); ++i) print_row(CORE_MODES[i].name, got.cores[i], bound);
    print_row("the host build", got.host, bound);
    printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 3;
    if (runs < 1 || argc > 3) {
        fprintf(stderr, "usage: core_speed_benchmark [runs [cpu]]\n");
        return 2;
    }
    if (argc > 2) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(atoi(argv[2]), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) {
            perror("sched_setaffinity");
            return 2;
        }
    }
    key_script timerdemo_keys;
    timerdemo_keys.press(milliseconds(10), "Enter").press(seconds(60), "A");
    key_script keydemo_keys;
    keydemo_keys.press(milliseconds(10), "Enter").press(seconds(5), "Shift").press(seconds(10), "Pause");
    keydemo_keys.press(seconds(30), "Ctrl+ScrollLock");
    const benchmarked_program programs[] = {
        {"timerdemo", TIMERDEM_COM, timerdemo_main, timerdemo_keys},
        {"keydemo", KEYDEMO_COM, keydemo_main, keydemo_keys},
    };
    printf("%d runs of each core and of the host build: medians, the slowest and fastest beside\n\n", runs);
    // Every timed run first, the bound's work after them: nothing the bare library leaves in the
    // process (its tables, its translations' memory) is there while the runs fork from it.
    std::vector<figures> got(std::size(programs));
    for (size_t i = 0; i < got.size(); ++i) time_each_core(programs[i], runs, got[i]);
    for (size_t i = 0; i < got.size(); ++i)
        if (measure_bound(programs[i], got[i])) print_figures(programs[i], got[i]);
}
