// The processor core that runs a real .COM file on the simulated PC: an x86 in real mode whose
// memory is the machine's own megabyte and whose IN and OUT reach the same PIT, 8259A and keyboard
// controller. Two cores stand behind this one interface, chosen before the run: the library's
// (Debian's unicorn, natively only) and our own interpreter's (x86_interpreter.h, natively and in
// the page). Both do all that is said here, step for step alike.
//
// Interrupts go through the vector table in memory, as a processor takes them: FLAGS, CS and IP
// pushed, IF and TF cleared, CS:IP loaded from the vector. Where a vector points to the simulated
// BIOS or DOS, the processor finds their C++ code at that address: it runs with the registers as
// its arguments and returns as IRET would. So a program that chains to the previous handler
// really jumps to wherever the vector pointed. Hardware interrupts are taken between any two
// instructions; each instruction (each step of a repeated string instruction) moves the clock on
// at the rate below.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <vector>

#include "machine_types.h"

namespace sim {

// A 25 MHz 386 takes about five of its clocks an instruction on code like the programs': five
// million instructions a second, about 4.2 in each PIT input clock.
constexpr uint64_t INSTRUCTIONS_PER_SECOND = 5000000;

// The processor's registers as an interrupt found them and as its IRET left them.
struct processor_registers {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp;
    uint32_t eflags;
    uint16_t cs, ip, ds, es, fs, gs, ss;

    bool operator==(const processor_registers&) const = default;
};

// What a test or a benchmark watches while the program runs.
struct processor_watch {
    // Called at every instruction boundary of the program's main flow (not inside the interrupts
    // it takes): the processor then runs one instruction at a time. It may raise an IRQ, which
    // is taken at that boundary.
    std::function<void()> at_boundary;
    // Called when an interrupt that entered the program's code has returned.
    std::function<void(uint8_t number, const processor_registers& found, const processor_registers& left)>
        interrupt_returned;
};

// The core that runs the program, chosen before the run starts (its process inherits the choice).
// The default is the interpreter's, natively as exact as the library's and as fast or faster (the
// figures in docs/internals.md), unless PCSIM_CORE names one ("library", "per-instruction",
// "interpreter"); the page has only the interpreter's.
enum class processor_core_kind : uint8_t { library, interpreter };
void choose_processor_core(processor_core_kind kind);
processor_core_kind chosen_processor_core();
// Whether this build has the core: the page's has only the interpreter's.
bool processor_core_available(processor_core_kind kind);

// Loads `image` as DOS loads a .COM file (program segment prefix at PROGRAM_SEGMENT, the file at
// offset 100h, the registers as DOS sets them, the rest of memory as the previous program left
// it) on the machine that `reset` made, and runs it until the machine ends the process.
[[noreturn]] void run_com_program(const std::vector<uint8_t>& image, const processor_watch& watch,
                                  const std::function<bool()>& end_hook);

// The library's core runs the program a translated block at a time up to the next point where an
// interrupt can become due, and an instruction at a time where one instruction matters; with
// `per_instruction` (or PCSIM_CORE=per-instruction in the environment) it runs every instruction
// through the per-instruction hook, as a reference for the block runs. Set before the run starts.
// The interpreter's core runs one instruction at a time always.
void run_per_instruction(bool per_instruction);

// The runner's instruction step: while set, `watch` is called before every instruction the
// processor runs, in the main flow and inside the interrupts it takes alike, and the processor
// runs one instruction at a time. It may be set and cleared at any time, from inside it too.
void set_instruction_watch(std::function<void()> watch);

// A debugger's hold on the run. The processor stops before the instruction at any of
// `code_addresses` (linear; once for a repeated string instruction, at its first step), before
// the next instruction it runs after request_debugger_stop(), and before the instruction after
// one that changed a byte of `watched_memory`; there it calls `stopped`, between two
// instructions, with the clock and the machine as they are. It goes on from there when `stopped`
// returns, and does not stop again where it stood before it has run that instruction. Set and
// changed from inside `stopped` too; the stops cost the block emulator nothing where none can
// fall, and watched memory runs every instruction through the exact one.
//
// `accessed_memory` stops it before the instruction after one that read a byte of a range (or, with
// `writes`, read or wrote one, the same value too): the exact emulator's memory hooks see each
// access an instruction makes (the stack's pushes and pops among them), and are there only while
// such a watch is set. What the BIOS's and DOS's C++ code reads and writes, and what the core
// itself does as it enters an interrupt (the vector, the frame pushed), no instruction does: none
// of it is seen.
struct memory_range {
    uint32_t first;  // linear
    uint32_t size;

    bool operator==(const memory_range&) const = default;
};
struct access_watch {
    memory_range range;
    bool writes;  // writes too, not reads alone
};
// An access to a range of `accessed_memory`, as its hook saw it, just before the instruction's
// read or write.
struct watched_access {
    memory_range range;  // the watch's
    bool write;
    uint32_t before;  // the range's bytes as the access found them, the first lowest: what a read read
    uint16_t cs, ip;  // the instruction that made it
};
// A CALL stepped over ends where its frame does: at its return address as usual, or, where the
// code called takes the return address off the stack (an interrupt handler's entry takes the
// stub's data from it) and never comes back there, before the first instruction that finds the
// caller's SP above where it stood at the CALL (SS the same, as many interrupts under way), or
// fewer interrupts under way than at the CALL (the handler's IRET).
struct call_frame {
    uint16_t ss;
    uint16_t sp;   // before the CALL pushed its return address
    size_t depth;  // interrupts_under_way().size() at the CALL
};
struct debugger_stops {
    std::vector<uint32_t> code_addresses;
    std::vector<memory_range> watched_memory;
    std::vector<access_watch> accessed_memory;
    // Before an INT instruction (CD n) of interrupt n, with the registers the program passes:
    // by number, a stop wanted there.
    std::vector<uint8_t> interrupt_instructions;
    std::optional<call_frame> frame;
    // A port access may ask for a stop (a breakpoint on a port): the blocks with an IN or OUT
    // run in the exact emulator, so that the stop comes right after the instruction.
    bool exact_port_accesses = false;
    std::function<void()> stopped;
    // An INT instruction is about to enter interrupt `number` (a breakpoint on an interrupt may
    // ask for a stop, which comes before the handler's first instruction).
    std::function<void(uint8_t number)> software_interrupt;
};
void set_debugger_stops(debugger_stops stops);
// From `stopped`: the accesses to `accessed_memory` since the last stop, in the order made.
const std::vector<watched_access>& watched_accesses();
// From any hook (a trace line, a port access, an interrupt's entry or return) or from `stopped`
// itself (a single step): stop before the next instruction.
void request_debugger_stop();
// From `stopped`: the registers changed (the processor goes on from the CS:IP given, without a
// stop there first), and memory changed from outside the program, code too (what the emulators
// translated from those bytes is dropped).
void set_processor_state(const processor_registers& registers);
void memory_changed(uint32_t first, uint32_t size);

// The interrupts taken into the program's code that have not yet returned, the outermost first.
struct interrupt_under_way {
    uint8_t number;
    uint64_t instructions_at_entry;  // instructions_executed() as its handler's first began
};
std::vector<interrupt_under_way> interrupts_under_way();

// The processor now, between two instructions.
processor_registers processor_state();
// Instructions executed so far: a repeated string instruction (REP STOSD) counts once, however
// many steps it takes.
uint64_t instructions_executed();
// The steps of repeated string instructions after their first: one a store.
uint64_t string_repeats_executed();

}  // namespace sim
