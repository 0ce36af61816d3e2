// The processor core's state: the registers as the library holds them, the two emulators on the
// machine's memory, the traps where the BIOS's and DOS's C++ code lives, and what the core answers
// about itself (processor.h). The core's other parts: processor_core.h.
#include "processor.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "bios.h"
#include "machine.h"
#include "machine_state.h"
#include "pc_hardware.h"
#include "processor_core.h"
#include "processor_cores.h"
#include "x86_opcodes.h"

namespace sim::core {

namespace {

// The high memory above the first megabyte (processor_traps.h): mapped, so that a segment near the
// top does not crash the emulator.
uint8_t high_memory[HIGH_MEMORY_SIZE];

}  // namespace

// Each emulator keeps registers of its own while both work on the same memory. `engine` is the one
// whose registers count now, and use_engine carries them over before it changes. block_engine is
// opened only when per_instruction_only is false.
uc_engine* exact_engine;
uc_engine* block_engine;
uc_engine* engine;
bool per_instruction_only;
std::vector<trap_kind> traps;

// In order of entry, the outermost first; interrupts_under_way hands them out in this order.
std::vector<return_point> returns;
machine_state* machine;
bool running_native_code;

uint64_t steps;
uint64_t string_repeats;
uint64_t step_limit;
uint64_t run_limit;
uint32_t last_address;
stop_reason stopped;
uint32_t stopped_at;
uint32_t software_interrupt_target;

// Where the processor stands, whichever emulator is current. read_registers takes IP from here and
// not from the emulator, so whatever sets CS:IP must set this too.
uint32_t current_linear;

namespace {

// The registers in one batch each way, in this order; IP goes with them as EIP.
int register_ids[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                      UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_CS,
                      UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_SS};
constexpr int REGISTER_COUNT = sizeof register_ids / sizeof register_ids[0];

// The order must match register_ids, since the batch calls pair the two by index. The pointers
// lead into `r`, which must outlive the batch call that uses them.
void* register_fields(processor_registers& r, int index)
{
    void* fields[] = {&r.eax, &r.ebx, &r.ecx, &r.edx, &r.esi, &r.edi, &r.ebp, &r.esp,
                      &r.eflags, &r.cs, &r.ds, &r.es, &r.fs, &r.gs, &r.ss};
    return fields[index];
}

}  // namespace

processor_registers read_registers()
{
    processor_registers r = {};
    void* values[REGISTER_COUNT];
    for (int i = 0; i < REGISTER_COUNT; ++i) values[i] = register_fields(r, i);
    uc_reg_read_batch(engine, register_ids, values, REGISTER_COUNT);
    // IP is the distance from the segment's base: with CS = 1234h and current_linear = 12440h it
    // is 12440h - 12340h = 100h.
    r.ip = uint16_t(current_linear - (uint32_t(r.cs) << 4));
    return r;
}


void write_registers(processor_registers r)
{
    int ids[REGISTER_COUNT + 1];
    void* values[REGISTER_COUNT + 1];
    for (int i = 0; i < REGISTER_COUNT; ++i) {
        ids[i] = register_ids[i];
        values[i] = register_fields(r, i);
    }
    // EIP is written from four bytes, so the 16-bit IP is widened first.
    uint32_t eip = r.ip;
    ids[REGISTER_COUNT] = UC_X86_REG_EIP;
    values[REGISTER_COUNT] = &eip;
    uc_reg_write_batch(engine, ids, values, REGISTER_COUNT + 1);
    current_linear = linear(r.cs, r.ip);
}

// EIP is not carried over, as current_linear holds the place for both emulators.
void use_engine(uc_engine* next)
{
    if (next == engine) return;
    // A segment register fills only the low half of its slot. It is written back from the same
    // slot at the same width, so the other half does not matter.
    uint32_t values[REGISTER_COUNT];
    void* pointers[REGISTER_COUNT];
    for (int i = 0; i < REGISTER_COUNT; ++i) pointers[i] = &values[i];
    uc_reg_read_batch(engine, register_ids, pointers, REGISTER_COUNT);
    uc_reg_write_batch(next, register_ids, pointers, REGISTER_COUNT);
    engine = next;
}

// The word pushed is `flags` as the caller gives it; IF and TF are cleared only in `eflags`, which
// the handler starts with. The later return therefore brings back the flags pushed here.
void enter_interrupt(stack_pointer stack, uint32_t eflags, uint16_t flags, uint16_t return_cs, uint16_t return_ip,
                     handler_address handler)
{
    stack.push(flags);
    stack.push(return_cs);
    stack.push(return_ip);
    eflags &= ~(INTERRUPT_ENABLE_FLAG | TRAP_FLAG);
    uint16_t cs = segment_of(handler);
    uint32_t eip = offset_of(handler);
    write_batch({UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_CS, UC_X86_REG_EIP},
                {&stack.esp, &eflags, &cs, &eip});
    current_linear = linear(cs, uint16_t(eip));
}

void return_from_interrupt()
{
    stack_pointer stack = {};
    uint32_t eflags = 0;
    read_batch({UC_X86_REG_SS, UC_X86_REG_ESP, UC_X86_REG_EFLAGS}, {&stack.ss, &stack.esp, &eflags});
    // The reverse of the pushes in enter_interrupt. Each declarator is complete before the next
    // begins, so the three pops come in the order written.
    uint16_t ip = stack.pop(), cs = stack.pop(), flags = stack.pop();
    // A 16-bit IRET pops only the low half: EFLAGS 00010002h with 0202h popped becomes 00010202h.
    eflags = (eflags & 0xFFFF0000u) | flags;
    uint32_t eip = ip;
    write_batch({UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_CS, UC_X86_REG_EIP},
                {&stack.esp, &eflags, &cs, &eip});
    current_linear = linear(cs, ip);
}

[[noreturn]] void processor_fault(const char* what)
{
    char message[160];
    uint16_t cs = read16(UC_X86_REG_CS);
    snprintf(message, sizeof message, "the processor stopped at %04X:%04X: %s", cs,
             uint16_t(current_linear - (uint32_t(cs) << 4)), what);
    finish(outcome::fault, 0, message);
}

namespace {

// The exact emulator maps the whole megabyte and watches text memory with a write hook; the block
// one maps text memory as device memory (processor_blocks.cpp says why).
bool map_memory(uc_engine* opened, bool per_instruction)
{
    if (per_instruction) return uc_mem_map_ptr(opened, 0, MEMORY_SIZE, UC_PROT_ALL, memory()) == UC_ERR_OK;
    // Three adjoining pieces, each at the same offset in memory() as its address, so that both
    // emulators find the same byte at a linear address.
    return uc_mem_map_ptr(opened, 0, TEXT_MEMORY_START, UC_PROT_ALL, memory()) == UC_ERR_OK &&
           uc_mmio_map(opened, TEXT_MEMORY_START, TEXT_MEMORY_END - TEXT_MEMORY_START, on_text_read, nullptr,
                       on_unplaced_text_write, nullptr) == UC_ERR_OK &&
           uc_mem_map_ptr(opened, TEXT_MEMORY_END, MEMORY_SIZE - TEXT_MEMORY_END, UC_PROT_ALL,
                          memory() + TEXT_MEMORY_END) == UC_ERR_OK;
}

uc_engine* open_one_engine(bool per_instruction)
{
    uc_engine* opened = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &opened) != UC_ERR_OK || !map_memory(opened, per_instruction) ||
        uc_mem_map_ptr(opened, MEMORY_SIZE, HIGH_MEMORY_SIZE, UC_PROT_ALL, high_memory) != UC_ERR_OK)
        finish(outcome::fault, 0, "the processor core could not start");
    uc_hook hook;
    if (per_instruction) {
        // A range whose start (1) is above its end (0) makes the library call the hook at every
        // address.
        uc_hook_add(opened, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), nullptr, 1, 0);
        // The library counts a hook's end address as inside the range, while TEXT_MEMORY_END is
        // the first byte past text memory.
        uc_hook_add(opened, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_text_write), nullptr,
                    TEXT_MEMORY_START, TEXT_MEMORY_END - 1);
    } else {
        uc_hook_add(opened, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), nullptr, 1, 0);
    }
    uc_hook_add(opened, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), nullptr, 1, 0);
    uc_hook_add(opened, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), nullptr, 1, 0, UC_X86_INS_IN);
    uc_hook_add(opened, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), nullptr, 1, 0, UC_X86_INS_OUT);
    return opened;
}

}  // namespace

