// What a run of a real .COM on the processor core does, for the core speed benchmark's bound: the
// instructions and string steps it executed over the run, counted by the core, and the machine
// as it stood in the program's main flow at a point of the run, from which the bare library can
// go on with the same code.
#pragma once

#include <stdint.h>

#include <vector>

#include "keys.h"
#include "processor.h"
#include "scenario.h"

struct machine_snapshot {
    sim::processor_registers registers;
    std::vector<uint8_t> memory;  // the megabyte
};

struct run_profile {
    double virtual_seconds;
    uint64_t instructions;    // a repeated string instruction once
    uint64_t string_repeats;  // its steps after the first
    bool snapshot_taken;
    machine_snapshot main_flow;

    // Each step moves the core's clock on: what the run executes in a second of the machine's.
    double steps_per_virtual_second() const { return double(instructions + string_repeats) / virtual_seconds; }
};

// Runs `which` on the core as the caller chose it, with the snapshot taken before the first
// instruction of the program's own code, no interrupt under way, at or after `snapshot_at`.
run_profile profile_run(const sim::program& which, const sim::key_script& keys, sim::clocks snapshot_at);
