// What the interpreter core's files share, and nothing outside them sees (processor.h is the core's
// interface): the core's state, our own interpreter (x86_interpreter.h) on the machine's memory and
// ports, and each file's part that the others call. The core does what the library's core does
// one instruction at a time (processor_core.h), step for step: the same clock, the same traps, the
// same points where an interrupt comes in.
//
//   interpreter_core.cpp        the state, the registers, the ports and memory as the steps reach
//                               them, the faults; the queries
//   interpreter_core_run.cpp    the clock, the steps, native code, interrupts, the start
//   interpreter_core_stops.cpp  a debugger's stops and the instruction watch
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "machine.h"
#include "machine_state.h"
#include "processor.h"
#include "processor_traps.h"
#include "x86_interpreter.h"

namespace sim::interpreter_core {

using core::trap_kind;

// Why the steps stopped before the instruction at stopped_at; `none` after a HLT.
// `fault`: the step just taken ended the run (processor_fault, with fault_found), which the loop
// outside the steps reports, so that no sleep of the page's end comes with the steps on the stack.
enum class stop_reason : uint8_t { none, step_limit, interrupt_due, trap, returned, debugger, fault };

// Where the innermost interrupt taken into program code returns: its IRET lands there with the
// interrupted SS:SP back.
struct return_point {
    uint32_t linear;
    uint16_t ss;
    uint16_t sp;
    uint8_t number;
    uint64_t instructions_at_entry;
};

// --- The core's state (interpreter_core.cpp) ---

extern x86::interpreter* cpu;  // on the machine's memory and ports, once the run has started
extern std::vector<trap_kind> traps;
extern std::vector<return_point> returns;
extern bool running_native_code;  // a BIOS or DOS service or handler runs: the processor waits at its entry

extern uint64_t steps;           // instructions, each step of a repeated string instruction one
extern uint64_t string_repeats;  // the steps after the first of each repeated string instruction
extern uint64_t step_limit;      // where the steps stop next
extern uint32_t last_address;    // the instruction of the last step, or of the step under way
extern bool interrupt_held_back;  // the last step held an interrupt back for one instruction
extern stop_reason stopped;
extern uint32_t stopped_at;
extern uint32_t software_interrupt_target;  // where the last INT instruction went, until it gets there

// The machine the program runs on and its memory, for the steps' quick looks (set as the run starts).
extern machine_state* machine;
extern uint8_t* machine_memory;

inline uint8_t byte_at(uint32_t address) { return machine_memory[address & (MEMORY_SIZE - 1)]; }

// Where the processor stands: CS:IP as a linear address.
inline uint32_t current_linear() { return linear(cpu->state.segment[x86::CS], uint16_t(cpu->state.eip)); }
inline uint32_t current_eflags() { return cpu->state.eflags; }

processor_registers read_registers();
void write_registers(const processor_registers& r);

// As the processor enters an interrupt (FLAGS, CS and IP pushed, IF and TF cleared, CS:IP from
// `handler`), and IRET: no instruction's memory accesses, so no watch sees them.
void enter_interrupt(uint16_t flags, uint16_t return_cs, uint16_t return_ip, handler_address handler);
void return_from_interrupt();
[[noreturn]] void processor_fault(const char* what);

// The innermost interrupt's IRET has landed: the processor is at `address` with the interrupted
// SS:SP back.
inline bool is_return_point(uint32_t address)
{
    if (returns.empty() || address != returns.back().linear) return false;
    return cpu->state.segment[x86::SS] == returns.back().ss &&
           uint16_t(cpu->state.general[x86::ESP]) == returns.back().sp;
}

void open_interpreter();

// A test's look at each step (interpreter_core_testing.h), or null.
struct step_listener;
extern step_listener* listener;

// --- The clock and the steps (interpreter_core_run.cpp) ---

void catch_up_clock();
// The fill of far memory under way, followed as far as it has got each time the processor stops.
void follow_fill();

// --- A debugger's stops (interpreter_core_stops.cpp) ---

extern debugger_stops debugger;
extern bool stop_requested;
// Where the processor stood at the last stop, by address and step: no stop there again.
extern uint32_t resumed_address;
extern uint64_t resumed_steps;
extern std::function<void()> instruction_watch;

bool debugger_stop_due(uint32_t address);
// The watched memory as it is now, which the next stop compares with.
void remember_watched_memory();
void forget_watched_accesses();
// Each read and write of the step under way that reaches a range of accessed_memory.
void note_access(uint32_t linear, unsigned size, bool write);

// --- The core's side of processor.h, which processor_choice.cpp calls ---

void run_com_program(const std::vector<uint8_t>& image, const processor_watch& watch,
                     const std::function<bool()>& end_hook);
void set_instruction_watch(std::function<void()> watch);
void set_debugger_stops(debugger_stops stops);
const std::vector<watched_access>& watched_accesses();
void request_debugger_stop();
void set_processor_state(const processor_registers& registers);
void memory_changed(uint32_t first, uint32_t size);

}  // namespace sim::interpreter_core
