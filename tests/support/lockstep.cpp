/*
 * Checks the interpreter against the unicorn library while a program runs, one instruction at a
 * time. Before a step the registers are saved, and during it each memory write, with the bytes it
 * replaces, and each port access are recorded. After it the memory is rolled back, the library
 * runs the same instruction from the saved registers, and the interpreter's writes are put back
 * before the two results are compared. Both work on the same memory, so this order matters. The
 * first disagreement ends the run with a message; otherwise the program goes on from the
 * interpreter's results.
 */
#include "lockstep.h"

#include <stdio.h>
#include <string.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interpreter_core_testing.h"
#include "machine.h"
#include "machine_state.h"
#include "processor.h"

namespace lockstep {

namespace {

using sim::x86::interpreter;
using sim::x86::step_result;

// A memory write or a port write, as either core made it.
struct access {
    uint32_t where;  // linear address, or port
    unsigned size;
    uint32_t value;

    // Size counts too: one four-byte write does not equal two two-byte writes of the same bytes.
    bool operator==(const access&) const = default;
};

std::string accesses_text(const std::vector<access>& list)
{
    std::string text;
    char item[40];
    for (const access& a : list) {
        snprintf(item, sizeof item, " %05X/%u=%X", a.where, a.size, a.value);
        text += item;
    }
    return list.empty() ? " none" : text;
}

// Above the first megabyte, mapped so that a segment near the top does not stop the library; no
// program of ours reaches it.
constexpr uint32_t HIGH_MEMORY_SIZE = 0x10000;
uint8_t high_memory[HIGH_MEMORY_SIZE];

// The registers by the interpreter's numbering, as the library names them.
constexpr int general_ids[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
constexpr int segment_ids[6] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                                UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};
constexpr const char* general_names[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
constexpr const char* segment_names[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};

// The listener the interpreter's core calls around each step, holding the library's engine and the
// record of the current step. The interpreter's lists are emptied before its step, the library's
// just before its own run, so neither carries over into the next comparison.
struct comparer final : sim::interpreter_core::step_listener {
    uc_engine* library = nullptr;
    sim::x86::registers before{};
    uint32_t address = 0;       // of the step's instruction
    uint8_t bytes[8] = {};      // its first bytes
    struct undo {
        uint32_t linear;
        unsigned size;
        uint8_t old[4];
    };
    // Kept in step with interpreter_writes: entry i of both is the same write, one holding the old
    // bytes and the other the new value.
    std::vector<undo> undos;                      // the interpreter's writes, with what they overwrote
    std::vector<access> interpreter_writes, library_writes;
    std::vector<access> interpreter_outs, library_outs;
    std::vector<uint32_t> port_values;  // what the interpreter's reads read, given back to the library
    size_t next_port_value = 0;
    bool library_read_too_many = false;
    bool library_interrupted = false;
    uint32_t library_interrupt = 0;
    // Steps that agreed; one the interpreter did not run is not counted.
    uint64_t compared = 0;

    void open_library();
    void before_step(const interpreter& cpu) override;
    void before_write(uint32_t linear, unsigned size, uint32_t value) override;
    void port_read(uint16_t port, unsigned size, uint32_t value) override;
    void port_written(uint16_t port, unsigned size, uint32_t value) override;
    void after_step(const interpreter& cpu, step_result result) override;
    [[noreturn]] void differ(const std::string& what);
};

comparer the_comparer;
bool comparing;

// Addresses past the end wrap to the start, which the mask does correctly only while MEMORY_SIZE
// is a power of two.
uint8_t memory_byte(uint32_t linear) { return sim::memory()[linear & (sim::MEMORY_SIZE - 1)]; }

// Replays the interpreter's reads in their order, so that a device is not read a second time and
// both processors see the same values. A read beyond the recorded ones gets 0 and sets a flag,
// which after_step reports as a difference.
uint32_t on_library_in(uc_engine*, uint32_t, int, void* user)
{
    comparer& c = *static_cast<comparer*>(user);
    if (c.next_port_value >= c.port_values.size()) {
        c.library_read_too_many = true;
        return 0;
    }
    return c.port_values[c.next_port_value++];
}

void on_library_out(uc_engine*, uint32_t port, int size, uint32_t value, void* user)
{
    static_cast<comparer*>(user)->library_outs.push_back({port, unsigned(size), value});
}

void on_library_write(uc_engine*, uc_mem_type, uint64_t linear, int size, int64_t value, void* user)
{
    // Keeps only the bytes written: size 2 gives (1 << 16) - 1 = FFFFh. Size 4 is handled apart
    // because shifting a 32-bit value by 32 is undefined.
    uint32_t mask = size >= 4 ? ~0u : (1u << (8 * size)) - 1;
    static_cast<comparer*>(user)->library_writes.push_back({uint32_t(linear), unsigned(size), uint32_t(value) & mask});
}

// An INT or an exception: the library leaves the vectoring to its caller, as the interpreter does.
void on_library_interrupt(uc_engine* engine, uint32_t number, void* user)
{
    comparer& c = *static_cast<comparer*>(user);
    c.library_interrupted = true;
    c.library_interrupt = number;
    uc_emu_stop(engine);
}

// Maps the simulated PC's own memory into the library rather than a copy, so its writes land where
// the interpreter's do. The hooks receive this object as their user pointer, which must outlive
// the engine.
void comparer::open_library()
{
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &library) != UC_ERR_OK ||
        uc_mem_map_ptr(library, 0, sim::MEMORY_SIZE, UC_PROT_ALL, sim::memory()) != UC_ERR_OK ||
        uc_mem_map_ptr(library, sim::MEMORY_SIZE, HIGH_MEMORY_SIZE, UC_PROT_ALL, high_memory) != UC_ERR_OK)
        sim::finish(sim::outcome::fault, 0, "lockstep: the library could not start");
    uc_hook hook;
    // The range 1 to 0, with its end below its start, makes a hook cover every address. The handle
    // is reused because no hook is removed later.
    uc_hook_add(library, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_library_in), this, 1, 0, UC_X86_INS_IN);
    uc_hook_add(library, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_library_out), this, 1, 0, UC_X86_INS_OUT);
    uc_hook_add(library, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_library_write), this, 1, 0);
    uc_hook_add(library, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_library_interrupt), this, 1, 0);
}

