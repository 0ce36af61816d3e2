// A debugger's stops on the interpreter core: breakpoints on code addresses and on INT instructions,
// watched memory (changed, or read and written, as the interpreter reports each access), the end of
// a call's frame, a stop asked for before the next instruction; what the debugger changes at a stop
// (registers, memory); and the runner's instruction watch. The same stops as the library core's
// (processor_stops.cpp), asked for before each step (interpreter_core_run.cpp).
#include <algorithm>

#include "interpreter_core.h"
#include "x86_opcodes.h"

namespace sim::interpreter_core {

debugger_stops debugger;
bool stop_requested;
uint32_t resumed_address = ~0u;
uint64_t resumed_steps;
std::function<void()> instruction_watch;

namespace {

std::vector<uint8_t> code_stop_at;        // by linear address: a breakpoint there
std::vector<uint8_t> interrupt_stop_at;   // by interrupt number: a stop before its INT instruction
bool any_interrupt_stop;
std::vector<uint8_t> watched_bytes;       // the watched memory as the last stop saw it
std::vector<watched_access> accesses;     // since the last stop, in the order made

bool watched_memory_changed()
{
    size_t at = 0;
    bool changed = false;
    for (const memory_range& range : debugger.watched_memory)
        for (uint32_t i = 0; i < range.size; ++i, ++at) changed |= watched_bytes[at] != byte_at(range.first + i);
    return changed;
}

bool int_instruction_stop(uint32_t address)
{
    return byte_at(address) == INT_OPCODE && interrupt_stop_at[byte_at(address + 1)];
}

// The caller's frame of a CALL stepped over has ended (processor.h says when).
bool call_frame_ended()
{
    const call_frame& frame = *debugger.frame;
    if (returns.size() != frame.depth) return returns.size() < frame.depth;
    return cpu->state.segment[x86::SS] == frame.ss &&
           int16_t(uint16_t(cpu->state.general[x86::ESP]) - frame.sp) > 0;
}

uint32_t range_value(const memory_range& range)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < range.size && i < 4; ++i) value |= uint32_t(byte_at(range.first + i)) << (8 * i);
    return value;
}

}  // namespace

void note_access(uint32_t first, unsigned size, bool write)
{
    for (const access_watch& watch : debugger.accessed_memory) {
        const memory_range& range = watch.range;
        if (write && !watch.writes) continue;
        if (first >= uint64_t(range.first) + range.size || first + uint64_t(size) <= range.first) continue;
        uint16_t cs = cpu->state.segment[x86::CS];
        accesses.push_back({range, write, range_value(range), cs, uint16_t(last_address - cs * 16u)});
    }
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

void remember_watched_memory()
{
    watched_bytes.clear();
    for (const memory_range& range : debugger.watched_memory)
        for (uint32_t i = 0; i < range.size; ++i) watched_bytes.push_back(byte_at(range.first + i));
}

void forget_watched_accesses() { accesses.clear(); }

void set_debugger_stops(debugger_stops stops)
{
    debugger = std::move(stops);
    code_stop_at.assign(MEMORY_SIZE, 0);
    for (uint32_t address : debugger.code_addresses)
        if (address < MEMORY_SIZE) code_stop_at[address] = 1;
    interrupt_stop_at.assign(256, 0);
    for (uint8_t number : debugger.interrupt_instructions) interrupt_stop_at[number] = 1;
    any_interrupt_stop = !debugger.interrupt_instructions.empty();
    remember_watched_memory();
    if (cpu) cpu->every_access = listener || !debugger.accessed_memory.empty();
}

const std::vector<watched_access>& watched_accesses() { return accesses; }

void request_debugger_stop() { stop_requested = true; }

void set_processor_state(const processor_registers& registers)
{
    write_registers(registers);
    resumed_address = current_linear();
}

// The interpreter translates nothing: the next step reads the bytes as they are now.
void memory_changed(uint32_t, uint32_t) { remember_watched_memory(); }

void set_instruction_watch(std::function<void()> watch) { instruction_watch = std::move(watch); }

}  // namespace sim::interpreter_core
