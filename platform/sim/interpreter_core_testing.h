// A test's look inside the interpreter core: each step of the interpreter, with the memory writes and
// the port accesses it made, so that a test can run the same step on another core and compare.
#pragma once

#include <stdint.h>

#include "x86_interpreter.h"

namespace sim::interpreter_core {

struct step_listener {
    // Around each step: the interpreter as the step finds it, and as it leaves it.
    virtual void before_step(const x86::interpreter& cpu) = 0;
    virtual void after_step(const x86::interpreter& cpu, x86::step_result result) = 0;
    // Within the step, each before it happens (a write with its value, the first byte lowest), and
    // each port read with the value the device gave.
    virtual void before_write(uint32_t linear, unsigned size, uint32_t value) = 0;
    virtual void port_read(uint16_t port, unsigned size, uint32_t value) = 0;
    virtual void port_written(uint16_t port, unsigned size, uint32_t value) = 0;

protected:
    ~step_listener() = default;
};

// Set before the run starts (its process inherits it), or null.
void listen_to_steps(step_listener* listener);

}  // namespace sim::interpreter_core
