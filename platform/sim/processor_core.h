// What the processor core's files share, and nothing outside them sees (processor.h is the core's
// interface): the core's state, the machine's memory and the processor's registers as the hooks
// reach them, and each file's part that the others call.
//
//   processor.cpp         the state, the registers, the two emulators and the traps; the queries
//   processor_blocks.cpp  what a translated block may do: its instructions, segments and stores
//   processor_hooks.cpp   the hooks inside an emulator's run: they count, follow and stop it
//   processor_run.cpp     the clock, the loop between the emulator's runs, native code, interrupts
//   processor_stops.cpp   a debugger's stops and the instruction watch
#pragma once

#include <stdint.h>
#include <unicorn/unicorn.h>

#include <functional>
#include <vector>

#include "machine.h"
#include "machine_state.h"
#include "processor.h"
#include "processor_traps.h"
#include "service_calls.h"

namespace sim::core {

enum class stop_reason : uint8_t { none, step_limit, interrupt_due, trap, returned, debugger };

// Where the innermost interrupt taken into program code returns: its IRET lands there with the
// interrupted SS:SP back.
struct return_point {
    uint32_t linear;
    uint16_t ss;
    uint16_t sp;
    uint8_t number;
    uint64_t instructions_at_entry;
};

// --- The core's state (processor.cpp) ---

// Two emulators on the same memory. The exact one calls on_instruction before every instruction
// and every step of a string instruction; the block one calls on_block only where a translated
// block begins and runs the rest of the block without a call. The core runs the block one up to
// the point where an interrupt can next become due, and the exact one where a single instruction
// matters: the watches, a request the 8259A holds, the last instructions before a deadline, and
// the blocks it cannot count (processor_blocks.cpp). `engine` is the one that holds the registers
// now.
extern uc_engine* exact_engine;
extern uc_engine* block_engine;
extern uc_engine* engine;
extern bool per_instruction_only;
// By linear address, up to the top of the high memory: where C++ code of the BIOS or DOS lives.
extern std::vector<trap_kind> traps;

extern std::vector<return_point> returns;
extern machine_state* machine;    // the machine the program runs on, for the hooks' quick looks
extern bool running_native_code;  // a BIOS or DOS service or handler runs: the processor waits at its entry

extern uint64_t steps;           // instructions, each step of a repeated string instruction one
extern uint64_t string_repeats;  // the steps after the first of each repeated string instruction
extern uint64_t step_limit;      // where the exact emulator stops next
extern uint64_t run_limit;       // where the run stops: the next point at which an interrupt can become due
extern uint32_t last_address;
extern stop_reason stopped;
extern uint32_t stopped_at;
extern uint32_t software_interrupt_target;  // where the last INT instruction went, until it gets there

// The instruction pointer between runs: the processor waits where the last run stopped.
extern uint32_t current_linear;

// The machine's memory as the hooks read and write it, without a call for each byte.
inline uint8_t byte_at(uint32_t address) { return machine->memory[address & (MEMORY_SIZE - 1)]; }
inline uint16_t word_at(uint32_t address) { return uint16_t(byte_at(address) | byte_at(address + 1) << 8); }
inline void set_word_at(uint32_t address, uint16_t value)
{
    machine->memory[address & (MEMORY_SIZE - 1)] = uint8_t(value);
    machine->memory[(address + 1) & (MEMORY_SIZE - 1)] = uint8_t(value >> 8);
}

inline uint16_t read16(int reg)
{
    uint16_t value = 0;
    uc_reg_read(engine, reg, &value);
    return value;
}
inline uint32_t read32(int reg)
{
    uint32_t value = 0;
    uc_reg_read(engine, reg, &value);
    return value;
}
inline void write32(int reg, uint32_t value) { uc_reg_write(engine, reg, &value); }

// Registers read or written together: one call of the library for all of them, which costs about
// what one register alone does.
template <int N>
void read_batch(const int (&ids)[N], void* const (&values)[N])
{
    uc_reg_read_batch(engine, const_cast<int*>(ids), const_cast<void**>(values), N);
}
template <int N>
void write_batch(const int (&ids)[N], void* const (&values)[N])
{
    uc_reg_write_batch(engine, const_cast<int*>(ids), const_cast<void* const*>(values), N);
}

processor_registers read_registers();
void write_registers(processor_registers r);
// The registers move with the run from one emulator to the other.
void use_engine(uc_engine* next);

// The stack, 16 bits wide as real-mode code uses it: SP wraps within SS. It works on SS and ESP
// as the caller read them, in memory only.
struct stack_pointer {
    uint16_t ss;
    uint32_t esp;

