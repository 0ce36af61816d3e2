// The processor core's run: the clock that its steps move on, the loop between the emulator's runs
// (which emulator runs next and how far, the native code of the BIOS and DOS at the traps, the
// debugger's stops and the watches between two instructions), the interrupts it takes into the
// program's code, and the start of a loaded program.
#include <unicorn/unicorn.h>

#include "bios.h"
#include "machine.h"
#include "machine_state.h"
#include "processor_core.h"
#include "processor_cores.h"
#include "service_calls.h"
#include "step_clock.h"
#include "x86_opcodes.h"

namespace sim::core {

namespace {

step_clock clock_by_steps;
processor_watch watch;
const std::vector<uint8_t>* image_to_load;

}  // namespace

// --- The clock: each step moves it on by 1/INSTRUCTIONS_PER_SECOND of a second ---

void catch_up_clock() { clock_by_steps.catch_up(steps, machine->now); }

// Steps until the clock reaches the next point at which something may happen.
uint64_t steps_to_next_event() { return clock_by_steps.steps_until(time_to_next_event()); }

// --- The loop between the emulator's runs ---

namespace {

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
    bool blocks_now = !one_step && !per_instruction_only && !any_memory_watch();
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

}  // namespace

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
            forget_watched_accesses();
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

}  // namespace sim::core

namespace sim::library_core {

using namespace sim::core;

namespace {

void start_loaded_program()
{
    machine = &state();
    open_engine();
    install_traps(traps);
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

}  // namespace sim::library_core
