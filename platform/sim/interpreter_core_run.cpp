// The interpreter core's run: the clock that its steps move on, the steps themselves with the checks
// before each (the traps, the innermost interrupt's return, the deadline, an interrupt due, a
// debugger's stop), the native code of the BIOS and DOS at the traps, the interrupts it takes into
// the program's code, and the start of a loaded program. The same loop as the library core's
// (processor_run.cpp) with its exact emulator: where that one stops its emulator, this one stops
// its steps.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "bios.h"
#include "costs.h"
#include "interpreter_core.h"
#include "interpreter_core_testing.h"
#include "machine.h"
#include "machine_state.h"
#include "pc_hardware.h"
#include "pic.h"
#include "processor_cores.h"
#include "service_calls.h"
#include "step_clock.h"
#include "x86_opcodes.h"

namespace sim::interpreter_core {

namespace {

step_clock clock_by_steps;
processor_watch watch;
const std::vector<uint8_t>* image_to_load;

}  // namespace

// --- The clock: each step moves it on by 1/INSTRUCTIONS_PER_SECOND of a second ---

void catch_up_clock() { clock_by_steps.catch_up(steps, state().now); }

namespace {

// Steps until the clock reaches the next point at which something may happen.
uint64_t steps_to_next_event() { return clock_by_steps.steps_until(time_to_next_event()); }

bool interrupt_flag_set() { return current_eflags() & INTERRUPT_ENABLE_FLAG; }

// --- The fill of far memory ---

// The fill under way (REP STOS outside the program's own segment: the start-up code's zeroing of
// its variables and the compiler's memset are no far fills), as the machine shows one: where it
// began, and how far it has got each time the processor stops, at the level of interrupts it runs
// at.
uint32_t fill_instruction = ~0u;
size_t fill_level;

void begin_fill(uint32_t address, uint8_t width)
{
    const x86::registers& r = cpu->state;
    uint16_t count = uint16_t(r.general[x86::ECX]);
    uint16_t segment = r.segment[x86::ES];
    if (count == 0 || segment == PROGRAM_SEGMENT) return;
    fill_progress& fill = state().fill;
    fill = {fill.number + 1, segment, uint16_t(r.general[x86::EDI]), uint8_t(r.general[x86::EAX]),
            uint16_t(count * width), 0};
    fill_instruction = address;
    fill_level = returns.size();
}

// A string instruction with a REP prefix: its opcode, and the width of its operand (1, 2 or 4
// bytes), or 0 for any other instruction; which prefix, and whether its count is ECX (67h).
struct repeated_string {
    uint8_t opcode;
    uint8_t width;
    uint8_t prefix;
    bool wide_count;
};
constexpr uint8_t STOSB_OPCODE = 0xAA, STOSW_OPCODE = 0xAB;
constexpr uint8_t OPERAND_SIZE_PREFIX = 0x66, ADDRESS_SIZE_PREFIX = 0x67, REPNE_PREFIX = 0xF2, REP_PREFIX = 0xF3;
constexpr uint8_t SEGMENT_PREFIXES[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};

constexpr bool is_segment_prefix(uint8_t byte)
{
    for (uint8_t prefix : SEGMENT_PREFIXES)
        if (byte == prefix) return true;
    return false;
}

// The bytes an instruction's prefixes are made of, by value: most instructions begin with none,
// and are no repeated string instruction at the first look.
constexpr bool is_prefix(uint8_t byte)
{
    return byte == REPNE_PREFIX || byte == REP_PREFIX || byte == OPERAND_SIZE_PREFIX || byte == ADDRESS_SIZE_PREFIX ||
           is_segment_prefix(byte);
}
struct prefix_table {
    bool prefix[256];
    constexpr prefix_table() : prefix()
    {
        for (int byte = 0; byte < 256; ++byte) prefix[byte] = is_prefix(uint8_t(byte));
    }
};
constexpr prefix_table prefixes;

bool is_string_opcode(uint8_t byte)
{
    return (byte >= 0xA4 && byte <= 0xA7) || (byte >= 0xAA && byte <= 0xAF) || (byte >= 0x6C && byte <= 0x6F);
}

// Looked at as the library's core does, over the first four bytes.
repeated_string repeated_string_at(uint32_t address)
{
    if (!prefixes.prefix[byte_at(address)]) return {byte_at(address), 0, 0, false};
    uint8_t repeat = 0;
    bool wide = false, wide_count = false;
    for (int i = 0; i < 4; ++i, ++address) {
        uint8_t byte = byte_at(address);
        if (byte == REPNE_PREFIX || byte == REP_PREFIX) {
            repeat = byte;
        } else if (byte == OPERAND_SIZE_PREFIX) {
            wide = true;
        } else if (byte == ADDRESS_SIZE_PREFIX) {
            wide_count = true;
        } else if (!is_segment_prefix(byte)) {
            if (!repeat || !is_string_opcode(byte)) return {byte, 0, 0, false};
            return {byte, uint8_t(byte & 1 ? (wide ? 4 : 2) : 1), repeat, wide_count};
        }
    }
    return {0, 0, 0, false};
}

uint32_t repeat_count(const repeated_string& string)
{
    uint32_t ecx = cpu->state.general[x86::ECX];
    return string.wide_count ? ecx : uint16_t(ecx);
}

// CMPS and SCAS, which REPE and REPNE also end on the flags.
bool compares(uint8_t opcode) { return opcode == 0xA6 || opcode == 0xA7 || opcode == 0xAE || opcode == 0xAF; }

// A repeated string instruction takes a step more than its iterations, as the 386 takes clocks of
// its own to begin one (REP STOSB 5 + 5n of them, about n + 1 instructions' worth), and as the
// library's core counts it: after the iteration that brings the count to 0 the processor stands at
// the instruction once more, for a closing step that finds the count 0 and goes on past it, where
// an interrupt may come in first. An instruction that REPE or REPNE ended on the flags, or that
// began with the count 0, has none.
bool closing_step_due(const repeated_string& string, uint32_t count_before)
{
    if (!string.width || count_before == 0 || repeat_count(string) != 0) return false;
    if (!compares(string.opcode)) return true;
    bool zero = cpu->state.eflags & ZERO_FLAG;
    return string.prefix == REP_PREFIX ? zero : !zero;  // the flags would have gone on
}

}  // namespace

void follow_fill()
{
    if (fill_instruction == ~0u || returns.size() != fill_level) return;
    fill_progress& fill = state().fill;
    if (current_linear() == fill_instruction) {
        fill.stored = uint16_t(cpu->state.general[x86::EDI] - fill.offset);
    } else {
        fill.stored = fill.count;
        fill_instruction = ~0u;
    }
}

namespace {

// --- The steps ---

void stop(stop_reason reason, uint32_t address)
{
    stopped = reason;
    stopped_at = address;
}

bool interrupt_can_be_taken()
{
    return pic_deliverable() >= 0 && interrupt_flag_set() && !interrupt_held_back;
}

// What ended the run in the last step (stop_reason::fault), for processor_fault.
char fault_found[96];

// INT n and the divide error: through the vector table, as the processor does it. INT3 and INTO
// mean the program went wrong: the run ends there (a fault stop).
bool vector_interrupt(uint8_t number, bool instruction)
{
    if (!instruction && number != DIVIDE_ERROR_VECTOR) {
        snprintf(fault_found, sizeof fault_found, "exception %u", number);
        return false;
    }
    catch_up_clock();
    if (instruction && debugger.software_interrupt) debugger.software_interrupt(number);
    handler_address handler = interrupt_vector(number);
    const x86::registers& r = cpu->state;
    enter_interrupt(uint16_t(r.eflags), r.segment[x86::CS], uint16_t(r.eip), handler);
    software_interrupt_target = core::linear_of(handler);
    return true;
}

// An instruction the interpreter does not run ends the run (a fault stop), with its bytes and
// where it stands.
void not_run()
{
    const x86::unrun_instruction& fault = cpu->fault;
    char* what = fault_found;
    int length = snprintf(what, sizeof fault_found, "an instruction the interpreter does not run:");
    for (unsigned i = 0; i < fault.length && length < int(sizeof fault_found) - 4; ++i)
        length += snprintf(what + length, sizeof fault_found - size_t(length), " %02X", fault.bytes[i]);
    cpu->state.segment[x86::CS] = fault.cs;
    cpu->state.eip = fault.ip;
}

// The frame buffer of the graphics modes: no code runs there and no watch of the core's looks at
// it, so that the steps of a string store there can be taken at once.
constexpr uint32_t FRAME_BUFFER_START = 0xA0000, FRAME_BUFFER_END = 0xB0000;
constexpr uint32_t DIRECTION_FLAG = 0x0400;

// The iterations of a REP STOS into the frame buffer after the one under way, up to the deadline
// and short of the last (whose step ends the instruction), stored at once: the bytes, CX and DI as
// the steps one by one leave them, and the steps counted. Only where the steps one by one could do
// nothing else: nothing at the 8259A, no debugger's stop or watch and no test looking at each step,
// a 16-bit count and offset that run up within the frame buffer. Returns the steps taken.
uint64_t store_at_once(const repeated_string& string)
{
    if (listener || debugger.stopped || machine->pic.request || string.wide_count ||
        (string.opcode != STOSB_OPCODE && string.opcode != STOSW_OPCODE))
        return 0;
    x86::registers& r = cpu->state;
    uint16_t count = uint16_t(r.general[x86::ECX]), di = uint16_t(r.general[x86::EDI]);
    if (r.eflags & DIRECTION_FLAG || count < 2 || steps >= step_limit) return 0;
    uint64_t n = std::min<uint64_t>(count - 1u, step_limit - steps);
    n = std::min<uint64_t>(n, (0x10000u - di) / string.width);
    uint32_t from = linear(r.segment[x86::ES], di);
    uint32_t to = from + uint32_t(n) * string.width;
    if (n == 0 || from < FRAME_BUFFER_START || to > FRAME_BUFFER_END) return 0;
    uint32_t value = r.general[x86::EAX];
    uint8_t* target = machine_memory + from;
    for (uint32_t byte = 0; byte < string.width; ++byte) target[byte] = uint8_t(value >> (8 * byte));
    for (uint32_t done = string.width; done < to - from; done *= 2)
        memcpy(target + done, target, std::min(done, to - from - done));
    r.general[x86::ECX] = (r.general[x86::ECX] & 0xFFFF0000u) | uint16_t(count - n);
    r.general[x86::EDI] = (r.general[x86::EDI] & 0xFFFF0000u) | uint16_t(di + n * string.width);
    return n;
}

// The interpreter's step, with the closing step of a repeated string instruction after its last
// iteration (closing_step_due); a test's listener sees the step as the core made it.
x86::step_result one_step(const repeated_string& string)
{
    uint32_t count_before = string.width ? repeat_count(string) : 0;
    uint32_t eip_before = cpu->state.eip;
    if (listener) listener->before_step(*cpu);
    x86::step_result result = cpu->step();
    if (result == x86::step_result::executed && closing_step_due(string, count_before)) {
        cpu->state.eip = eip_before;
        result = x86::step_result::repeat_pending;
    }
    if (listener) listener->after_step(*cpu, result);
    return result;
}

void run_native_code(uint32_t address);

// A BIOS function that only reads the machine (the key test, the cursor), reached by the INT just
// stepped, runs at once and the steps go on after its IRET, as the library's core serves it in its
// hook: a loop that polls the keyboard calls one every few instructions. It does what the stop at
// the trap and the loop after it do, at the same clock: the fill followed from the service's
// entry, the service and its IRET (run_native_code), IF as the machine sees it, the deadline
// worked out again from the clock the service moved. Only where that stop could do nothing else:
// no request at the 8259A and nothing due until the clock is past the service's cost (its
// advance(0) then does nothing), no watch of each instruction, and the instruction after the INT
// neither a trap nor the innermost interrupt's return point, which the loop looks for first.
void serve_in_place_if_it_only_reads()
{
    uint32_t target = current_linear();
    trap_kind kind = traps[target];
    if (kind != trap_kind::video && kind != trap_kind::keyboard) return;
    if (instruction_watch || (returns.empty() && watch.at_boundary)) return;
    const x86::registers& r = cpu->state;
    uint8_t function = uint8_t(r.general[x86::EAX] >> 8);
    if (!(kind == trap_kind::video ? video_function_only_reads(function) : keyboard_function_only_reads(function)))
        return;
    if (machine->pic.request || time_to_next_event() <= BIOS_CALL_COST) return;
    uint16_t sp = uint16_t(r.general[x86::ESP]), ss = r.segment[x86::SS];
    uint32_t return_linear = linear(read_word(linear(ss, uint16_t(sp + 2))), read_word(linear(ss, sp)));
    if (traps[return_linear] != trap_kind::none || (!returns.empty() && returns.back().linear == return_linear))
        return;
    follow_fill();
    run_native_code(target);
    machine->interrupt_flag = interrupt_flag_set();
    step_limit = steps + steps_to_next_event();
}

// Runs from where the processor stands until a stop before an instruction (at step_limit, a trap,
// the innermost interrupt's return, an interrupt due, a debugger's stop), a step that ended the
// run (a fault), or a HLT (stopped `none`): the checks the library's exact emulator makes in its hook before every instruction, in
// its order. Out of line, and the machine told that the steps are under way: the page's
// Asyncify leaves it uninstrumented, so nothing under it sleeps (machine.h,
// instruction_under_way).
struct steps_under_way {
    steps_under_way() { set_instruction_under_way(true); }
    ~steps_under_way() { set_instruction_under_way(false); }
};

[[gnu::noinline]] void run_steps()
{
    steps_under_way under_way;
    stopped = stop_reason::none;
    for (;;) {
        uint32_t address = current_linear();
        if (is_return_point(address)) return stop(stop_reason::returned, address);
        if (traps[address] != trap_kind::none) return stop(stop_reason::trap, address);
        if (steps == step_limit) return stop(stop_reason::step_limit, address);
        if (machine->pic.request && interrupt_can_be_taken()) return stop(stop_reason::interrupt_due, address);
        if (debugger.stopped && debugger_stop_due(address)) return stop(stop_reason::debugger, address);
        repeated_string string = repeated_string_at(address);
        if (address == last_address && string.width) {
            if (uint64_t at_once = store_at_once(string)) {
                steps += at_once;
                string_repeats += at_once;
                continue;  // the checks again before the next step
            }
        }
        ++steps;
        if (address == last_address) {
            if (string.width) ++string_repeats;
        } else if (string.width && (string.opcode == STOSB_OPCODE || string.opcode == STOSW_OPCODE)) {
            begin_fill(address, string.width);
        }
        last_address = address;
        x86::step_result result = one_step(string);
        interrupt_held_back = cpu->interrupt_shadow;
        switch (result) {
        case x86::step_result::executed:
        case x86::step_result::repeat_pending: break;
        case x86::step_result::interrupt_instruction: {
            uint32_t after = current_linear();
            bool int_n = byte_at(after - 2) == INT_OPCODE && byte_at(after - 1) == cpu->interrupt_number;
            if (!vector_interrupt(cpu->interrupt_number, int_n)) return stop(stop_reason::fault, address);
            if (int_n) serve_in_place_if_it_only_reads();
            break;
        }
        case x86::step_result::divide_error: vector_interrupt(DIVIDE_ERROR_VECTOR, false); break;
        case x86::step_result::halted: return;
        case x86::step_result::not_run: not_run(); return stop(stop_reason::fault, address);
        }
    }
}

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
    if (core::service call = core::services[size_t(kind)]) {
        processor_registers r = read_registers();
        uint16_t caller_sp = uint16_t(r.esp);
        uint16_t caller_flags = read_word(linear(r.ss, uint16_t(caller_sp + 4)));
        s.interrupt_flag = caller_flags & INTERRUPT_ENABLE_FLAG;
        processor_registers caller = r;
        if (kind == trap_kind::dos) {
            r.ss = DOS_SEGMENT;
            r.esp = (r.esp & 0xFFFF0000u) | core::DOS_STACK_TOP;
            cpu->state.segment[x86::SS] = r.ss;
            cpu->state.general[x86::ESP] = r.esp;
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
    s.interrupt_flag = interrupt_flag_set();
    handler_address handler = 0;
    for (handler_address candidate : code_addresses())
        if (core::linear_of(candidate) == address) handler = candidate;
    if (!reached_by_interrupt) record(event_kind::previous_handler_call, 0, 0, 0, handler);
    call_code(handler);
    if (!reached_by_interrupt) record(event_kind::previous_handler_return, 0, 0, 0, handler);
    running_native_code = was_native;
    return_from_interrupt();
}

bool at_return_point() { return is_return_point(current_linear()); }

// Runs the program's code until the innermost interrupt returns, or, with none taken, for ever:
// the program ends the process through DOS.
void run_until_return()
{
    size_t level = returns.size();
    for (;;) {
        if (level > 0 && at_return_point()) return;
        if (traps[current_linear()] != trap_kind::none) {
            run_native_code(current_linear());
            continue;
        }
        machine_state& s = state();
        s.interrupt_flag = interrupt_flag_set();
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
            if (traps[current_linear()] != trap_kind::none || at_return_point()) continue;
            step_limit = steps + 1;
        } else {
            step_limit = steps + steps_to_next_event();
        }
        run_steps();
        if (stopped == stop_reason::fault) processor_fault(fault_found);  // at the clock the step left
        catch_up_clock();
        if (stopped == stop_reason::none) {  // HLT
            s.interrupt_flag = interrupt_flag_set();
            idle("the processor halted");
            continue;
        }
        follow_fill();
        if (stopped == stop_reason::debugger) {
            stop_requested = false;
            resumed_address = current_linear();
            resumed_steps = steps;
            auto stopped_here = debugger.stopped;  // it may set new stops
            stopped_here();
            remember_watched_memory();
            forget_watched_accesses();
            continue;
        }
        // Whatever is due after the handler's IRET comes in after the interrupt has returned, at
        // the level it returned to.
        if (stopped == stop_reason::returned) return;
        s.interrupt_flag = interrupt_flag_set() && !interrupt_held_back;
        advance(0);
        s.interrupt_flag = interrupt_flag_set();
    }
}

// An interrupt into the program's code, from between two of its instructions or from inside the
// BIOS's or DOS's code (which it then returns to), as the library's core takes it
// (processor_run.cpp says why the IRET goes back with the flags the program's code had).
void take_interrupt(uint8_t number, handler_address handler, bool interrupt_flag)
{
    processor_registers found = read_registers();
    uint32_t eflags = found.eflags;
    uint16_t native_cs = found.cs;
    uint32_t native_eip = cpu->state.eip;
    uint32_t previous_address = last_address;
    bool previous_held_back = interrupt_held_back;
    bool from_native_code = running_native_code;
    uint16_t flags = uint16_t(eflags);
    if (from_native_code) {
        found.cs = segment_of(core::NATIVE_CODE_RETURN);
        found.ip = offset_of(core::NATIVE_CODE_RETURN);
        flags = uint16_t((eflags & ~INTERRUPT_ENABLE_FLAG) | (interrupt_flag ? INTERRUPT_ENABLE_FLAG : 0));
    }
    found.eflags = (eflags & 0xFFFF0000u) | flags;
    returns.push_back(
        {linear(found.cs, found.ip), found.ss, uint16_t(found.esp), number, steps - string_repeats});
    enter_interrupt(flags, found.cs, found.ip, handler);
    interrupt_held_back = false;
    running_native_code = false;
    run_until_return();
    returns.pop_back();
    running_native_code = from_native_code;
    processor_registers left = read_registers();
    if (watch.interrupt_returned) watch.interrupt_returned(number, found, left);
    if (from_native_code) {  // the BIOS's or DOS's code goes on where it stood
        cpu->state.segment[x86::CS] = native_cs;
        cpu->state.eip = native_eip;
    }
    // A string instruction interrupted between two steps goes on with its next step.
    last_address = previous_address;
    interrupt_held_back = previous_held_back;
}

void start_loaded_program()
{
    open_interpreter();
    core::install_traps(traps);
    processor_registers registers = {};
    load_com_image(*image_to_load, registers);
    write_registers(registers);
    attach_processor(take_interrupt);
    software_interrupt_target = ~0u;
    last_address = ~0u;
    remember_watched_memory();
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

}  // namespace sim::interpreter_core