    void push(uint16_t value)
    {
        uint16_t sp = uint16_t(esp - 2);
        set_word_at(linear(ss, sp), value);
        esp = (esp & 0xFFFF0000u) | sp;
    }
    uint16_t pop()
    {
        uint16_t value = word_at(linear(ss, uint16_t(esp)));
        esp = (esp & 0xFFFF0000u) | uint16_t(esp + 2);
        return value;
    }
};

// As the processor enters an interrupt: FLAGS, CS and IP pushed, IF and TF cleared. `stack` and
// `eflags` are the processor's as the caller read them.
void enter_interrupt(stack_pointer stack, uint32_t eflags, uint16_t flags, uint16_t return_cs, uint16_t return_ip,
                     handler_address handler);
// IRET: IP, CS and FLAGS popped.
void return_from_interrupt();
[[noreturn]] void processor_fault(const char* what);

// The innermost interrupt's IRET has landed: the processor is at `address` with the interrupted
// SS:SP back.
inline bool is_return_point(uint32_t address)
{
    if (returns.empty() || address != returns.back().linear) return false;
    uint16_t ss = 0;
    uint32_t esp = 0;
    read_batch({UC_X86_REG_SS, UC_X86_REG_ESP}, {&ss, &esp});
    return ss == returns.back().ss && uint16_t(esp) == returns.back().sp;
}

// The two emulators.
void open_engine();

// --- Blocks (processor_blocks.cpp) ---

// A string instruction with a REP prefix: its opcode, and the width of its operand (1, 2 or 4
// bytes), or 0 for any other instruction.
struct string_instruction {
    uint8_t opcode;
    uint8_t width;
};
constexpr uint8_t STOSB_OPCODE = 0xAA, STOSW_OPCODE = 0xAB;

string_instruction repeated_string_instruction(uint32_t address);

// A translated block as the block emulator runs it, from the first look at it.
struct block_info {
    uint32_t start;
    uint32_t size;
    uint16_t instructions;
    // The block emulator runs it when it can count every step of it at once: no string
    // instruction with REP after its first instruction (whose first step would come inside the
    // block, with the fill under way unseen), no INS or OUTS, no code of the BIOS or DOS, and
    // the emulator's own count of its instructions the same as the core's. Otherwise the exact
    // emulator runs its first `exact_steps` steps.
    bool runs_whole;
    // It runs whole, reaches no text memory through segments it loads or 32-bit offsets, and
    // begins with no repeated string instruction: where a block begins, only its count and the
    // segment registers then need a look.
    bool plain;
    uint16_t exact_steps;
    uint8_t store_width;  // the block is a REP STOS with 16-bit addresses: its width
    // Where its instructions may reach memory: the segment registers they use as the block
    // begins, or anywhere, where one uses a segment register that an instruction before it in the
    // block loaded, or addresses memory with 32-bit offsets.
    uint8_t segments;
    bool reaches_anywhere;
    bool loads_segment;        // the segment registers after it are not those before it
    string_instruction first;  // the first instruction, if a string instruction with REP
    uint32_t last_instruction;      // its linear address
    std::vector<uint16_t> offsets;  // of each instruction
    std::vector<uint16_t> port_accesses;  // the indices of IN and OUT
};

extern std::vector<block_info> blocks;
extern std::vector<int32_t> block_at;  // by linear address

const block_info& block_for(uint32_t start, uint32_t size);

// The segment registers (as bits, the processor's numbering) that reach text memory as they are
// now: read once a run and again after a block that loads one (processor_blocks.cpp says why).
extern bool text_reaching_segments_known;
extern uint8_t text_reaching_segments;
uint8_t segments_reaching_text();
bool may_reach_text(const block_info& b);

// --- Hooks (processor_hooks.cpp) ---

// The block under way in the block emulator: its steps before it, and the IN and OUT it has
// reached, which tell the hooks inside it how many of its steps have been taken.
extern int32_t current_block;
extern uint64_t steps_before_block;
extern size_t ports_reached;
extern bool handed_over;  // the block emulator stopped before a block for the exact one
extern uint32_t handed_over_at;
extern uint64_t exact_until;

void on_instruction(uc_engine*, uint64_t address, uint32_t, void*);
void on_block(uc_engine*, uint64_t address_64, uint32_t size, void*);
uint32_t on_in(uc_engine*, uint32_t port, int size, void*);
void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void*);
void on_text_write(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void*);
uint64_t on_text_read(uc_engine*, uint64_t offset, unsigned size, void*);
void on_unplaced_text_write(uc_engine*, uint64_t, unsigned, uint64_t, void*);
void on_interrupt(uc_engine*, uint32_t number, void*);

