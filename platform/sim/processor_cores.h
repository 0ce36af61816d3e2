// The processor cores behind processor.h, each a table of the functions it implements: the
// library's (Debian's unicorn, natively only) and the interpreter's (our own, natively and in the
// page). processor_choice.cpp hands each call of processor.h to the core chosen for the run.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "processor.h"

namespace sim {

struct processor_core_functions {
    void (*run_com_program)(const std::vector<uint8_t>& image, const processor_watch& watch,
                            const std::function<bool()>& end_hook);  // does not return
    void (*run_per_instruction)(bool per_instruction);
    void (*set_instruction_watch)(std::function<void()> watch);
    void (*set_debugger_stops)(debugger_stops stops);
    const std::vector<watched_access>& (*watched_accesses)();
    void (*request_debugger_stop)();
    void (*set_processor_state)(const processor_registers& registers);
    void (*memory_changed)(uint32_t first, uint32_t size);
    std::vector<interrupt_under_way> (*interrupts_under_way)();
    processor_registers (*processor_state)();
    uint64_t (*instructions_executed)();
    uint64_t (*string_repeats_executed)();
};

// DOS's loading of a .COM file, the same for both (com_loader.cpp): the program segment prefix,
// the file, the registers as DOS sets them.
void load_com_image(const std::vector<uint8_t>& image, processor_registers& registers);

extern const processor_core_functions library_core_functions;  // processor.cpp, natively only
extern const processor_core_functions interpreter_core_functions;  // interpreter_core.cpp

}  // namespace sim
