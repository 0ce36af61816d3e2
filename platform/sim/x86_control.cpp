// The control transfers: jumps, calls and returns near and far, LOOP and JCXZ, IRET; and the
// stack's frames: PUSHA/POPA, ENTER/LEAVE. In real mode a code offset past FFFFh (a 66h form's
// 32-bit target) is outside CS's limit: the processor's #GP, which this interpreter does not run.
#include "x86_execution.h"

namespace sim::x86 {

namespace {

constexpr uint8_t LOOPE = 0xE1, LOOP = 0xE2;  // E0h: LOOPNE; E3h: JCXZ, JECXZ
constexpr unsigned NESTING_LEVEL_MASK = 0x1F;

// A target cut to 16 bits without 66h; with it, kept whole and refused past CS's limit.
bool code_offset_allowed(bool operand32, uint32_t& target)
{
    if (!operand32) target &= OFFSET_MASK_16;
    return target <= OFFSET_MASK_16;
}

}  // namespace

outcome execution::jump_to(uint32_t offset)
{
    if (!code_offset_allowed(operand32_, offset)) return outcome::fault;
    ip_ = uint16_t(offset);
    return outcome::done;
}

outcome execution::relative_jump(uint32_t displacement) { return jump_to(ip_ + displacement); }

outcome execution::jump_far(uint16_t segment, uint32_t offset)
{
    if (!code_offset_allowed(operand32_, offset)) return outcome::fault;
    r_.segment[CS] = segment;
    ip_ = uint16_t(offset);
    return outcome::done;
}

outcome execution::call_near(uint32_t offset)
{
    if (!code_offset_allowed(operand32_, offset)) return outcome::fault;
    push(operand_size(), ip_);
    ip_ = uint16_t(offset);
    return outcome::done;
}

outcome execution::call_far(uint16_t segment, uint32_t offset)
{
    if (!code_offset_allowed(operand32_, offset)) return outcome::fault;
    const unsigned size = operand_size();
    push(size, r_.segment[CS]);
    push(size, ip_);
    r_.segment[CS] = segment;
    ip_ = uint16_t(offset);
    return outcome::done;
}

outcome execution::return_near(uint16_t release)
{
    const unsigned size = operand_size();
    uint32_t offset = peek(size, 0);
    if (!code_offset_allowed(operand32_, offset)) return outcome::fault;
    set_sp(sp() + size + release);
    ip_ = uint16_t(offset);
    return outcome::done;
}

outcome execution::return_far(uint16_t release)
{
    const unsigned size = operand_size();
    uint32_t offset = peek(size, 0);
    uint16_t segment = uint16_t(peek(size, size));
    if (!code_offset_allowed(operand32_, offset)) return outcome::fault;
    set_sp(sp() + 2 * size + release);
    r_.segment[CS] = segment;
    ip_ = uint16_t(offset);
    return outcome::done;
}

outcome execution::interrupt_return()
{
    // IP, CS and FLAGS, 16 bits each; under 66h EIP, CS and EFLAGS in 32-bit slots.
    const unsigned size = operand_size();
    uint32_t offset = peek(size, 0);
    uint16_t segment = uint16_t(peek(size, size));
    uint32_t popped = peek(size, 2 * size);
    if (!code_offset_allowed(operand32_, offset)) return outcome::fault;
    set_sp(sp() + 3 * size);
    r_.segment[CS] = segment;
    ip_ = uint16_t(offset);
    uint32_t loaded = flags::IRET_LOADED_IN_REAL_MODE & mask_of(size);
    r_.eflags = (r_.eflags & ~loaded) | (popped & loaded) | flags::FIXED_ONE;
    return outcome::done;
}

outcome execution::loop(uint8_t opcode)
{
    // The counter is CX, or ECX under 67h.
    const uint32_t displacement = sign_extend(fetch8(), 1);  // fetched first: IP after it
    uint32_t target = ip_ + displacement;
    if (!code_offset_allowed(operand32_, target)) return outcome::fault;
    uint32_t count = get_address_register(ECX);
    bool taken;
    if (opcode > LOOP) {
        taken = count == 0;
    } else {
        count = (count - 1) & mask_of(address_size());
        set_address_register(ECX, count);
        const bool zero = r_.eflags & flags::ZF;
        taken = count != 0 && (opcode == LOOP || (opcode == LOOPE) == zero);
    }
    if (taken) ip_ = uint16_t(target);
    return outcome::done;
}

outcome execution::push_all()
{
    // AX, CX, DX, BX, SP as it was before the first push, BP, SI, DI (or their 32-bit halves).
    const unsigned size = operand_size();
    const uint32_t original_sp = r_.general[ESP];
    for (unsigned index = EAX; index <= EDI; ++index)
        push(size, index == ESP ? original_sp : get_register(size, index));
    return outcome::done;
}

outcome execution::pop_all()
{
    // In the reverse order, the slot of SP skipped.
    const unsigned size = operand_size();
    for (int index = EDI; index >= EAX; --index) {
        uint32_t value = pop(size);
        if (index != ESP) set_register(size, unsigned(index), value);
    }
    return outcome::done;
}

outcome execution::enter()
{
    // ENTER frame, level: BP pushed; with a level, the level-1 frame pointers of the enclosing
    // frames copied from [BP], then the new frame's own; BP the new frame; SP below the frame.
    // The stack is 16 bits wide in real mode, so BP and SP are.
    const unsigned size = operand_size();
    const uint16_t frame = fetch16();
    const unsigned level = fetch8() & NESTING_LEVEL_MASK;
    const uint16_t bp = uint16_t(r_.general[EBP]);
    push(size, get_register(size, EBP));
    const uint16_t frame_pointer = sp();
    if (level > 0) {
        for (unsigned i = 1; i < level; ++i) push(size, read(linear(SS, uint16_t(bp - i * size)), size));
        push(size, frame_pointer);
    }
    set_register(2, EBP, frame_pointer);
    set_sp(sp() - frame);
    return outcome::done;
}

outcome execution::leave()
{
    set_sp(r_.general[EBP]);
    const unsigned size = operand_size();
    set_register(size, EBP, pop(size));
    return outcome::done;
}

}  // namespace sim::x86
