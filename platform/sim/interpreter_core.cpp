// The interpreter core's state: our own interpreter on the machine's memory and ports, the registers
// as processor.h gives them, the way into and out of an interrupt, the faults, and what the core
// answers about itself. The core's other parts: interpreter_core.h.
#include "interpreter_core.h"

#include <stdio.h>

#include <algorithm>

#include "interpreter_core_testing.h"
#include "processor_cores.h"
#include "service_calls.h"

namespace sim::interpreter_core {

x86::interpreter* cpu;
machine_state* machine;
uint8_t* machine_memory;
std::vector<trap_kind> traps;
std::vector<return_point> returns;
bool running_native_code;

uint64_t steps;
uint64_t string_repeats;
uint64_t step_limit;
uint32_t last_address;
bool interrupt_held_back;
stop_reason stopped;
uint32_t stopped_at;
uint32_t software_interrupt_target;

step_listener* listener;

namespace {

// An access that makes the machine want a look at once (a count written to the PIT, a byte read
// from the keyboard controller that lets the next one come, a text write whose trace line a
// runner wants to stop after: poll_at_next_point) ends the steps after this
// instruction, and the loop works out the deadline again from the devices as they are now.
void look_again_after_access()
{
    if (time_to_next_event() == 0) step_limit = std::min(step_limit, steps);
}

// IN and OUT reach the machine's devices a byte at a time, the clock caught up to the instruction
// first: the device acts at the time the program reaches it.
struct machine_ports final : x86::io_ports {
    uint32_t in(uint16_t port, unsigned size) override
    {
        catch_up_clock();
        uint32_t value = 0;
        for (unsigned byte = 0; byte < size; ++byte) value |= uint32_t(io_read(uint16_t(port + byte))) << (8 * byte);
        if (listener) listener->port_read(port, size, value);
        look_again_after_access();
        return value;
    }
    void out(uint16_t port, unsigned size, uint32_t value) override
    {
        catch_up_clock();
        if (listener) listener->port_written(port, size, value);
        for (unsigned byte = 0; byte < size; ++byte) io_write(uint16_t(port + byte), uint8_t(value >> (8 * byte)));
        look_again_after_access();
    }
};

// Text memory as the trace sees it: each cell the program writes to, with its character and
// attribute as the write leaves them, at the clock of the instruction. And the accesses that a
// debugger's access watches and a test's listener look at.
struct machine_memory_observer final : x86::memory_observer {
    void before_write(uint32_t first, unsigned size, uint32_t value) override
    {
        if (listener) listener->before_write(first, size, value);
        if (!debugger.accessed_memory.empty()) note_access(first, size, true);
        uint32_t end = first + size;
        if (end <= TEXT_MEMORY_START || first >= TEXT_MEMORY_END) return;
        catch_up_clock();
        auto byte_after_write = [&](uint32_t at) {
            return at >= first && at < end ? uint8_t(value >> (8 * (at - first))) : byte_at(at);
        };
        for (uint32_t cell = first & ~1u; cell < end; cell += 2)
            record(event_kind::text_write, byte_after_write(cell), byte_after_write(cell + 1), 0, cell);
        look_again_after_access();
    }
    void before_read(uint32_t first, unsigned size) override
    {
        if (!debugger.accessed_memory.empty()) note_access(first, size, false);
    }
};

machine_ports ports;
machine_memory_observer observer;

// The registers in processor.h's order and the interpreter's, field by field.
struct general_field {
    uint32_t processor_registers::*field;
    x86::general_register number;
};
constexpr general_field general_fields[] = {
    {&processor_registers::eax, x86::EAX}, {&processor_registers::ebx, x86::EBX},
    {&processor_registers::ecx, x86::ECX}, {&processor_registers::edx, x86::EDX},
    {&processor_registers::esi, x86::ESI}, {&processor_registers::edi, x86::EDI},
    {&processor_registers::ebp, x86::EBP}, {&processor_registers::esp, x86::ESP},
};
struct segment_field {
    uint16_t processor_registers::*field;
    x86::segment_register number;
};
constexpr segment_field segment_fields[] = {
    {&processor_registers::cs, x86::CS}, {&processor_registers::ds, x86::DS}, {&processor_registers::es, x86::ES},
    {&processor_registers::fs, x86::FS}, {&processor_registers::gs, x86::GS}, {&processor_registers::ss, x86::SS},
};

}  // namespace

processor_registers read_registers()
{
    processor_registers r = {};
    if (!cpu) return r;
    for (const general_field& g : general_fields) r.*g.field = cpu->state.general[g.number];
    for (const segment_field& s : segment_fields) r.*s.field = cpu->state.segment[s.number];
    r.eflags = cpu->state.eflags;
    r.ip = uint16_t(cpu->state.eip);
    return r;
}

void write_registers(const processor_registers& r)
{
    for (const general_field& g : general_fields) cpu->state.general[g.number] = r.*g.field;
    for (const segment_field& s : segment_fields) cpu->state.segment[s.number] = r.*s.field;
    cpu->state.eflags = r.eflags;
    cpu->state.eip = r.ip;
}

void enter_interrupt(uint16_t flags, uint16_t return_cs, uint16_t return_ip, handler_address handler)
{
    x86::registers& r = cpu->state;
    uint32_t& esp = r.general[x86::ESP];
    for (uint16_t value : {flags, return_cs, return_ip}) {
        uint16_t sp = uint16_t(esp - 2);
        write_word(linear(r.segment[x86::SS], sp), value);
        esp = (esp & 0xFFFF0000u) | sp;
    }
    r.eflags &= ~(INTERRUPT_ENABLE_FLAG | TRAP_FLAG);
    r.segment[x86::CS] = segment_of(handler);
    r.eip = offset_of(handler);
}

void return_from_interrupt()
{
    x86::registers& r = cpu->state;
    uint32_t& esp = r.general[x86::ESP];
    uint16_t popped[3];  // IP, CS, FLAGS
    for (uint16_t& value : popped) {
        value = read_word(linear(r.segment[x86::SS], uint16_t(esp)));
        esp = (esp & 0xFFFF0000u) | uint16_t(esp + 2);
    }
    r.eip = popped[0];
    r.segment[x86::CS] = popped[1];
    r.eflags = (r.eflags & 0xFFFF0000u) | popped[2];
}

[[noreturn]] void processor_fault(const char* what)
{
    char message[160];
    snprintf(message, sizeof message, "the processor stopped at %04X:%04X: %s", cpu->state.segment[x86::CS],
             uint16_t(cpu->state.eip), what);
    finish(outcome::fault, 0, message);
}

void open_interpreter()
{
    machine = &state();
    machine_memory = memory();
    static x86::interpreter interpreter(memory(), ports);
    cpu = &interpreter;
    cpu->observer = &observer;
    cpu->writes_first = TEXT_MEMORY_START;
    cpu->writes_end = TEXT_MEMORY_END;
    cpu->every_access = listener || !debugger.accessed_memory.empty();
}

void listen_to_steps(step_listener* new_listener) { listener = new_listener; }

namespace {

// The interpreter runs every instruction one at a time: no other mode to choose.
void run_per_instruction(bool) {}

std::vector<interrupt_under_way> interrupts_under_way()
{
    std::vector<interrupt_under_way> under_way;
    for (const return_point& point : returns) under_way.push_back({point.number, point.instructions_at_entry});
    return under_way;
}
processor_registers processor_state() { return read_registers(); }
uint64_t instructions_executed() { return steps - string_repeats; }
uint64_t string_repeats_executed() { return string_repeats; }

}  // namespace

}  // namespace sim::interpreter_core

namespace sim {

const processor_core_functions interpreter_core_functions = {
    interpreter_core::run_com_program,     interpreter_core::run_per_instruction,
    interpreter_core::set_instruction_watch, interpreter_core::set_debugger_stops,
    interpreter_core::watched_accesses,    interpreter_core::request_debugger_stop,
    interpreter_core::set_processor_state, interpreter_core::memory_changed,
    interpreter_core::interrupts_under_way, interpreter_core::processor_state,
    interpreter_core::instructions_executed, interpreter_core::string_repeats_executed,
};

}  // namespace sim