void comparer::before_step(const interpreter& cpu)
{
    // Opened at the first step, so a process that never compares does not start the library.
    if (!library) open_library();
    before = cpu.state;
    address = sim::linear(before.segment[sim::x86::CS], uint16_t(before.eip));
    for (uint32_t i = 0; i < sizeof bytes; ++i) bytes[i] = memory_byte(address + i);
    undos.clear();
    interpreter_writes.clear();
    interpreter_outs.clear();
    port_values.clear();
}

// Has to be called before the write takes effect, since it reads the bytes about to be lost. Where
// writes of one step overlap, a later entry's old bytes are an earlier one's new ones, so
// after_step undoes them last to first and redoes them first to last.
void comparer::before_write(uint32_t linear, unsigned size, uint32_t value)
{
    undo u = {linear, size, {}};
    for (unsigned i = 0; i < size && i < 4; ++i) u.old[i] = memory_byte(linear + i);
    undos.push_back(u);
    interpreter_writes.push_back({linear, size, value});
}

void comparer::port_read(uint16_t, unsigned, uint32_t value) { port_values.push_back(value); }

void comparer::port_written(uint16_t port, unsigned size, uint32_t value)
{
    interpreter_outs.push_back({port, size, value});
}

void comparer::differ(const std::string& what)
{
    char where[120];
    // The text fits its buffer: 24 characters up to the bracket, 24 for the eight bytes and at
    // most 31 for the rest, 79 of 120. The step number is one more than the count because the
    // failing step is not yet counted.
    int length = snprintf(where, sizeof where, "lockstep: at %04X:%04X (", before.segment[sim::x86::CS],
                          uint16_t(before.eip));
    for (uint8_t byte : bytes) length += snprintf(where + length, sizeof where - size_t(length), " %02X", byte);
    snprintf(where + length, sizeof where - size_t(length), " ), step %llu: ",
             static_cast<unsigned long long>(compared + 1));
    sim::finish(sim::outcome::fault, 0, where + what);
}

