// A debugger's stops on the processor core: breakpoints on code addresses and on INT
// instructions, watched memory (changed, or read and written, through the exact emulator's memory
// hooks), the end of a call's frame, a stop asked for before the next
// instruction; what the debugger changes at a stop (registers, memory); and the runner's
// instruction watch. The hooks and the loop ask here whether a stop is due (processor_hooks.cpp,
// processor_run.cpp).
#include <algorithm>

#include "machine.h"
#include "processor_core.h"
#include "x86_opcodes.h"

namespace sim::core {

debugger_stops debugger;
std::vector<uint32_t> sorted_code_stops;
bool stop_requested;
uint32_t resumed_address = ~0u;
uint64_t resumed_steps;
std::function<void()> instruction_watch;
bool every_instruction_looked_at;
bool any_interrupt_stop;

namespace {

std::vector<uint8_t> code_stop_at;   // by linear address: a breakpoint there
std::vector<uint8_t> watched_bytes;  // the watched memory as the last stop saw it

bool watched_memory_changed()
{
    size_t at = 0;
    bool changed = false;
    for (const memory_range& range : debugger.watched_memory)
        for (uint32_t i = 0; i < range.size; ++i, ++at)
            changed |= watched_bytes[at] != byte_at(range.first + i);
    return changed;
}

std::vector<uint8_t> interrupt_stop_at;  // by interrupt number: a stop before its INT instruction

bool int_instruction_stop(uint32_t address)
{
    return byte_at(address) == INT_OPCODE && interrupt_stop_at[byte_at(address + 1)];
}

// The caller's frame of a CALL stepped over has ended (processor.h says when).
bool call_frame_ended()
{
    const call_frame& frame = *debugger.frame;
    if (returns.size() != frame.depth) return returns.size() < frame.depth;
    uint16_t ss = 0;
    uint32_t esp = 0;
    read_batch({UC_X86_REG_SS, UC_X86_REG_ESP}, {&ss, &esp});
    return ss == frame.ss && int16_t(uint16_t(esp) - frame.sp) > 0;
}

std::vector<uc_hook> access_hooks;  // the exact emulator's, one a range of accessed_memory
std::vector<watched_access> accesses;

// An access reaches a range where one of its bytes is in it: the hook's range begins early enough
// for a dword access that ends in the watch's first byte, and here the access is matched exactly.
constexpr uint32_t WIDEST_ACCESS = 4;

uint32_t range_value(const memory_range& range)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < range.size && i < 4; ++i) value |= uint32_t(byte_at(range.first + i)) << (8 * i);
    return value;
}

void on_watched_access(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* index)
{
    // A hook deleted as the stops changed during a run may still see the access under way.
    uintptr_t watch = reinterpret_cast<uintptr_t>(index);
    if (watch >= debugger.accessed_memory.size()) return;
    const memory_range& range = debugger.accessed_memory[watch].range;
    if (address >= uint64_t(range.first) + range.size || address + uint64_t(size) <= range.first) return;
    uint16_t cs = read16(UC_X86_REG_CS);
    accesses.push_back({range, type == UC_MEM_WRITE, range_value(range), cs, uint16_t(last_address - cs * 16u)});
}

}  // namespace

bool any_memory_watch() { return !debugger.watched_memory.empty() || !debugger.accessed_memory.empty(); }

void hook_accessed_memory()
{
    if (!exact_engine) return;
    for (uc_hook hook : access_hooks) uc_hook_del(exact_engine, hook);
    access_hooks.clear();
    for (size_t i = 0; i < debugger.accessed_memory.size(); ++i) {
        const access_watch& watch = debugger.accessed_memory[i];
        uint32_t first = watch.range.first >= WIDEST_ACCESS - 1 ? watch.range.first - (WIDEST_ACCESS - 1) : 0;
        uc_hook hook;
        uc_hook_add(exact_engine, &hook, watch.writes ? UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE : UC_HOOK_MEM_READ,
                    reinterpret_cast<void*>(on_watched_access), reinterpret_cast<void*>(uintptr_t(i)), first,
                    uint64_t(watch.range.first) + watch.range.size - 1);
        access_hooks.push_back(hook);
    }
}

void forget_watched_accesses() { accesses.clear(); }

bool block_needs_a_look(uint32_t last_instruction)
{
    return every_instruction_looked_at || (any_interrupt_stop && int_instruction_stop(last_instruction));
}

void remember_watched_memory()
{
    watched_bytes.clear();
    for (const memory_range& range : debugger.watched_memory)
        for (uint32_t i = 0; i < range.size; ++i) watched_bytes.push_back(byte_at(range.first + i));
}

bool code_stop_within(uint32_t first, uint32_t size)
{
    auto next = std::lower_bound(sorted_code_stops.begin(), sorted_code_stops.end(), first);
    return next != sorted_code_stops.end() && *next < first + size;
}

bool debugger_stop_due(uint32_t address)
{
    if (address == resumed_address && steps == resumed_steps) return false;
    if (stop_requested) return true;
    if (address < MEMORY_SIZE && code_stop_at[address] && address != last_address) return true;
    if (any_interrupt_stop && int_instruction_stop(address)) return true;
    if (debugger.frame && call_frame_ended()) return true;
    if (!accesses.empty()) return true;
    return !debugger.watched_memory.empty() && watched_memory_changed();
}

}  // namespace sim::core

namespace sim::library_core {

using namespace sim::core;

void set_debugger_stops(debugger_stops stops)
{
    debugger = std::move(stops);
    code_stop_at.assign(MEMORY_SIZE, 0);
    sorted_code_stops = debugger.code_addresses;
    std::sort(sorted_code_stops.begin(), sorted_code_stops.end());
    for (uint32_t address : debugger.code_addresses)
        if (address < MEMORY_SIZE) code_stop_at[address] = 1;
    interrupt_stop_at.assign(256, 0);
    for (uint8_t number : debugger.interrupt_instructions) interrupt_stop_at[number] = 1;
    any_interrupt_stop = !debugger.interrupt_instructions.empty();
    every_instruction_looked_at = debugger.frame.has_value();
    remember_watched_memory();
    hook_accessed_memory();
}

const std::vector<watched_access>& watched_accesses() { return accesses; }

void request_debugger_stop() { stop_requested = true; }

void set_processor_state(const processor_registers& registers)
{
    write_registers(registers);
    current_linear = linear(registers.cs, registers.ip);
    resumed_address = current_linear;
}

void memory_changed(uint32_t first, uint32_t size)
{
    for (uc_engine* emulator : {exact_engine, block_engine})
        if (emulator) uc_ctl_remove_cache(emulator, first, uint64_t(first) + size);
    // A block analysed before may hold the bytes anywhere in it.
    block_at.assign(block_at.size(), -1);
    remember_watched_memory();
}

void set_instruction_watch(std::function<void()> new_watch) { instruction_watch = std::move(new_watch); }

}  // namespace sim::library_core
