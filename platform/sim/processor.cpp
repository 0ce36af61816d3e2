#include "processor.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unicorn/unicorn.h>

#include <algorithm>

#include "bios.h"
#include "costs.h"
#include "machine.h"
#include "machine_state.h"
#include "pc_hardware.h"
#include "pic.h"
#include "service_calls.h"
#include "x86_opcodes.h"

namespace sim {

namespace {

// The BIOS's video and keyboard services, at the entry points of the original PC's BIOS, and the
// point in the BIOS where its own code stands when it lets an interrupt in (a wait for a key, the
// timer handler calling INT 1Ch): an interrupt taken there returns to it.
constexpr handler_address BIOS_VIDEO_SERVICE = make_handler_address(BIOS_SEGMENT, 0xF065);
constexpr handler_address BIOS_KEYBOARD_SERVICE = make_handler_address(BIOS_SEGMENT, 0xE82E);
constexpr handler_address NATIVE_CODE_RETURN = make_handler_address(BIOS_SEGMENT, 0xFF00);

// DOS runs its functions on a stack of its own, as the real one does: an interrupt taken during a
// DOS call finds SS:SP there.
constexpr uint16_t DOS_STACK_TOP = 0x0E00;

constexpr uint8_t SS_REGISTER_FIELD = 2;
// The 64 KiB less 16 bytes above the first megabyte that FFFF:0010 and up reach with the A20 line
// enabled: mapped, so that a segment near the top does not crash the emulator.
constexpr uint32_t HIGH_MEMORY_SIZE = 0x10000;

uint32_t linear_of(handler_address address) { return linear(segment_of(address), offset_of(address)); }

enum class stop_reason : uint8_t { none, step_limit, interrupt_due, trap, returned, debugger };

using service = void (*)(processor_registers&);
enum class trap_kind : uint8_t { none, handler, video, keyboard, dos };
constexpr service services[] = {nullptr, nullptr, video_service, keyboard_service, dos_service};

// Where the innermost interrupt taken into program code returns: its IRET lands there with the
// interrupted SS:SP back.
struct return_point {
    uint32_t linear;
    uint16_t ss;
    uint16_t sp;
    uint8_t number;
    uint64_t instructions_at_entry;
};

// Two emulators on the same memory. The exact one calls on_instruction before every instruction
// and every step of a string instruction; the block one calls on_block only where a translated
// block begins and runs the rest of the block without a call. The core runs the block one up to
// the point where an interrupt can next become due, and the exact one where a single instruction
// matters: the watches, a request the 8259A holds, the last instructions before a deadline, and
// the blocks it cannot count (below). `engine` is the one that holds the registers now.
uc_engine* exact_engine;
uc_engine* block_engine;
uc_engine* engine;
bool per_instruction_only;
uint8_t high_memory[HIGH_MEMORY_SIZE];
processor_watch watch;
std::function<void()> instruction_watch;
std::vector<trap_kind> traps;  // by linear address: where C++ code of the BIOS or DOS lives

std::vector<return_point> returns;
machine_state* machine;    // the machine the program runs on, for the hooks' quick looks
bool running_native_code;  // a BIOS or DOS service or handler runs: the processor waits at its entry

uint64_t steps;          // instructions, each step of a repeated string instruction one
uint64_t string_repeats;  // the steps after the first of each repeated string instruction
uint64_t step_limit;  // where the exact emulator stops next
uint64_t run_limit;   // where the run stops: the next point at which an interrupt can become due
uint64_t steps_timed;
uint64_t clock_carry;  // what the steps since the last whole clock have used, in 1/IPS clocks
uint32_t last_address;
stop_reason stopped;
uint32_t stopped_at;
uint32_t software_interrupt_target;  // where the last INT instruction went, until it gets there

// The machine's memory as the hooks read and write it, without a call for each byte.
uint8_t byte_at(uint32_t address) { return machine->memory[address & (MEMORY_SIZE - 1)]; }
uint16_t word_at(uint32_t address) { return uint16_t(byte_at(address) | byte_at(address + 1) << 8); }
void set_word_at(uint32_t address, uint16_t value)
{
    machine->memory[address & (MEMORY_SIZE - 1)] = uint8_t(value);
    machine->memory[(address + 1) & (MEMORY_SIZE - 1)] = uint8_t(value >> 8);
}

// --- A debugger's stops ---

debugger_stops debugger;
std::vector<uint8_t> code_stop_at;  // by linear address: a breakpoint there
std::vector<uint32_t> sorted_code_stops;
std::vector<uint8_t> watched_bytes;  // the watched memory as the last stop saw it
bool stop_requested;
// Where the processor stood at the last stop, by address and step: no stop there again.
uint32_t resumed_address = ~0u;
uint64_t resumed_steps;

bool watched_memory_changed()
{
    size_t at = 0;
    bool changed = false;
    for (const memory_range& range : debugger.watched_memory)
        for (uint32_t i = 0; i < range.size; ++i, ++at)
            changed |= watched_bytes[at] != byte_at(range.first + i);
    return changed;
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

uint16_t read16(int reg)
{
    uint16_t value = 0;
    uc_reg_read(engine, reg, &value);
    return value;
}
uint32_t read32(int reg)
{
    uint32_t value = 0;
    uc_reg_read(engine, reg, &value);
    return value;
}
void write32(int reg, uint32_t value) { uc_reg_write(engine, reg, &value); }

// The instruction pointer between runs: the processor waits where the last run stopped.
uint32_t current_linear;

// The registers in one batch each way, in this order; IP goes with them as EIP.
int register_ids[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                      UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_CS,
                      UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_SS};
constexpr int REGISTER_COUNT = sizeof register_ids / sizeof register_ids[0];

void* register_fields(processor_registers& r, int index)
{
    void* fields[] = {&r.eax, &r.ebx, &r.ecx, &r.edx, &r.esi, &r.edi, &r.ebp, &r.esp,
                      &r.eflags, &r.cs, &r.ds, &r.es, &r.fs, &r.gs, &r.ss};
    return fields[index];
}

processor_registers read_registers()
{
    processor_registers r = {};
    void* values[REGISTER_COUNT];
    for (int i = 0; i < REGISTER_COUNT; ++i) values[i] = register_fields(r, i);
    uc_reg_read_batch(engine, register_ids, values, REGISTER_COUNT);
    r.ip = uint16_t(current_linear - (uint32_t(r.cs) << 4));
    return r;
}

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

void write_registers(processor_registers r)
{
    int ids[REGISTER_COUNT + 1];
    void* values[REGISTER_COUNT + 1];
    for (int i = 0; i < REGISTER_COUNT; ++i) {
        ids[i] = register_ids[i];
        values[i] = register_fields(r, i);
    }
    uint32_t eip = r.ip;
    ids[REGISTER_COUNT] = UC_X86_REG_EIP;
    values[REGISTER_COUNT] = &eip;
    uc_reg_write_batch(engine, ids, values, REGISTER_COUNT + 1);
    current_linear = linear(r.cs, r.ip);
}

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

// IRET: IP, CS and FLAGS popped.
void return_from_interrupt()
{
    stack_pointer stack = {};
    uint32_t eflags = 0;
    read_batch({UC_X86_REG_SS, UC_X86_REG_ESP, UC_X86_REG_EFLAGS}, {&stack.ss, &stack.esp, &eflags});
    uint16_t ip = stack.pop(), cs = stack.pop(), flags = stack.pop();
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

// --- The clock: each step moves it on by 1/INSTRUCTIONS_PER_SECOND of a second ---

void catch_up_clock()
{
    uint64_t total = clock_carry + (steps - steps_timed) * PIT_INPUT_HZ;
    steps_timed = steps;
    machine->now += total / INSTRUCTIONS_PER_SECOND;
    clock_carry = total % INSTRUCTIONS_PER_SECOND;
}

// Steps until the clock reaches the next point at which something may happen.
uint64_t steps_to_next_event()
{
    uint64_t room = time_to_next_event() * INSTRUCTIONS_PER_SECOND;
    if (room <= clock_carry) return 1;
    return (room - clock_carry + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ;
}

// --- Hooks, inside the emulator's run: they only stop it, the loop below does the rest ---

void stop(stop_reason reason, uint32_t address)
{
    stopped = reason;
    stopped_at = address;
    uc_emu_stop(engine);
}

// A string instruction with a REP prefix: its opcode, and the width of its operand (1, 2 or 4
// bytes), or 0 for any other instruction.
struct string_instruction {
    uint8_t opcode;
    uint8_t width;
};
constexpr uint8_t STOSB_OPCODE = 0xAA, STOSW_OPCODE = 0xAB;

string_instruction repeated_string_instruction(uint32_t address)
{
    bool repeat = false, wide = false;
    for (int i = 0; i < 4; ++i, ++address) {
        uint8_t byte = byte_at(address);
        if (byte == 0xF2 || byte == 0xF3) {
            repeat = true;
        } else if (byte == 0x66) {
            wide = true;
        } else if (byte != 0x67 && byte != 0x26 && byte != 0x2E && byte != 0x36 && byte != 0x3E &&
                   byte != 0x64 && byte != 0x65) {
            bool string = (byte >= 0xA4 && byte <= 0xA7) || (byte >= 0xAA && byte <= 0xAF) ||
                          (byte >= 0x6C && byte <= 0x6F);
            if (!repeat || !string) return {byte, 0};
            return {byte, uint8_t(byte & 1 ? (wide ? 4 : 2) : 1)};
        }
    }
    return {0, 0};
}

// The fill of far memory under way (REP STOS outside the program's own segment: the start-up
// code's zeroing of its variables and the compiler's memset are no far fills), as the machine
// shows one: where it began, and how far it has got each time the processor stops, at the level
// of interrupts it runs at.
uint32_t fill_instruction = ~0u;
size_t fill_level;

void begin_fill(uint32_t address, uint8_t width)
{
    uint16_t count = uint16_t(read32(UC_X86_REG_ECX));
    uint16_t segment = read16(UC_X86_REG_ES);
    if (count == 0 || segment == PROGRAM_SEGMENT) return;
    fill_progress& fill = state().fill;
    fill = {fill.number + 1, segment, uint16_t(read32(UC_X86_REG_EDI)),
            uint8_t(read32(UC_X86_REG_EAX)), uint16_t(count * width), 0};
    fill_instruction = address;
    fill_level = returns.size();
}

void follow_fill()
{
    if (fill_instruction == ~0u || returns.size() != fill_level) return;
    fill_progress& fill = state().fill;
    if (current_linear == fill_instruction) {
        fill.stored = uint16_t(read32(UC_X86_REG_EDI) - fill.offset);
    } else {
        fill.stored = fill.count;
        fill_instruction = ~0u;
    }
}

// An interrupt is held back for one instruction after STI and after a load of SS (so that SS:SP
// can be set in two instructions).
bool interrupt_shadow(uint32_t previous)
{
    uint8_t opcode = byte_at(previous);
    if (opcode == 0x66) opcode = byte_at(++previous);
    if (opcode == STI_OPCODE || opcode == POP_SS_OPCODE) return true;
    return opcode == MOV_SREG_OPCODE && (byte_at(previous + 1) >> 3 & 7) == SS_REGISTER_FIELD;
}

bool interrupt_can_be_taken()
{
    return pic_deliverable() >= 0 && (read32(UC_X86_REG_EFLAGS) & INTERRUPT_ENABLE_FLAG) &&
           !interrupt_shadow(last_address);
}

bool debugger_stop_due(uint32_t address)
{
    if (address == resumed_address && steps == resumed_steps) return false;
    if (stop_requested) return true;
    if (address < MEMORY_SIZE && code_stop_at[address] && address != last_address) return true;
    return !debugger.watched_memory.empty() && watched_memory_changed();
}

void on_instruction(uc_engine*, uint64_t address, uint32_t, void*)
{
    if (is_return_point(uint32_t(address))) return stop(stop_reason::returned, uint32_t(address));
    if (traps[address] != trap_kind::none) return stop(stop_reason::trap, uint32_t(address));
    if (steps == step_limit) return stop(stop_reason::step_limit, uint32_t(address));
    if (state().pic.request && interrupt_can_be_taken()) return stop(stop_reason::interrupt_due, uint32_t(address));
    if (debugger.stopped && debugger_stop_due(uint32_t(address)))
        return stop(stop_reason::debugger, uint32_t(address));
    ++steps;
    if (address == last_address) {
        if (repeated_string_instruction(uint32_t(address)).width) ++string_repeats;
    } else if (string_instruction string = repeated_string_instruction(uint32_t(address));
               string.width && (string.opcode == STOSB_OPCODE || string.opcode == STOSW_OPCODE)) {
        begin_fill(uint32_t(address), string.width);
    }
    last_address = uint32_t(address);
}

// --- Blocks: what the block emulator runs between two calls of on_block ---

// The length of the instruction at `address` in 16-bit code (0 for one the core does not know),
// and what the block emulator needs to know of it.
struct decoded_instruction {
    uint8_t length;
    uint8_t opcode;    // after the prefixes; 0Fh for a two-byte opcode
    bool repeat;       // F2h or F3h
    bool wide_operand; // 66h
    bool wide_address; // 67h
    uint8_t override_segment;  // the segment register a prefix names (its bit, below), or 0
    uint8_t loaded_segment;    // the segment register other than CS it loads (its bit), or 0
    uint8_t data_segments;     // those through which its operands may reach memory (bits)
    bool uses_stack;           // it pushes or pops
};

// The segment registers in the processor's own numbering, as bits of a set.
enum segment_register : uint8_t { ES, CS, SS, DS, FS, GS };
constexpr uint8_t segment_bit(segment_register r) { return uint8_t(1u << r); }

uint8_t override_segment_of(uint8_t prefix)
{
    switch (prefix) {
    case 0x26: return segment_bit(ES);
    case 0x2E: return segment_bit(CS);
    case 0x36: return segment_bit(SS);
    case 0x3E: return segment_bit(DS);
    case 0x64: return segment_bit(FS);
    case 0x65: return segment_bit(GS);
    default: return 0;
    }
}

// MOV Sreg, POP ES/SS/DS, LES and LDS; POP FS/GS, LSS, LFS and LGS after 0Fh: the segment
// register loaded, as a bit, or 0.
uint8_t loaded_segment_register(uint8_t opcode, uint8_t second, uint8_t modrm)
{
    switch (opcode) {
    case MOV_SREG_OPCODE: {
        uint8_t reg = modrm >> 3 & 7;
        return reg == CS || reg > GS ? 0 : segment_bit(segment_register(reg));
    }
    case 0x07: return segment_bit(ES);
    case POP_SS_OPCODE: return segment_bit(SS);
    case 0x1F: return segment_bit(DS);
    case 0xC4: return segment_bit(ES);
    case 0xC5: return segment_bit(DS);
    case 0x0F:
        switch (second) {
        case 0xA1:
        case 0xB4: return segment_bit(FS);
        case 0xA9:
        case 0xB5: return segment_bit(GS);
        case 0xB2: return segment_bit(SS);
        default: return 0;
        }
    default: return 0;
    }
}

// PUSH and POP of registers, flags and immediates, CALL, RET, INT, IRET, ENTER and LEAVE: the
// instructions that reach memory through SS:SP.
bool is_stack_instruction(uint8_t opcode, uint8_t second, uint8_t modrm)
{
    if (opcode == 0x0F) return second == 0xA0 || second == 0xA1 || second == 0xA8 || second == 0xA9;
    if (opcode == 0xFF) {
        uint8_t reg = modrm >> 3 & 7;
        return reg == 2 || reg == 3 || reg == 6;
    }
    return (opcode >= 0x50 && opcode <= 0x61) || opcode == 0x06 || opcode == 0x07 || opcode == 0x0E ||
           opcode == 0x16 || opcode == 0x17 || opcode == 0x1E || opcode == 0x1F || opcode == 0x68 ||
           opcode == 0x6A || opcode == 0x8F || opcode == 0x9A || opcode == 0x9C || opcode == 0x9D ||
           opcode == 0xC2 || opcode == 0xC3 || (opcode >= 0xC8 && opcode <= 0xCF) || opcode == 0xE8;
}

uint8_t modrm_length(uint32_t at, bool wide_address)
{
    uint8_t modrm = byte_at(at);
    uint8_t mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) return 1;
    if (!wide_address) return uint8_t(1 + (mod == 1 ? 1 : mod == 2 ? 2 : rm == 6 ? 2 : 0));
    uint8_t length = 1;
    if (rm == 4) {
        ++length;
        if (mod == 0 && (byte_at(at + 1) & 7) == 5) length += 4;
    }
    if (mod == 1) length += 1;
    if (mod == 2 || (mod == 0 && rm == 5)) length += 4;
    return length;
}

bool is_string(uint8_t opcode)
{
    return (opcode >= 0xA4 && opcode <= 0xA7) || (opcode >= 0xAA && opcode <= 0xAF);
}

decoded_instruction decode(uint32_t address)
{
    decoded_instruction d = {};
    uint32_t at = address;
    for (int prefixes = 0;; ++at, ++prefixes) {
        uint8_t byte = byte_at(at);
        if (prefixes == 14) return {};
        if (byte == 0xF2 || byte == 0xF3) d.repeat = true;
        else if (byte == 0x66) d.wide_operand = true;
        else if (byte == 0x67) d.wide_address = true;
        else if (uint8_t segment = override_segment_of(byte))
            d.override_segment = segment;
        else if (byte != 0xF0)
            break;
    }
    uint8_t op = byte_at(at++);
    d.opcode = op;
    uint8_t second = op == 0x0F ? byte_at(at) : 0;
    uint8_t after_opcode = byte_at(op == 0x0F ? at + 1 : at);  // the ModRM byte, where there is one
    uint32_t immediate = d.wide_operand ? 4 : 2, offset = d.wide_address ? 4 : 2;
    uint32_t rest = 0;  // after the opcode, beyond a ModRM
    bool modrm = false;
    if (op == 0x0F) {
        uint8_t second = byte_at(at++);
        if (second >= 0x80 && second <= 0x8F) rest = immediate;
        else if ((second >= 0x90 && second <= 0x9F) || (second >= 0x40 && second <= 0x4F) || second <= 0x03 ||
                 (second >= 0x20 && second <= 0x23) || second == 0xA3 || second == 0xA5 || second == 0xAB ||
                 second == 0xAD || second == 0xAF || (second >= 0xB0 && second <= 0xB7) || second == 0xBB || (second >= 0xBC && second <= 0xBF) || second == 0xC0 ||
                 second == 0xC1)
            modrm = true;
        else if (second == 0xA4 || second == 0xAC || second == 0xBA) modrm = true, rest = 1;
        else if (!(second == 0xA0 || second == 0xA1 || second == 0xA2 || second == 0xA8 || second == 0xA9 ||
                   second == 0x31 || (second >= 0xC8 && second <= 0xCF)))
            return {};
    } else if (op < 0x40) {
        uint8_t low = op & 7;
        if (low < 4) modrm = true;
        else if (low == 4) rest = 1;
        else if (low == 5) rest = immediate;
    } else if (op < 0x62 || (op >= 0x6C && op <= 0x6F) || (op >= 0x90 && op <= 0x99) ||
               (op >= 0x9B && op <= 0x9F) || (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF) ||
               op == 0xC3 || op == 0xC9 || op == 0xCB || op == 0xCC || op == 0xCE || op == 0xCF || op == 0xD6 ||
               op == 0xD7 || op >= 0xEC) {
        if (op == 0xF6 || op == 0xF7) {
            modrm = true;
            if ((byte_at(at) >> 3 & 7) < 2) rest = op == 0xF6 ? 1 : immediate;
        } else if (op == 0xFE || op == 0xFF) {
            modrm = true;
        }
    } else if (op == 0x62 || op == 0x63 || (op >= 0x84 && op <= 0x8F) || op == 0xC4 || op == 0xC5 ||
               (op >= 0xD0 && op <= 0xD3) || (op >= 0xD8 && op <= 0xDF)) {
        modrm = true;
    } else if (op == 0x69 || op == 0x81 || op == 0xC7) {
        modrm = true, rest = immediate;
    } else if (op == 0x6B || op == 0x80 || op == 0x82 || op == 0x83 || op == 0xC0 || op == 0xC1 || op == 0xC6) {
        modrm = true, rest = 1;
    } else if (op == 0x68 || op == 0xA9 || (op >= 0xB8 && op <= 0xBF) || op == 0xE8 || op == 0xE9) {
        rest = immediate;
    } else if (op == 0x6A || (op >= 0x70 && op <= 0x7F) || op == 0xA8 || (op >= 0xB0 && op <= 0xB7) ||
               op == 0xCD || op == 0xD4 || op == 0xD5 || (op >= 0xE0 && op <= 0xE7) || op == 0xEB) {
        rest = 1;
    } else if (op >= 0xA0 && op <= 0xA3) {
        rest = offset;
    } else if (op == 0x9A || op == 0xEA) {
        rest = immediate + 2;
    } else if (op == 0xC2 || op == 0xCA) {
        rest = 2;
    } else if (op == 0xC8) {
        rest = 3;
    } else {
        return {};
    }
    uint32_t length = at - address + (modrm ? modrm_length(at, d.wide_address) : 0) + rest;
    d.length = uint8_t(length);
    uint8_t data = d.override_segment ? d.override_segment : segment_bit(DS);
    if (modrm && after_opcode >> 6 != 3 && op != LEA_OPCODE) d.data_segments |= data | segment_bit(SS);
    if ((op >= 0xA0 && op <= 0xA3) || op == 0xD7) d.data_segments |= data;
    if (is_string(op) || (op >= 0x6C && op <= 0x6F)) d.data_segments |= data | segment_bit(ES);
    d.uses_stack = is_stack_instruction(op, second, after_opcode);
    d.loaded_segment = loaded_segment_register(op, second, after_opcode);
    return d;
}

bool is_port_access(uint8_t opcode) { return (opcode >= 0xE4 && opcode <= 0xE7) || (opcode >= 0xEC && opcode <= 0xEF); }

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

std::vector<block_info> blocks;
std::vector<int32_t> block_at;  // by linear address

const block_info& block_for(uint32_t start, uint32_t size)
{
    int32_t& index = block_at[start];
    if (index >= 0 && blocks[size_t(index)].size == size) return blocks[size_t(index)];
    block_info b = {start, size, 0, true, false, 0, 0, 0, false, false, {}, 0, {}, {}};
    uint8_t loaded = 0;
    uint32_t at = start;
    while (at < start + size) {
        decoded_instruction d = start + size <= MEMORY_SIZE ? decode(at) : decoded_instruction{};
        uint16_t i = uint16_t(b.offsets.size());
        bool counted_in_steps = d.length != 0 && !(d.opcode >= 0x6C && d.opcode <= 0x6F) &&
                                !(i > 0 && traps[at] != trap_kind::none) && !(i > 0 && d.repeat && is_string(d.opcode));
        if (!counted_in_steps && b.runs_whole) {
            b.runs_whole = false;
            b.exact_steps = uint16_t(i + 1);
        }
        if (d.length == 0) break;
        if (i == 0 && d.repeat && !d.wide_address && (d.opcode == STOSB_OPCODE || d.opcode == STOSW_OPCODE))
            b.store_width = uint8_t(d.opcode == STOSB_OPCODE ? 1 : d.wide_operand ? 4 : 2);
        if (is_port_access(d.opcode)) b.port_accesses.push_back(i);
        uint8_t used = uint8_t(d.data_segments | (d.uses_stack ? segment_bit(SS) : 0));
        b.segments |= used;
        if ((used & loaded) || (d.wide_address && d.data_segments)) b.reaches_anywhere = true;
        loaded |= d.loaded_segment;
        b.offsets.push_back(uint16_t(at - start));
        at += d.length;
    }
    b.instructions = uint16_t(b.offsets.size());
    b.first = repeated_string_instruction(start);
    uc_tb translated = {};
    if (at != start + size || uc_ctl_request_cache(block_engine, start, &translated) != UC_ERR_OK ||
        translated.icount != b.instructions) {
        b.runs_whole = false;
        if (b.exact_steps == 0) b.exact_steps = 1;
    }
    if (!b.runs_whole) b.store_width = 0;
    b.loads_segment = loaded != 0;
    b.plain = b.runs_whole && !b.reaches_anywhere && b.store_width == 0 && b.first.width == 0;
    b.last_instruction = b.offsets.empty() ? start : start + b.offsets.back();
    index = int32_t(blocks.size());
    blocks.push_back(std::move(b));
    return blocks.back();
}

// The block under way in the block emulator: its steps before it, and the IN and OUT it has
// reached, which tell the hooks inside it how many of its steps have been taken.
int32_t current_block = -1;
uint64_t steps_before_block;
size_t ports_reached;
bool handed_over;  // the block emulator stopped before a block for the exact one
uint32_t handed_over_at;
uint64_t exact_until;

// Inside a block: the steps up to and including its instruction `index`, for the hooks there.
// The clock is caught up to them; the block's own count stays as on_block made it.
void catch_up_clock_to(uint32_t index)
{
    uint64_t block_steps = steps;
    steps = steps_before_block + index + 1;
    catch_up_clock();
    steps = block_steps;
}

int index_in_block(uint32_t address)
{
    const block_info& b = blocks[size_t(current_block)];
    // An INT, the hook that asks most often, ends its block.
    if (address == b.last_instruction) return b.instructions - 1;
    for (int i = b.instructions - 2; i >= 0; --i)
        if (b.start + b.offsets[size_t(i)] == address) return i;
    return -1;
}

bool inside_block() { return engine == block_engine && current_block >= 0; }

void hand_over(uint32_t address, uint64_t until)
{
    handed_over = true;
    handed_over_at = address;
    exact_until = until;
    uc_emu_stop(engine);
}

// Text memory as the block emulator sees it: no write hook watches it there, since any such hook
// sends every load and store of every block down the library's slow path. A block that may reach
// text memory runs in the exact emulator instead, whose hook places each write at its
// instruction; the block emulator maps text memory as device memory whose writes it refuses.
// Whether a block may reach it follows from the segment registers its instructions use, as they
// are where it begins: each reaches 64 KiB from its base. They are read once a run and again after
// a block that loads one; CS, which jumps and interrupts change inside a run, counts as reaching
// text memory.
bool text_reaching_segments_known;
uint8_t text_reaching_segments;

uint8_t segments_reaching_text()
{
    if (text_reaching_segments_known) return text_reaching_segments;
    uint16_t es = 0, ss = 0, ds = 0, fs = 0, gs = 0;
    read_batch({UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS},
               {&es, &ss, &ds, &fs, &gs});
    auto reaches_text = [](uint16_t segment) {
        uint32_t base = uint32_t(segment) << 4;
        return base < TEXT_MEMORY_END && base + 0xFFFF >= TEXT_MEMORY_START;
    };
    text_reaching_segments = segment_bit(CS);
    if (reaches_text(es)) text_reaching_segments |= segment_bit(ES);
    if (reaches_text(ss)) text_reaching_segments |= segment_bit(SS);
    if (reaches_text(ds)) text_reaching_segments |= segment_bit(DS);
    if (reaches_text(fs)) text_reaching_segments |= segment_bit(FS);
    if (reaches_text(gs)) text_reaching_segments |= segment_bit(GS);
    text_reaching_segments_known = true;
    return text_reaching_segments;
}

bool may_reach_text(const block_info& b)
{
    return b.reaches_anywhere || (b.segments & segments_reaching_text());
}

// How far the exact emulator runs for a block that may reach text memory: the console writes a
// line a few instructions a character, and clears the screen with one string store.
constexpr uint64_t TEXT_ACCESS_STEPS = 256;

uint64_t on_text_read(uc_engine*, uint64_t offset, unsigned size, void*)
{
    uint64_t value = 0;
    memcpy(&value, memory() + TEXT_MEMORY_START + offset, size);
    return value;
}

void on_unplaced_text_write(uc_engine*, uint64_t, unsigned, uint64_t, void*)
{
    if (inside_block()) current_linear = blocks[size_t(current_block)].start;  // where the block began
    processor_fault("a write to text memory from a block that the core took for one that cannot reach it");
}

// The frame buffer of the graphics modes: no code runs there and no hook watches it, so that a
// string store there can be done at once.
constexpr uint32_t FRAME_BUFFER_START = 0xA0000, FRAME_BUFFER_END = 0xB0000;
constexpr uint32_t DIRECTION_FLAG = 0x0400;

// A REP STOS into the frame buffer, its steps after the one its block takes, as far as the run
// may go: the stores, CX and DI as the processor leaves them. The block then takes one step more.
uint64_t store_at_once(const block_info& b)
{
    if (read32(UC_X86_REG_EFLAGS) & DIRECTION_FLAG) return 0;
    uint32_t ecx = read32(UC_X86_REG_ECX), edi = read32(UC_X86_REG_EDI);
    uint16_t count = uint16_t(ecx), di = uint16_t(edi);
    uint64_t room = run_limit - steps - b.instructions;
    uint64_t n = count > 1 ? count - 1u : 0;
    if (n > room) n = room;
    if (n > (0x10000u - di) / b.store_width) n = (0x10000u - di) / b.store_width;
    uint32_t from = linear(read16(UC_X86_REG_ES), di);
    uint32_t to = from + uint32_t(n) * b.store_width;
    if (n == 0 || from < FRAME_BUFFER_START || to > FRAME_BUFFER_END) return 0;
    uint32_t value = read32(UC_X86_REG_EAX);
    uint8_t* target = memory() + from;
    for (uint32_t byte = 0; byte < b.store_width; ++byte) target[byte] = uint8_t(value >> (8 * byte));
    for (uint32_t done = b.store_width; done < to - from; done *= 2)
        memcpy(target + done, target, std::min(done, to - from - done));
    write32(UC_X86_REG_ECX, (ecx & 0xFFFF0000u) | uint16_t(count - n));
    write32(UC_X86_REG_EDI, (edi & 0xFFFF0000u) | uint16_t(di + n * b.store_width));
    return n;
}

// Where a block begins: the checks on_instruction makes before every instruction, made for the
// block at once. Within a block nothing else can stop the run: the steps up to the deadline are
// counted, the run began with no request at the 8259A and none can come before the deadline,
// and an IRET or a jump to the BIOS or DOS ends a block.
void run_plain_block(const block_info& b)
{
    if (b.loads_segment) text_reaching_segments_known = false;  // for the next block
    steps_before_block = steps;
    steps += b.instructions;
    last_address = b.last_instruction;
    ports_reached = 0;
    current_block = int32_t(&b - blocks.data());
}

[[gnu::noinline]] void enter_block(uint32_t address, uint32_t size)
{
    current_block = -1;
    if (is_return_point(address)) return stop(stop_reason::returned, address);
    if (address >= MEMORY_SIZE) return hand_over(address, run_limit);
    if (traps[address] != trap_kind::none) return stop(stop_reason::trap, address);
    if (steps == run_limit) return stop(stop_reason::step_limit, address);
    if (machine->pic.request) return hand_over(address, run_limit);
    // A stop asked for at the last stop (a single step) comes after one instruction: that one
    // runs in the exact emulator.
    if (stop_requested) {
        if (address == resumed_address && steps == resumed_steps)
            return hand_over(address, std::min(run_limit, steps + 1));
        return stop(stop_reason::debugger, address);
    }
    const block_info& b = block_for(address, size);
    if (debugger.stopped &&
        (code_stop_within(address, size) || (debugger.exact_port_accesses && !b.port_accesses.empty())))
        return hand_over(address, std::min(run_limit, steps + b.instructions + 1));
    if (b.plain && !(b.segments & segments_reaching_text()) && steps + b.instructions <= run_limit)
        return run_plain_block(b);
    if (!b.runs_whole) return hand_over(address, std::min(run_limit, steps + b.exact_steps));
    if (may_reach_text(b)) return hand_over(address, std::min(run_limit, steps + TEXT_ACCESS_STEPS));
    if (steps + b.instructions > run_limit) return hand_over(address, run_limit);
    // The block's first instruction as on_instruction sees it; the others follow one another.
    if (address == last_address) {
        if (b.first.width) ++string_repeats;
    } else if (b.first.width && (b.first.opcode == STOSB_OPCODE || b.first.opcode == STOSW_OPCODE)) {
        begin_fill(address, b.first.width);
    }
    if (b.loads_segment) text_reaching_segments_known = false;
    uint64_t at_once = b.store_width ? store_at_once(b) : 0;
    string_repeats += at_once;
    steps += at_once;
    steps_before_block = steps;
    steps += b.instructions;
    last_address = b.last_instruction;
    ports_reached = 0;
    current_block = int32_t(&b - blocks.data());
}

// A plain block of the run's main stretch, the most common by far, is looked at here, the rest in
// enter_block, which makes every check again in its order: so are all blocks while a debugger's
// stop is asked for or a breakpoint is set.
void on_block(uc_engine*, uint64_t address_64, uint32_t size, void*)
{
    uint32_t address = uint32_t(address_64);
    if (address < MEMORY_SIZE && (returns.empty() || returns.back().linear != address) &&
        traps[address] == trap_kind::none && steps != run_limit && !machine->pic.request &&
        text_reaching_segments_known && !stop_requested && sorted_code_stops.empty() &&
        !debugger.exact_port_accesses) {
        int32_t index = block_at[address];
        if (index >= 0) {
            const block_info& b = blocks[size_t(index)];
            if (b.size == size && b.plain && !(b.segments & text_reaching_segments) &&
                steps + b.instructions <= run_limit)
                return run_plain_block(b);
        }
    }
    enter_block(address, size);
}

// An IN or OUT inside a block: the block's next one.
void catch_up_clock_at_port()
{
    if (engine != block_engine || current_block < 0) return catch_up_clock();
    const block_info& b = blocks[size_t(current_block)];
    if (ports_reached >= b.port_accesses.size()) processor_fault("a port access the core did not see in its block");
    catch_up_clock_to(b.port_accesses[ports_reached++]);
}

uint32_t on_in(uc_engine*, uint32_t port, int size, void*)
{
    catch_up_clock_at_port();
    uint32_t value = io_read(uint16_t(port));
    if (size == 2) value |= uint32_t(io_read(uint16_t(port + 1))) << 8;
    return value;
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void*)
{
    catch_up_clock_at_port();
    io_write(uint16_t(port), uint8_t(value));
    if (size == 2) io_write(uint16_t(port + 1), uint8_t(value >> 8));
}

// Text memory as the trace sees it: each cell the program writes to, with its character and
// attribute as the write leaves them. The hook, the exact emulator's, comes before the write.
void on_text_write(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void*)
{
    catch_up_clock();
    uint32_t first = uint32_t(address), end = first + uint32_t(size);
    auto byte_after_write = [&](uint32_t at) {
        return at >= first && at < end ? uint8_t(uint64_t(value) >> (8 * (at - first))) : byte_at(at);
    };
    for (uint32_t cell = first & ~1u; cell < end; cell += 2)
        record(event_kind::text_write, byte_after_write(cell), byte_after_write(cell + 1), 0, cell);
}

// A BIOS function that only reads the machine (the keyboard's key test, the cursor), called by an
// INT inside a block, runs here in the hook, and the block emulator goes on after the INT: a loop
// that polls the keyboard makes such a call every few instructions, and stopping and starting the
// emulator around each cost more than the rest of the loop. It does what the loop between runs
// does at the service's entry and its IRET, at the same clock: the frame of FLAGS, CS and IP left
// below SP, the fill followed from the service's entry, the service run with IF as its caller
// had it, CS:IP and SS:SP back as IRET leaves them, with the flags the service answers in; and the
// run's deadline worked out again from the clock the service moved. Only where that loop could do
// nothing else: no request at the 8259A, and nothing due until the clock is past the service's
// cost (advance(0) at the entry then does nothing, and neither does the service's own advance
// beyond moving the clock), and the instruction after the INT neither a trap nor the innermost
// interrupt's return point, which the loop looks for before it runs on.
bool serve_in_place(uint32_t target, processor_registers r, stack_pointer stack, uint32_t eflags, uint16_t cs,
                    uint16_t ip)
{
    trap_kind kind = traps[target];
    if (kind != trap_kind::video && kind != trap_kind::keyboard) return false;
    uint32_t return_linear = linear(cs, ip);
    machine_state& s = state();
    if (s.pic.request || time_to_next_event() <= BIOS_CALL_COST || traps[return_linear] != trap_kind::none ||
        (!returns.empty() && returns.back().linear == return_linear))
        return false;
    uint8_t function = uint8_t(r.eax >> 8);
    if (!(kind == trap_kind::video ? video_function_only_reads(function) : keyboard_function_only_reads(function)))
        return false;
    stack.push(uint16_t(eflags));
    stack.push(cs);
    stack.push(ip);
    current_linear = target;
    follow_fill();
    // The key test reads and answers in AX and the flags alone; the video functions in BX, CX and
    // DX too. Only what a function changed is written back: each register the library reads or
    // writes costs about as much as the rest of the call.
    if (kind == trap_kind::video)
        read_batch({UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX}, {&r.ebx, &r.ecx, &r.edx});
    const processor_registers caller = r;
    r.eflags = eflags & ~(INTERRUPT_ENABLE_FLAG | TRAP_FLAG);
    s.interrupt_flag = eflags & INTERRUPT_ENABLE_FLAG;
    bool was_native = running_native_code;
    running_native_code = true;
    services[size_t(kind)](r);
    running_native_code = was_native;
    r.eflags = (r.eflags & (0xFFFF0000u | SERVICE_RESULT_FLAGS)) | (eflags & 0xFFFFu & ~SERVICE_RESULT_FLAGS);
    int changed_ids[5];
    void* changed_values[5];
    int changed = 0;
    auto write_if_changed = [&](int id, uint32_t& now, uint32_t before) {
        if (now == before) return;
        changed_ids[changed] = id;
        changed_values[changed++] = &now;
    };
    write_if_changed(UC_X86_REG_EAX, r.eax, caller.eax);
    write_if_changed(UC_X86_REG_EBX, r.ebx, caller.ebx);
    write_if_changed(UC_X86_REG_ECX, r.ecx, caller.ecx);
    write_if_changed(UC_X86_REG_EDX, r.edx, caller.edx);
    write_if_changed(UC_X86_REG_EFLAGS, r.eflags, eflags);
    if (changed) uc_reg_write_batch(engine, changed_ids, changed_values, changed);
    current_linear = return_linear;
    software_interrupt_target = ~0u;
    run_limit = steps + steps_to_next_event();
    return true;
}

// INT n and the processor's own exceptions: through the vector table, as the processor does it.
// An exception other than the divide error means the program went wrong: the run ends there.
void on_interrupt(uc_engine*, uint32_t number, void*)
{
    // With AX, which names the function of a service in place: one call for all.
    uint16_t cs = 0;
    uint32_t eip = 0, eflags = 0;
    stack_pointer stack = {};
    processor_registers r = {};
    read_batch(
        {UC_X86_REG_CS, UC_X86_REG_EIP, UC_X86_REG_EFLAGS, UC_X86_REG_SS, UC_X86_REG_ESP, UC_X86_REG_EAX},
        {&cs, &eip, &eflags, &stack.ss, &stack.esp, &r.eax});
    uint16_t ip = uint16_t(eip);
    uint32_t here = linear(cs, ip);
    bool instruction = byte_at(here - 2) == INT_OPCODE && byte_at(here - 1) == number;
    if (!instruction && number != DIVIDE_ERROR_VECTOR) {
        current_linear = here;
        char what[48];
        snprintf(what, sizeof what, "exception %u", number);
        processor_fault(what);
    }
    // Inside a block, the instruction that raised it was the block's last to run.
    bool counted_in_block = false;
    if (inside_block()) {
        uint32_t at = instruction ? here - 2 : here;
        if (int index = index_in_block(at); index >= 0) {
            steps = steps_before_block + uint32_t(index) + 1;
            last_address = at;
            counted_in_block = true;
        }
        current_block = -1;
    }
    catch_up_clock();
    if (instruction && debugger.software_interrupt) debugger.software_interrupt(uint8_t(number));
    handler_address handler = make_handler_address(word_at(number * 4u + 2), word_at(number * 4u));
    if (instruction && counted_in_block && serve_in_place(linear_of(handler), r, stack, eflags, cs, ip)) return;
    enter_interrupt(stack, eflags, uint16_t(eflags), cs, ip, handler);
    software_interrupt_target = linear_of(handler);
}

// --- The loop between the emulator's runs ---

// The registers move with the run from one emulator to the other.
void use_engine(uc_engine* next)
{
    if (next == engine) return;
    uint32_t values[REGISTER_COUNT];
    void* pointers[REGISTER_COUNT];
    for (int i = 0; i < REGISTER_COUNT; ++i) pointers[i] = &values[i];
    uc_reg_read_batch(engine, register_ids, pointers, REGISTER_COUNT);
    uc_reg_write_batch(next, register_ids, pointers, REGISTER_COUNT);
    engine = next;
}

void run_engine(uc_engine* next)
{
    use_engine(next);
    stopped = stop_reason::none;
    handed_over = false;
    current_block = -1;
    uint64_t steps_before = steps;
    text_reaching_segments_known = false;
    uc_err error = uc_emu_start(engine, current_linear, 0, 0, 0);
    current_block = -1;
    if (error != UC_ERR_OK) {
        // The hook saw the instruction that failed, unless it was the run's first; a block's
        // last instruction is where the emulator gave up inside it.
        if (steps > steps_before) current_linear = last_address;
        processor_fault(uc_strerror(error));
    }
}

// Runs the processor from current_linear until a stop at run_limit, a trap or the innermost
// interrupt's return (or at an interrupt due, in the exact emulator), or a HLT: the block
// emulator as far as it can count, the exact one for the rest. A change of emulators between
// two instructions is no stop: nothing outside the processor sees it.
void run_to_stop(bool one_step)
{
    bool blocks_now = !one_step && !per_instruction_only && debugger.watched_memory.empty();
    for (;;) {
        if (blocks_now && state().pic.request == 0) {
            run_engine(block_engine);
            if (!handed_over) return;
            current_linear = handed_over_at;
            step_limit = exact_until;
        } else {
            step_limit = run_limit;
        }
        run_engine(exact_engine);
        if (!(blocks_now && stopped == stop_reason::step_limit && steps < run_limit)) return;
        current_linear = stopped_at;
    }
}

void run_until_return();

// The C++ code at a trap address runs with the processor waiting at its entry, then returns as
// IRET does. A service called by INT runs with interrupts enabled as its caller had them (the
// BIOS and DOS enable them again); DOS's on its own stack.
void run_native_code(uint32_t address)
{
    bool reached_by_interrupt = address == software_interrupt_target;
    software_interrupt_target = ~0u;
    trap_kind kind = traps[address];
    bool was_native = running_native_code;
    running_native_code = true;
    machine_state& s = state();
    if (service call = services[size_t(kind)]) {
        processor_registers r = read_registers();
        uint16_t caller_sp = uint16_t(r.esp);
        uint16_t caller_flags = read_word(linear(r.ss, uint16_t(caller_sp + 4)));
        s.interrupt_flag = caller_flags & INTERRUPT_ENABLE_FLAG;
        processor_registers caller = r;
        if (kind == trap_kind::dos) {
            r.ss = DOS_SEGMENT;
            r.esp = (r.esp & 0xFFFF0000u) | DOS_STACK_TOP;
            write_batch({UC_X86_REG_SS, UC_X86_REG_ESP}, {&r.ss, &r.esp});
        }
        call(r);
        // IRET on the caller's stack, keeping the flags the service answers in.
        r.ss = caller.ss;
        r.esp = (caller.esp & 0xFFFF0000u) | uint16_t(caller_sp + 6);
        r.ip = read_word(linear(r.ss, caller_sp));
        r.cs = read_word(linear(r.ss, uint16_t(caller_sp + 2)));
        r.eflags = (r.eflags & (0xFFFF0000u | SERVICE_RESULT_FLAGS)) | (caller_flags & ~SERVICE_RESULT_FLAGS);
        running_native_code = was_native;
        write_registers(r);
        return;
    }
    // A handler of the BIOS or DOS: reached through a vector, or by a program's handler that
    // chains to it.
    s.interrupt_flag = read32(UC_X86_REG_EFLAGS) & INTERRUPT_ENABLE_FLAG;
    handler_address handler = 0;
    for (handler_address candidate : code_addresses())
        if (linear_of(candidate) == address) handler = candidate;
    if (!reached_by_interrupt) record(event_kind::previous_handler_call, 0, 0, 0, handler);
    call_code(handler);
    if (!reached_by_interrupt) record(event_kind::previous_handler_return, 0, 0, 0, handler);
    running_native_code = was_native;
    return_from_interrupt();
}

bool at_return_point() { return is_return_point(current_linear); }

// Runs the program's code until the innermost interrupt returns, or, with none taken, for ever:
// the program ends the process through DOS.
void run_until_return()
{
    size_t level = returns.size();
    for (;;) {
        if (level > 0 && at_return_point()) return;
        if (traps[current_linear] != trap_kind::none) {
            run_native_code(current_linear);
            continue;
        }
        machine_state& s = state();
        s.interrupt_flag = read32(UC_X86_REG_EFLAGS) & INTERRUPT_ENABLE_FLAG;
        bool one_step = false;
        if (level == 0 && watch.at_boundary) {
            watch.at_boundary();
            one_step = true;
        }
        if (instruction_watch) {
            auto watching = instruction_watch;  // it may clear itself
            watching();
            one_step = true;
        }
        if (one_step) {
            advance(0);
            if (traps[current_linear] != trap_kind::none || at_return_point()) continue;
            step_limit = steps + 1;
        } else {
            step_limit = steps + steps_to_next_event();
        }
        run_limit = step_limit;
        run_to_stop(one_step);
        if (stopped != stop_reason::none) {
            current_linear = stopped_at;
        } else {
            uint16_t cs = read16(UC_X86_REG_CS);
            current_linear = linear(cs, uint16_t(read32(UC_X86_REG_EIP)));
            if (byte_at(current_linear - 1) != HLT_OPCODE) processor_fault("the emulator gave up");
            catch_up_clock();
            s.interrupt_flag = read32(UC_X86_REG_EFLAGS) & INTERRUPT_ENABLE_FLAG;
            idle("the processor halted");
            continue;
        }
        catch_up_clock();
        follow_fill();
        if (stopped == stop_reason::debugger) {
            stop_requested = false;
            resumed_address = current_linear;
            resumed_steps = steps;
            auto stopped_here = debugger.stopped;  // it may set new stops
            stopped_here();
            remember_watched_memory();
            continue;
        }
        // Whatever is due after the handler's IRET comes in after the interrupt has returned, at
        // the level it returned to.
        if (stopped == stop_reason::returned) return;
        s.interrupt_flag = read32(UC_X86_REG_EFLAGS) & INTERRUPT_ENABLE_FLAG;
        if (interrupt_shadow(last_address)) s.interrupt_flag = false;
        advance(0);
        s.interrupt_flag = read32(UC_X86_REG_EFLAGS) & INTERRUPT_ENABLE_FLAG;
    }
}

// An interrupt into the program's code, from between two of its instructions or from inside the
// BIOS's or DOS's code (which it then returns to). The IRET goes back to the program's code with
// the flags it had there, also when a BIOS handler, itself reached from between two of its
// instructions with no frame of its own, raises the interrupt (the BIOS's INT 09h raising 1Bh):
// on a real machine that IRET lands in the BIOS handler, whose own IRET gives the program back
// its interrupt flag.
void take_interrupt(uint8_t number, handler_address handler, bool interrupt_flag)
{
    processor_registers found = read_registers();
    uint32_t eflags = found.eflags;
    uint32_t native_position = current_linear;
    uint32_t previous_address = last_address;
    bool from_native_code = running_native_code;
    uint16_t flags = uint16_t(eflags);
    if (from_native_code) {
        found.cs = segment_of(NATIVE_CODE_RETURN);
        found.ip = offset_of(NATIVE_CODE_RETURN);
        flags = uint16_t((eflags & ~INTERRUPT_ENABLE_FLAG) | (interrupt_flag ? INTERRUPT_ENABLE_FLAG : 0));
    }
    found.eflags = (eflags & 0xFFFF0000u) | flags;
    returns.push_back(
        {linear(found.cs, found.ip), found.ss, uint16_t(found.esp), number, instructions_executed()});
    enter_interrupt({found.ss, found.esp}, eflags, flags, found.cs, found.ip, handler);
    running_native_code = false;
    run_until_return();
    returns.pop_back();
    running_native_code = from_native_code;
    processor_registers left = read_registers();
    if (watch.interrupt_returned) watch.interrupt_returned(number, found, left);
    if (from_native_code) current_linear = native_position;
    // A string instruction interrupted between two steps goes on with its next step.
    last_address = previous_address;
}

void set_vector(uint8_t number, handler_address address)
{
    write_word(number * 4u, offset_of(address));
    write_word(number * 4u + 2, segment_of(address));
}

void no_code() {}

void install_traps()
{
    register_code(BIOS_VIDEO_SERVICE, no_code, code_owner::bios);
    register_code(BIOS_KEYBOARD_SERVICE, no_code, code_owner::bios);
    set_vector(VIDEO_SERVICE_VECTOR, BIOS_VIDEO_SERVICE);
    set_vector(KEYBOARD_SERVICE_VECTOR, BIOS_KEYBOARD_SERVICE);
    memcpy(state().initial_vectors, memory(), sizeof state().initial_vectors);
    traps.assign(MEMORY_SIZE, trap_kind::none);
    // The emulator reads ahead from where the processor runs: the code of the BIOS and DOS starts
    // with an IRET there, and the BIOS's own return point is a HLT, so that nothing beyond them is
    // taken for code.
    for (handler_address address : code_addresses()) {
        traps[linear_of(address)] = trap_kind::handler;
        write_byte(linear_of(address), IRET_OPCODE);
    }
    write_byte(linear_of(NATIVE_CODE_RETURN), HLT_OPCODE);
    traps[linear_of(BIOS_VIDEO_SERVICE)] = trap_kind::video;
    traps[linear_of(BIOS_KEYBOARD_SERVICE)] = trap_kind::keyboard;
    traps[linear_of(interrupt_vector(DOS_SERVICE_VECTOR))] = trap_kind::dos;
}

// The exact emulator maps the whole megabyte and watches text memory with a write hook; the block
// one maps text memory as device memory (above).
bool map_memory(uc_engine* opened, bool per_instruction)
{
    if (per_instruction) return uc_mem_map_ptr(opened, 0, MEMORY_SIZE, UC_PROT_ALL, memory()) == UC_ERR_OK;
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
        uc_hook_add(opened, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), nullptr, 1, 0);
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

void open_engine()
{
    const char* mode = getenv("PCSIM_CORE");
    if (mode && strcmp(mode, "per-instruction") == 0) per_instruction_only = true;
    exact_engine = open_one_engine(true);
    engine = exact_engine;
    if (!per_instruction_only) {
        block_engine = open_one_engine(false);
        block_at.assign(MEMORY_SIZE, -1);
    }
}

const std::vector<uint8_t>* image_to_load;

void start_loaded_program();

}  // namespace

void run_per_instruction(bool per_instruction) { per_instruction_only = per_instruction; }

void set_debugger_stops(debugger_stops stops)
{
    debugger = std::move(stops);
    code_stop_at.assign(MEMORY_SIZE, 0);
    sorted_code_stops = debugger.code_addresses;
    std::sort(sorted_code_stops.begin(), sorted_code_stops.end());
    for (uint32_t address : debugger.code_addresses)
        if (address < MEMORY_SIZE) code_stop_at[address] = 1;
    remember_watched_memory();
}

void request_debugger_stop() { stop_requested = true; }

std::vector<interrupt_under_way> interrupts_under_way()
{
    std::vector<interrupt_under_way> under_way;
    for (const return_point& point : returns)
        under_way.push_back({point.number, point.instructions_at_entry});
    return under_way;
}
void set_instruction_watch(std::function<void()> new_watch) { instruction_watch = std::move(new_watch); }
processor_registers processor_state() { return read_registers(); }
uint64_t instructions_executed() { return steps - string_repeats; }
uint64_t string_repeats_executed() { return string_repeats; }

// Defined in the loader.
void load_com_image(const std::vector<uint8_t>& image, processor_registers& registers);

namespace {

void start_loaded_program()
{
    machine = &state();
    open_engine();
    install_traps();
    processor_registers registers = {};
    load_com_image(*image_to_load, registers);
    write_registers(registers);
    attach_processor(take_interrupt);
    software_interrupt_target = ~0u;
    last_address = ~0u;
    advance(0);  // the host's first look (a runner started paused) comes before the first instruction
    run_until_return();
}

}  // namespace

void run_com_program(const std::vector<uint8_t>& image, const processor_watch& new_watch,
                     const std::function<bool()>& end_hook)
{
    image_to_load = &image;
    watch = new_watch;
    run_real_program(start_loaded_program, end_hook);
}

}  // namespace sim