void open_engine()
{
    const char* mode = getenv("PCSIM_CORE");
    // The environment can only switch this on: it leaves a choice already made by
    // run_per_instruction as it is.
    if (mode && strcmp(mode, "per-instruction") == 0) per_instruction_only = true;
    exact_engine = open_one_engine(true);
    engine = exact_engine;
    if (!per_instruction_only) {
        block_engine = open_one_engine(false);
        // -1 means no block is known at that address; block_for tests for it before it looks into
        // `blocks`.
        block_at.assign(MEMORY_SIZE, -1);
    }
    hook_accessed_memory();  // a debugger's watches set before the program started
}


}  // namespace sim::core

namespace sim::library_core {

using namespace sim::core;

// Must come before open_engine, which decides from it whether to open the block emulator at all.
void run_per_instruction(bool per_instruction) { per_instruction_only = per_instruction; }

std::vector<interrupt_under_way> interrupts_under_way()
{
    std::vector<interrupt_under_way> under_way;
    for (const return_point& point : returns)
        under_way.push_back({point.number, point.instructions_at_entry});
    return under_way;
}
processor_registers processor_state() { return read_registers(); }
// A REP STOSD of 100 stores adds 100 to `steps` and 99 to `string_repeats`, and so counts as one
// instruction.
uint64_t instructions_executed() { return steps - string_repeats; }
uint64_t string_repeats_executed() { return string_repeats; }

}  // namespace sim::library_core

namespace sim {

// Filled by position, so the order must be that of the fields in processor_core_functions. The
// last two have the same signature: exchanged, they would still compile.
const processor_core_functions library_core_functions = {
    library_core::run_com_program,     library_core::run_per_instruction,   library_core::set_instruction_watch,
    library_core::set_debugger_stops,  library_core::watched_accesses,      library_core::request_debugger_stop,
    library_core::set_processor_state, library_core::memory_changed,        library_core::interrupts_under_way,
    library_core::processor_state,     library_core::instructions_executed, library_core::string_repeats_executed,
};

}  // namespace sim
