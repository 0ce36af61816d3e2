// The hooks inside an emulator's run: where each instruction (the exact emulator) or each block
// (the block emulator) begins, at each IN and OUT, at each write to text memory and at each INT.
// They count the steps, follow the fills and the port accesses, and stop the run where the loop
// between runs (processor_run.cpp) has something to do; a BIOS function that only reads the
// machine they serve in place.
#include <stdio.h>
#include <string.h>
#include <unicorn/unicorn.h>

#include <algorithm>

#include "bios.h"
#include "costs.h"
#include "machine.h"
#include "machine_state.h"
#include "pc_hardware.h"
#include "pic.h"
#include "processor_core.h"
#include "service_calls.h"
#include "x86_opcodes.h"

namespace sim::core {

namespace {

constexpr uint8_t SS_REGISTER_FIELD = 2;

void stop(stop_reason reason, uint32_t address)
{
    stopped = reason;
    stopped_at = address;
    uc_emu_stop(engine);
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

}  // namespace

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

namespace {

bool interrupt_can_be_taken()
{
    return pic_deliverable() >= 0 && (read32(UC_X86_REG_EFLAGS) & INTERRUPT_ENABLE_FLAG) &&
           !interrupt_shadow(last_address);
}

}  // namespace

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

int32_t current_block = -1;
uint64_t steps_before_block;
size_t ports_reached;
bool handed_over;
uint32_t handed_over_at;
uint64_t exact_until;

namespace {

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

// How far the exact emulator runs for a block that may reach text memory: the console writes a
// line a few instructions a character, and clears the screen with one string store.
constexpr uint64_t TEXT_ACCESS_STEPS = 256;

}  // namespace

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

namespace {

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
    if (debugger.stopped && (code_stop_within(address, size) || block_needs_a_look(b.last_instruction) ||
                             (debugger.exact_port_accesses && !b.port_accesses.empty())))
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

}  // namespace

// A plain block of the run's main stretch, the most common by far, is looked at here, the rest in
// enter_block, which makes every check again in its order: so are all blocks while a debugger's
// stop is asked for or a breakpoint is set.
void on_block(uc_engine*, uint64_t address_64, uint32_t size, void*)
{
    uint32_t address = uint32_t(address_64);
    if (address < MEMORY_SIZE && (returns.empty() || returns.back().linear != address) &&
        traps[address] == trap_kind::none && steps != run_limit && !machine->pic.request &&
        text_reaching_segments_known && !stop_requested && sorted_code_stops.empty() &&
        !debugger.exact_port_accesses && !any_interrupt_stop && !every_instruction_looked_at) {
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

namespace {

// An IN or OUT inside a block: the block's next one.
void catch_up_clock_at_port()
{
    if (engine != block_engine || current_block < 0) return catch_up_clock();
    const block_info& b = blocks[size_t(current_block)];
    if (ports_reached >= b.port_accesses.size()) processor_fault("a port access the core did not see in its block");
    catch_up_clock_to(b.port_accesses[ports_reached++]);
}

// A port access that can change when the machine next has something to do (a count written to
// the PIT starts a new period; a byte read from the keyboard controller lets the next one come)
// makes the machine ask for a look at once. The run's deadline, worked out from the times before
// the access, then comes forward to the instruction after it, where the loop between runs looks
// and works the deadline out again. In a block, whose steps are counted as it begins, that is
// where the block ends: a period shorter than the block's last few instructions ends there.
void look_again_after_port_access()
{
    if (time_to_next_event() != 0) return;
    run_limit = std::min(run_limit, steps);
    step_limit = std::min(step_limit, steps);
}

}  // namespace

uint32_t on_in(uc_engine*, uint32_t port, int size, void*)
{
    catch_up_clock_at_port();
    uint32_t value = io_read(uint16_t(port));
    if (size == 2) value |= uint32_t(io_read(uint16_t(port + 1))) << 8;
    look_again_after_port_access();
    return value;
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void*)
{
    catch_up_clock_at_port();
    io_write(uint16_t(port), uint8_t(value));
    if (size == 2) io_write(uint16_t(port + 1), uint8_t(value >> 8));
    look_again_after_port_access();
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

namespace {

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

}  // namespace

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

}  // namespace sim::core
