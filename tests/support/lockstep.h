// The two processor cores in lockstep: in a run on the interpreter's core, each step of the
// interpreter is run again by the library (a unicorn engine of the test's own on the machine's
// memory) from the state the step found, with the port reads the interpreter made given back to it;
// the registers, the flags the instruction defines, the memory writes and the port writes of the two
// must agree. The first difference ends the run as a fault that names the instruction (its address
// and bytes) and what differs.
#pragma once

#include <stdint.h>

namespace lockstep {

// Set before the run starts: its process runs on the interpreter's core, in lockstep. With
// `enabled` false, nothing is compared (and the core is left as it was chosen).
void compare_each_step(bool enabled);

// In the run's process: the steps compared so far.
uint64_t steps_compared();
// In the run's process, at its end: whether the run compared what it was to (some steps, where the
// steps are compared; true where they are not).
bool compared_if_enabled();

}  // namespace lockstep
