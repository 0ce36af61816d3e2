// One interface, two cores: each call of processor.h goes to the core chosen for the run.
#include <stdlib.h>
#include <string.h>

#include "processor.h"
#include "processor_cores.h"

namespace sim {

namespace {

// By processor_core_kind; null where this build has not the core.
const processor_core_functions* const cores[] = {
#ifdef PCSIM_LIBRARY_CORE
    &library_core_functions,
#else
    nullptr,
#endif
    &interpreter_core_functions,
};

// The interpreter's, natively too: as exact as the library's and as fast or faster on both programs
// (docs/internals.md has the figures).
constexpr processor_core_kind BUILD_DEFAULT = processor_core_kind::interpreter;

// PCSIM_CORE in the environment names the core where nothing chooses one: "library" (or
// "per-instruction", the library's core one instruction at a time) or "interpreter".
struct environment_name {
    const char* name;
    processor_core_kind kind;
};
constexpr environment_name environment_names[] = {
    {"library", processor_core_kind::library},
    {"per-instruction", processor_core_kind::library},
    {"interpreter", processor_core_kind::interpreter},
};

processor_core_kind default_core()
{
    const char* named = getenv("PCSIM_CORE");
    for (const environment_name& each : environment_names)
        if (named && strcmp(named, each.name) == 0 && cores[size_t(each.kind)]) return each.kind;
    return BUILD_DEFAULT;
}

processor_core_kind chosen = default_core();

const processor_core_functions& core() { return *cores[size_t(chosen)]; }

}  // namespace

bool processor_core_available(processor_core_kind kind) { return cores[size_t(kind)] != nullptr; }

void choose_processor_core(processor_core_kind kind)
{
    if (processor_core_available(kind)) chosen = kind;
}

processor_core_kind chosen_processor_core() { return chosen; }

void run_com_program(const std::vector<uint8_t>& image, const processor_watch& watch,
                     const std::function<bool()>& end_hook)
{
    core().run_com_program(image, watch, end_hook);
    abort();  // a run ends its process
}

void run_per_instruction(bool per_instruction)
{
    for (const processor_core_functions* each : cores)
        if (each) each->run_per_instruction(per_instruction);
}

void set_instruction_watch(std::function<void()> watch) { core().set_instruction_watch(std::move(watch)); }
void set_debugger_stops(debugger_stops stops) { core().set_debugger_stops(std::move(stops)); }
const std::vector<watched_access>& watched_accesses() { return core().watched_accesses(); }
void request_debugger_stop() { core().request_debugger_stop(); }
void set_processor_state(const processor_registers& registers) { core().set_processor_state(registers); }
void memory_changed(uint32_t first, uint32_t size) { core().memory_changed(first, size); }
std::vector<interrupt_under_way> interrupts_under_way() { return core().interrupts_under_way(); }
processor_registers processor_state() { return core().processor_state(); }
uint64_t instructions_executed() { return core().instructions_executed(); }
uint64_t string_repeats_executed() { return core().string_repeats_executed(); }

}  // namespace sim