void comparer::after_step(const interpreter& cpu, step_result result)
{
    if (result == step_result::not_run) return;  // the run ends there, saying so
    // The memory as the step found it, for the library's run of the same step.
    for (auto u = undos.rbegin(); u != undos.rend(); ++u)
        for (unsigned i = 0; i < u->size && i < 4; ++i) sim::memory()[(u->linear + i) & (sim::MEMORY_SIZE - 1)] = u->old[i];
    for (int i = 0; i < 8; ++i) uc_reg_write(library, general_ids[i], &before.general[i]);
    for (int i = 0; i < 6; ++i) {
        // A 32-bit copy, so that a library read wider than the 16-bit field stays inside the
        // variable.
        uint32_t segment = before.segment[i];
        uc_reg_write(library, segment_ids[i], &segment);
    }
    uc_reg_write(library, UC_X86_REG_EFLAGS, &before.eflags);
    uc_reg_write(library, UC_X86_REG_EIP, &before.eip);
    library_writes.clear();
    library_outs.clear();
    next_port_value = 0;
    library_read_too_many = false;
    library_interrupted = false;
    // Starts at the linear address, with no time limit and a count of 1 to end it after one
    // instruction.
    uc_err error = uc_emu_start(library, address, 0, 0, 1);
    // The memory as the interpreter left it, whatever the library wrote.
    for (const undo& u : undos)
        for (unsigned i = 0; i < u.size && i < 4; ++i)
            sim::memory()[(u.linear + i) & (sim::MEMORY_SIZE - 1)] = uint8_t(interpreter_writes[size_t(&u - undos.data())].value >> (8 * i));
    // Checked only once the interpreter's memory is back in place. A library write elsewhere is
    // not undone, but it shows in the comparison below and ends the run.
    if (error != UC_ERR_OK) differ(std::string("the library stopped: ") + uc_strerror(error));

    std::string differences;
    char line[120];
    for (int i = 0; i < 8; ++i) {
        uint32_t value = 0;
        uc_reg_read(library, general_ids[i], &value);
        if (value != cpu.state.general[i]) {
            snprintf(line, sizeof line, " %s %08X, the library's %08X;", general_names[i], cpu.state.general[i], value);
            differences += line;
        }
    }
    for (int i = 0; i < 6; ++i) {
        uint32_t value = 0;
        uc_reg_read(library, segment_ids[i], &value);
        if (uint16_t(value) != cpu.state.segment[i]) {
            snprintf(line, sizeof line, " %s %04X, the library's %04X;", segment_names[i], cpu.state.segment[i], value);
            differences += line;
        }
    }
    uint32_t eip = 0, eflags = 0;
    uc_reg_read(library, UC_X86_REG_EIP, &eip);
    uc_reg_read(library, UC_X86_REG_EFLAGS, &eflags);
    // Stopped at an instruction's start, the library's EIP holds CS's base added in (the programs'
    // code is at 1000h and up, so that no IP reads as one that has it).
    uint32_t code_base = uint32_t(cpu.state.segment[sim::x86::CS]) << 4;
    // With CS at 1234h the base is 12340h, so 12440h becomes 0100h, while a plain 0100h stays as
    // it is. CS is taken after the step, so a far jump is measured from its new segment.
    if (eip > 0xFFFF && eip >= code_base && eip - code_base <= 0xFFFF) eip -= code_base;
    if (eip != cpu.state.eip) {
        snprintf(line, sizeof line, " EIP %08X, the library's %08X;", cpu.state.eip, eip);
        differences += line;
    }
    // The interpreter says which flags the instruction leaves undefined: with AF (10h) undefined
    // the mask is FFFFFFEFh, and the other bits must match.
    uint32_t defined = ~cpu.undefined_flags;
    if ((eflags & defined) != (cpu.state.eflags & defined)) {
        snprintf(line, sizeof line, " EFLAGS %08X, the library's %08X (undefined %08X);", cpu.state.eflags, eflags,
                 cpu.undefined_flags);
        differences += line;
    }
    // The order of one instruction's writes is its own (PUSHAD's from the top down here, from the
    // bottom up in the library): the program sees only where and what, compared by address.
    auto by_address = [](const access& a, const access& b) { return a.where < b.where; };
    // Stable, so two writes to one address keep their order and the one that lands last still
    // matters.
    std::stable_sort(library_writes.begin(), library_writes.end(), by_address);
    std::vector<access> interpreter_sorted = interpreter_writes;
    std::stable_sort(interpreter_sorted.begin(), interpreter_sorted.end(), by_address);
    if (library_writes != interpreter_sorted)
        differences += " memory written" + accesses_text(interpreter_writes) + ", the library's" +
                       accesses_text(library_writes) + ";";
    // Port writes are compared in the order made, since a device can react to their sequence.
    if (library_outs != interpreter_outs)
        differences += " ports written" + accesses_text(interpreter_outs) + ", the library's" +
                       accesses_text(library_outs) + ";";
    if (library_read_too_many || next_port_value != port_values.size())
        differences += " the library read the ports another number of times;";
    bool vectored = result == step_result::interrupt_instruction || result == step_result::divide_error;
    // A divide error is vector 0 and does not take its number from interrupt_number. The number is
    // compared only when the interpreter vectored, so a leftover one does no harm.
    uint32_t number = result == step_result::divide_error ? 0 : cpu.interrupt_number;
    if (vectored != library_interrupted || (vectored && number != library_interrupt)) {
        snprintf(line, sizeof line, " interrupt %s %u, the library's %s %u;", vectored ? "to" : "none", number,
                 library_interrupted ? "to" : "none", library_interrupt);
        differences += line;
    }
    // Reported together, so one message shows everything the instruction got differently.
    if (!differences.empty()) differ(differences);
    ++compared;
}

}  // namespace

// Turning it on also selects the interpreter's core, whose steps drive the comparison. Turning it
// off only detaches the listener and leaves the chosen core alone. The count of steps is not reset
// either way.
void compare_each_step(bool enabled)
{
    comparing = enabled;
    if (enabled) sim::choose_processor_core(sim::processor_core_kind::interpreter);
    sim::interpreter_core::listen_to_steps(enabled ? &the_comparer : nullptr);
}

uint64_t steps_compared() { return the_comparer.compared; }

// Fails a run that asked for lockstep but compared no step, which would otherwise pass without
// having tested anything.
bool compared_if_enabled() { return !comparing || the_comparer.compared > 0; }

}  // namespace lockstep