// The fill of far memory under way, followed as far as it has got each time the processor stops.
void follow_fill();
// An interrupt is held back for one instruction after STI and after a load of SS.
bool interrupt_shadow(uint32_t previous);

// --- The clock and the loop (processor_run.cpp) ---

void catch_up_clock();
uint64_t steps_to_next_event();
void run_until_return();
void take_interrupt(uint8_t number, handler_address handler, bool interrupt_flag);

// --- A debugger's stops (processor_stops.cpp) ---

extern debugger_stops debugger;
extern std::vector<uint32_t> sorted_code_stops;
extern bool stop_requested;
// Where the processor stood at the last stop, by address and step: no stop there again.
extern uint32_t resumed_address;
extern uint64_t resumed_steps;
extern std::function<void()> instruction_watch;

bool code_stop_within(uint32_t first, uint32_t size);
// A stop may fall before any instruction (the end of a call's frame), or before the INT that ends
// a block: such a block runs in the exact emulator.
extern bool every_instruction_looked_at;
extern bool any_interrupt_stop;
bool block_needs_a_look(uint32_t last_instruction);
bool debugger_stop_due(uint32_t address);
// The watched memory as it is now, which the next stop compares with.
void remember_watched_memory();
// The exact emulator's hooks on `accessed_memory`, added as it opens and as the stops change, and
// the accesses they saw, forgotten after each stop.
void hook_accessed_memory();
void forget_watched_accesses();
// Whatever watch is set, the run goes an instruction at a time in the exact emulator.
bool any_memory_watch();

}  // namespace sim::core

// --- The core's side of processor.h (processor.cpp, processor_run.cpp, processor_stops.cpp), which
// processor_choice.cpp calls through library_core_functions ---

namespace sim::library_core {

void run_com_program(const std::vector<uint8_t>& image, const processor_watch& watch,
                     const std::function<bool()>& end_hook);
void run_per_instruction(bool per_instruction);
void set_instruction_watch(std::function<void()> watch);
void set_debugger_stops(debugger_stops stops);
const std::vector<watched_access>& watched_accesses();
void request_debugger_stop();
void set_processor_state(const processor_registers& registers);
void memory_changed(uint32_t first, uint32_t size);
std::vector<interrupt_under_way> interrupts_under_way();
processor_registers processor_state();
uint64_t instructions_executed();
uint64_t string_repeats_executed();

}  // namespace sim::library_core
