// The ways the processor core can run a .COM, for the fixtures that must hold on each: a row a
// way, chosen before the run (whose process inherits the choice) and put back after it. A core
// that joins the list is one row more here.
#pragma once

#include <functional>

#include "processor.h"
#include "scenario.h"

struct core_mode {
    const char* name;
    void (*choose)();
};

inline void choose_library_in_blocks()
{
    sim::choose_processor_core(sim::processor_core_kind::library);
    sim::run_per_instruction(false);
}
inline void choose_library_per_instruction()
{
    sim::choose_processor_core(sim::processor_core_kind::library);
    sim::run_per_instruction(true);
}

inline constexpr core_mode CORE_MODES[] = {
    {"the library's core in blocks", choose_library_in_blocks},
    {"the library's core an instruction at a time", choose_library_per_instruction},
};

// The reference for the others: every instruction through the library's hook before it.
inline constexpr const core_mode& REFERENCE_CORE_MODE = CORE_MODES[1];

// One run of `which` on `mode`, the default way chosen again afterwards.
inline sim::run_result run_on_core(const core_mode& mode, const sim::program& which, sim::machine_config config,
                                   std::function<bool()> end_hook = {})
{
    mode.choose();
    sim::run_result result = sim::run(which, std::move(config), std::move(end_hook));
    choose_library_in_blocks();
    return result;
}
