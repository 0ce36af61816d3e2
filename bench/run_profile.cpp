#include "run_profile.h"

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "machine.h"
#include "machine_state.h"

using namespace sim;

namespace {

// Written by the run's process, which the run forks, and read by the caller: in memory both share.
struct shared_profile {
    bool taken;
    processor_registers registers;
    uint64_t instructions, string_repeats;
    uint8_t memory[MEMORY_SIZE];
};
shared_profile* shared;
clocks snapshot_time;

// Between two instructions of the program's main flow: the snapshot, and the stop taken away.
void take_snapshot_at_stop()
{
    processor_registers r = processor_state();
    if (!interrupts_under_way().empty() || r.cs != PROGRAM_SEGMENT) return request_debugger_stop();
    shared->registers = r;
    memcpy(shared->memory, memory(), MEMORY_SIZE);
    shared->taken = true;
    set_debugger_stops({});
}

// The host's look comes between two instructions, or inside a BIOS call (where a loop that tests
// for a key spends most of its virtual time): the snapshot waits for the program's next instruction.
void take_snapshot_in_main_flow()
{
    static bool armed;
    if (armed || now() < snapshot_time) return;
    armed = true;
    debugger_stops stops;
    stops.stopped = take_snapshot_at_stop;
    set_debugger_stops(stops);
    request_debugger_stop();
}

}  // namespace

run_profile profile_run(const program& which, const key_script& keys, clocks snapshot_at)
{
    void* mapped = mmap(nullptr, sizeof(shared_profile), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        perror("mmap");
        return {};
    }
    shared = static_cast<shared_profile*>(mapped);
    snapshot_time = snapshot_at;
    machine_config config;
    config.keyboard = keys.bytes;
    config.record_events = false;
    config.on_poll = take_snapshot_in_main_flow;
    run_result result = run(which, config, [] {
        shared->instructions = instructions_executed();
        shared->string_repeats = string_repeats_executed();
        return true;
    });
    if (result.how != outcome::ended) fprintf(stderr, "the profiled run did not end: %s\n", result.describe().c_str());
    run_profile profile = {double(result.end_time) / double(PIT_INPUT_HZ), shared->instructions, shared->string_repeats,
                           shared->taken, {shared->registers, {}}};
    if (shared->taken) profile.main_flow.memory.assign(shared->memory, shared->memory + MEMORY_SIZE);
    munmap(mapped, sizeof(shared_profile));
    return profile;
}
