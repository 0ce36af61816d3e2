// Whole runs of keydemo on the simulated PC, on either build, and how many fills a run made.
#pragma once

#include <stdint.h>

#include <functional>

#include "both_builds.h"
#include "scenario.h"

namespace keydemo_run {

// keydemo on `kind`: the program compiled for the host, or the real KEYDEMO.COM.
sim::program keydemo(build_kind kind);

// Runs keydemo on a fresh machine. At its end, in the program's process, `checks` runs (its
// answer is end_hook_ok) and random_seed is left where fills_made finds it.
sim::run_result run(const sim::program& keydemo, sim::machine_config config, std::function<bool()> checks = {});
// The same for the host build.
sim::run_result run(sim::machine_config config, std::function<bool()> checks = {});

// The number of random_below calls the run made, one a fill: the steps from 0 to the final seed.
uint32_t fills_made(const sim::run_result& result);

// How many steps of the generator lead from 0 to `seed`.
uint32_t calls_to_reach(uint32_t seed);

}  // namespace keydemo_run
