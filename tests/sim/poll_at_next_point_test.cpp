// A runner that wants the machine as soon as an event has taken effect (the view's step to the
// next trace line) asks for the poll at the next point between two instructions. The event of a
// write to text memory comes from inside the instruction: on the interpreter's core, the core of
// the page, the poll must follow at the point after it, not a poll interval later with the program
// run on, for the page takes its turn there rather than inside the step (where it may not sleep).
// The events from inside the steps say so, and the poll, outside them, does not.
// (The library's core brings that poll a poll interval later.)
#include <gtest/gtest.h>

#include <stdio.h>

#include <vector>

#include "core_modes.h"
#include "machine.h"
#include "machine_state.h"
#include "scenario.h"

using namespace sim;

namespace {

constexpr clocks ONE_INSTRUCTION = 1;  // a step moves the clock on by under one input clock

// One character written to the text screen by STOSW, then a LOOP of 65536 turns (far longer
// than the poll interval) and DOS's end.
const std::vector<uint8_t> WRITE_THEN_SPIN = {
    0xB8, 0x00, 0xB8, 0x8E, 0xC0,  // 0100: MOV AX,B800h; MOV ES,AX
    0x31, 0xFF,                    // 0105: XOR DI,DI
    0xB8, 0x41, 0x07, 0xAB,        // 0107: MOV AX,0741h; STOSW
    0x31, 0xC9, 0xE2, 0xFE,        // 010B: XOR CX,CX; LOOP 010D
    0xB8, 0x00, 0x4C, 0xCD, 0x21,  // 010F: MOV AX,4C00h; INT 21h
};

// What the run's hooks saw, in the program's process.
struct seen {
    clocks write_time = 0;
    bool write_seen = false;
    bool write_inside_the_steps = false;
    clocks poll_after_write = ~clocks(0);
    bool poll_inside_the_steps = false;
};
seen sight;

TEST(PollAtNextPoint, FollowsATextWriteAtThePointAfterItsInstructionOnTheInterpretersCore)
{
    const core_mode core = {"the interpreter's core", choose_interpreter};
    program writing;
    writing.com_image = WRITE_THEN_SPIN;
    machine_config config;
    config.on_event = [](const machine_event& event) {
        if (event.kind != event_kind::text_write || sight.write_seen) return;
        sight = {};
        sight.write_seen = true;
        sight.write_time = event.time;
        sight.write_inside_the_steps = instruction_under_way();
        poll_at_next_point();
    };
    config.on_poll = [] {
        if (!sight.write_seen || sight.poll_after_write != ~clocks(0)) return;
        sight.poll_after_write = now();
        sight.poll_inside_the_steps = instruction_under_way();
    };
    run_result result = run_on_core(core, writing, config, [] {
        bool on_time = sight.write_seen && sight.poll_after_write <= sight.write_time + ONE_INSTRUCTION;
        bool said = sight.write_inside_the_steps && !sight.poll_inside_the_steps;
        if (!on_time || !said)
            fprintf(stderr, "write at %llu (inside the steps: %d), the poll after it at %llu (inside: %d)\n",
                    (unsigned long long)sight.write_time, sight.write_inside_the_steps,
                    (unsigned long long)sight.poll_after_write, sight.poll_inside_the_steps);
        return on_time && said;
    });
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_TRUE(result.end_hook_ok) << "the poll came late, or the events misread the steps (stderr)";
}

}  // namespace
