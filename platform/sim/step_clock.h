// The clock that a processor core's steps move on: each step (an instruction, an iteration of a
// repeated string instruction) 1/INSTRUCTIONS_PER_SECOND of a second, the share of a PIT input
// clock that the steps since the last whole one have used carried to the next. Both cores keep
// one, so that the same steps give the same clock on either.
#pragma once

#include <stdint.h>

#include "machine_types.h"
#include "processor.h"

namespace sim {

struct step_clock {
    uint64_t steps_timed = 0;
    uint64_t carry = 0;  // what the steps since the last whole clock have used, in 1/IPS clocks

    // Moves `now` on by the steps taken since the last catch-up, `steps` counted so far.
    void catch_up(uint64_t steps, clocks& now)
    {
        uint64_t total = carry + (steps - steps_timed) * PIT_INPUT_HZ;
        steps_timed = steps;
        now += total / INSTRUCTIONS_PER_SECOND;
        carry = total % INSTRUCTIONS_PER_SECOND;
    }

    // Steps until the clock has moved on by `room` (at least one).
    uint64_t steps_until(clocks room) const
    {
        uint64_t share = room * INSTRUCTIONS_PER_SECOND;
        if (share <= carry) return 1;
        return (share - carry + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ;
    }
};

}  // namespace sim
