// The most a core built on the emulator library could reach on a program's own work: the bare
// library goes on from a snapshot of the program's main flow, on the same code, with only what the
// core in blocks cannot do without: its memory mapped as the core maps it (text memory as device
// memory), a hook where each block begins (which counts the block's steps from a table and does a
// REP STOS into the frame buffer at once, as the core does), and the interrupt hook, where the
// BIOS's key test answers "no key" and returns at once. No interrupt comes in, no clock is kept,
// nothing is traced: every cost of the core's own beyond that is left out.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

#include "run_profile.h"

struct library_speed {
    double median;           // steps a wall second, the median of the repeats
    double slowest, fastest;
    int repeats;
    uint64_t steps_a_repeat;
    double seconds_a_repeat;  // about
    double string_share;      // of the steps: those of repeated string instructions after their first
    uint64_t blocks_not_counted;  // entered in a timed repeat but never while the steps were learned
    uint64_t text_accesses;       // loads and stores of text memory in the timed repeats
    std::map<std::string, uint64_t> interrupts;  // "16h/01h": how often, in the timed repeats
};

// `repeats` timed runs from `snapshot`, each of the same number of steps (as many as take about
// `seconds` of wall time), after one to learn each block's steps under the library's code hook and
// one to warm the translations.
library_speed library_speed_on(const machine_snapshot& snapshot, int repeats, double seconds);
