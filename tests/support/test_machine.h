// A simulated PC's state owned by a test, as the runner's process owns one: made afresh by
// start(), freed with its owner.
#pragma once

#include <stdlib.h>

#include "machine.h"

class test_machine {
  public:
    test_machine() = default;
    test_machine(const test_machine&) = delete;
    test_machine& operator=(const test_machine&) = delete;
    ~test_machine() { free(state); }

    void start(const sim::machine_config& config)
    {
        free(state);
        state = static_cast<sim::machine_state*>(calloc(1, sim::machine_state_size()));
        sim::reset(state, config);
    }

  private:
    sim::machine_state* state = nullptr;
};
