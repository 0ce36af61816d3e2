// The interpreter's step: the prefixes, then the one-byte opcodes (the groups, the 0Fh opcodes,
// the control transfers and the strings have files of their own: x86_execution.h lists them),
// then what the step did, as step_result tells the caller.
#include "x86_interpreter.h"

#include "x86_execution.h"

namespace sim::x86 {

namespace {

// Which bytes are prefixes, for the step's first test: most instructions have none.
constexpr bool is_prefix_byte(unsigned byte)
{
    return byte == PREFIX_ES || byte == PREFIX_CS || byte == PREFIX_SS || byte == PREFIX_DS || byte == PREFIX_FS ||
           byte == PREFIX_GS || byte == PREFIX_OPERAND_SIZE || byte == PREFIX_ADDRESS_SIZE || byte == PREFIX_LOCK ||
           byte == PREFIX_REPNE || byte == PREFIX_REP;
}
// Turns the chain of comparisons into one array lookup per fetched byte. The constexpr constructor
// lets PREFIXES be built at compile time.
struct prefix_table {
    bool is_prefix[256];
    constexpr prefix_table() : is_prefix()
    {
        for (unsigned byte = 0; byte < 256; ++byte) is_prefix[byte] = is_prefix_byte(byte);
    }
};
constexpr prefix_table PREFIXES;
// Not a prefix here: it ends the prefix loop in run() and selects two_byte().
constexpr uint8_t TWO_BYTE_ESCAPE = 0x0F;
constexpr uint8_t INTO_VECTOR = 4, BREAKPOINT_VECTOR = 3;

}  // namespace

// The memory is the caller's and is used in place. Addresses are masked with LINEAR_MASK before
// indexing it in places such as run()'s fault copy, so it must span LINEAR_MASK + 1 bytes.
interpreter::interpreter(uint8_t* memory, io_ports& ports) : memory_(memory), ports_(ports) {}

// A new execution for each step keeps the prefixes of one instruction from carrying over to the
// next.
step_result interpreter::step() { return execution(*this).run(); }

void interpreter::enter_interrupt(uint8_t number) { execution(*this).enter_interrupt(number); }

// Real-mode entry: FLAGS, CS and IP go on the stack as 16-bit words, in the order IRET expects to
// unwind. The flags are pushed before IF and TF are cleared, so the handler's return brings the
// old ones back. Each vector is four bytes, IP then CS: number 21h reads IP at 84h and CS at 86h.
void execution::enter_interrupt(uint8_t number)
{
    push(2, r_.eflags);
    push(2, r_.segment[CS]);
    push(2, start_ip_);
    r_.eflags &= ~(flags::IF | flags::TF);
    uint32_t vector = uint32_t(number) * 4;
    r_.eip = read(vector, 2);
    r_.segment[CS] = uint16_t(read(vector + 2, 2));
}

step_result execution::run()
{
    cpu_.undefined_flags = 0;
    // Cleared at the start of each step, so a shadow set by STI or a load of SS covers exactly one
    // following instruction.
    cpu_.interrupt_shadow = false;
    // Starts as a fault so that running out of prefixes, without reaching an opcode, ends as
    // not_run.
    outcome result = outcome::fault;
    // Each prefix only records state and loops again; the first other byte runs the instruction
    // and ends the loop. A repeated size prefix has no further effect, and of several segment or
    // repeat prefixes the last one counts.
    for (unsigned prefixes = 0;; ++prefixes) {
        // At most 14 prefixes leave room for an opcode within the 15 bytes.
        if (prefixes == LONGEST_INSTRUCTION - 1) break;
        uint8_t byte = fetch8();
        if (!PREFIXES.is_prefix[byte]) {
            result = byte == TWO_BYTE_ESCAPE ? two_byte() : one_byte(byte);
            break;
        }
        // The continue statements act on the enclosing for loop, not on this switch.
        switch (byte) {
        case PREFIX_ES: segment_override_ = ES; continue;
        case PREFIX_CS: segment_override_ = CS; continue;
        case PREFIX_SS: segment_override_ = SS; continue;
        case PREFIX_DS: segment_override_ = DS; continue;
        case PREFIX_FS: segment_override_ = FS; continue;
        case PREFIX_GS: segment_override_ = GS; continue;
        case PREFIX_OPERAND_SIZE: operand32_ = true; continue;
        case PREFIX_ADDRESS_SIZE: address32_ = true; continue;
        case PREFIX_LOCK: continue;  // one processor: nothing to lock against
        case PREFIX_REPNE:
        case PREFIX_REP: repeat_ = byte; continue;
        }
    }
    // The instruction moves ip_ as it is fetched, and EIP is settled only here. Finished
    // instructions, HLT and software interrupts leave it at ip_, so a handler entered next returns
    // behind them. Pending repeats, divide errors and faults put it back on the first prefix.
    switch (result) {
    case outcome::done: r_.eip = ip_; return step_result::executed;
    // The next step fetches the string instruction again with its prefixes, which gives the caller
    // a chance to deliver an interrupt between the parts.
    case outcome::repeat: r_.eip = start_ip_; return step_result::repeat_pending;
    case outcome::interrupt: r_.eip = ip_; return step_result::interrupt_instruction;
    case outcome::halt: r_.eip = ip_; return step_result::halted;
    case outcome::divide: r_.eip = start_ip_; return step_result::divide_error;
    case outcome::fault: break;
    }
    // Only EIP, the undefined flags and the shadow are put back; registers and memory are not. An
    // opcode handler must therefore detect its fault before it writes anything, as those in this
    // file do.
    r_.eip = start_ip_;
    cpu_.undefined_flags = 0;
    cpu_.interrupt_shadow = false;
    unrun_instruction& fault = cpu_.fault;
    fault.cs = r_.segment[CS];
    fault.ip = start_ip_;
    // The length is that of the whole buffer, not of the instruction, whose end may be unknown
    // after a fault.
    fault.length = uint8_t(sizeof fault.bytes);
    // The offset wraps at 64 KB before the segment base is added: with start_ip_ = FFFFh the
    // second byte comes from offset 0 of the same segment.
    for (unsigned i = 0; i < sizeof fault.bytes; ++i)
        fault.bytes[i] = memory_[((uint32_t(fault.cs) << 4) + uint16_t(start_ip_ + i)) & LINEAR_MASK];
    return step_result::not_run;
}

// Takes the low four bits of a conditional opcode. The upper three choose a test and the lowest
// inverts it: JNZ is 75h, code 5, so test 2 (ZF) is negated and the jump is taken when ZF is
// clear. Codes above 15 would match no case.
bool execution::condition(unsigned code) const
{
    const uint32_t f = r_.eflags;
    bool holds = false;
    switch (code >> 1) {
    case 0: holds = f & flags::OF; break;                                                  // O
    case 1: holds = f & flags::CF; break;                                                  // B
    case 2: holds = f & flags::ZF; break;                                                  // E
    case 3: holds = f & (flags::CF | flags::ZF); break;                                    // BE
    case 4: holds = f & flags::SF; break;                                                  // S
    case 5: holds = f & flags::PF; break;                                                  // P
    // Signed less-than must allow for overflow: comparing byte 80h with 01h leaves 7Fh, so SF is
    // clear but OF is set, and -128 is rightly the lesser.
    case 6: holds = bool(f & flags::SF) != bool(f & flags::OF); break;                     // L
    case 7: holds = (f & flags::ZF) || bool(f & flags::SF) != bool(f & flags::OF); break;  // LE
    }
    return holds != bool(code & 1);  // the odd codes are the negations
}

// Bits 3-5 of the opcode name the operation and the low three the operands. 2Bh gives operation 5,
// SUB, and form 3: a register, from r/m, at the operand size. CMP runs like the rest but its
// result is dropped.
outcome execution::alu_form(uint8_t opcode)
{
    const alu_operation operation = alu_operation(opcode >> 3);
    const unsigned size = opcode & 1 ? operand_size() : 1;
    switch (opcode & 7) {
    case 0:
    case 1: {  // r/m, reg
        decode_modrm();
        uint32_t result = alu(operation, r_.eflags, undefined_, read_rm(size), read_reg(size), size);
        if (operation != ALU_CMP) write_rm(size, result);
        return outcome::done;
    }
    case 2:
    case 3: {  // reg, r/m
        decode_modrm();
        uint32_t result = alu(operation, r_.eflags, undefined_, read_reg(size), read_rm(size), size);
        if (operation != ALU_CMP) write_reg(size, result);
        return outcome::done;
    }
    // Only forms 4 and 5 arrive here, because one_byte() handles 6 and 7 of each row as other
    // instructions.
    default: {  // AL or eAX, immediate
        uint32_t immediate = fetch_immediate(size);
        uint32_t result = alu(operation, r_.eflags, undefined_, get_register(size, EAX), immediate, size);
        if (operation != ALU_CMP) set_register(size, EAX, result);
        return outcome::done;
    }
    }
}

// Shared by POP Sreg and MOV Sreg. The shadow set for SS lasts until run() clears it at the next
// step.
outcome execution::load_segment(unsigned segment, uint16_t selector)
{
    r_.segment[segment] = selector;  // real mode: the base is the selector times 16, no descriptor
    if (segment == SS) cpu_.interrupt_shadow = true;  // so that SP can follow before an interrupt
    return outcome::done;
}

// Both halves of the pointer are read before either register is written, since LDS replaces the
// very segment the operand may be addressed through. A register operand is refused before anything
// changes.
outcome execution::load_far_pointer(unsigned segment)
{
    decode_modrm();
    if (rm_is_register_) return outcome::fault;
    const unsigned size = operand_size();
    uint32_t offset = read(operand_linear(), size);
    uint16_t selector = uint16_t(read((operand_linear() + size) & LINEAR_MASK, 2));
    write_reg(size, offset);
    r_.segment[segment] = selector;  // LSS included: only MOV SS and POP SS hold interrupts back
    return outcome::done;
}

// Runs one opcode after the prefixes have settled the sizes. Operand bytes must be fetched in the
// order they are encoded, ModR/M with its displacement and then immediates, because each fetch
// moves ip_; run() takes the next EIP from it. The case ranges are a GCC and Clang extension.
outcome execution::one_byte(uint8_t opcode)
{
    const unsigned size = operand_size();
    switch (opcode) {
    // Each row of eight leaves out its last two opcodes, which are segment pushes and pops,
    // prefixes, the 0Fh escape or BCD adjustments.
    case 0x00 ... 0x05:
    case 0x08 ... 0x0D:
    case 0x10 ... 0x15:
    case 0x18 ... 0x1D:
    case 0x20 ... 0x25:
    case 0x28 ... 0x2D:
    case 0x30 ... 0x35:
    case 0x38 ... 0x3D: return alu_form(opcode);
    case 0x06:
    case 0x0E:
    case 0x16:
    // Bits 3 and up are the segment's number: 16h >> 3 is 2, SS.
    case 0x1E: push(size, r_.segment[opcode >> 3]); return outcome::done;  // PUSH ES/CS/SS/DS
    case 0x07:
    case 0x17:
    case 0x1F: return load_segment(opcode >> 3, uint16_t(pop(size)));  // POP ES/SS/DS
    case 0x27:
    case 0x2F:
    case 0x37:
    case 0x3F: return ascii_adjust(opcode);
    case 0x40 ... 0x47:
        set_register(size, opcode & 7, increment(r_.eflags, get_register(size, opcode & 7), size));
        return outcome::done;
    case 0x48 ... 0x4F:
        set_register(size, opcode & 7, decrement(r_.eflags, get_register(size, opcode & 7), size));
        return outcome::done;
    case 0x50 ... 0x57:
        push(size, get_register(size, opcode & 7));
        return outcome::done;  // PUSH SP: SP before
    case 0x58 ... 0x5F: {
        uint32_t value = pop(size);
        set_register(size, opcode & 7, value);  // POP SP: the value popped, not SP after the pop
        return outcome::done;
    }
    case 0x60: return push_all();
    case 0x61: return pop_all();
    case 0x68: push(size, fetch_immediate(size)); return outcome::done;
    case 0x6A: push(size, sign_extend(fetch8(), 1)); return outcome::done;
    case 0x69:
    case 0x6B: {  // IMUL reg, r/m, immediate
        decode_modrm();
        uint32_t immediate = opcode == 0x6B ? sign_extend(fetch8(), 1) : fetch_immediate(size);
        return multiply_into_register(size, read_rm(size), immediate);
    }
    case 0x6C ... 0x6F: return string_instruction(opcode);
    case 0x70 ... 0x7F: {
        // Fetched whether or not the jump is taken, so that ip_ passes the displacement when
        // execution falls through.
        uint32_t displacement = sign_extend(fetch8(), 1);
        return condition(opcode & 15) ? relative_jump(displacement) : outcome::done;
    }
    case 0x80 ... 0x83: return alu_group(opcode);
    case 0x84:
    case 0x85: {  // TEST r/m, reg
        const unsigned width = opcode & 1 ? size : 1;
        decode_modrm();
        logical(r_.eflags, undefined_, read_rm(width) & read_reg(width), width);
        return outcome::done;
    }
    case 0x86:
    case 0x87: {  // XCHG r/m, reg
        const unsigned width = opcode & 1 ? size : 1;
        decode_modrm();
        // Both values are read before either is written, or one of them would be lost.
        uint32_t other = read_rm(width), mine = read_reg(width);
        write_rm(width, mine);
        write_reg(width, other);
        return outcome::done;
    }
    case 0x88:
        decode_modrm();
        write_rm(1, read_reg(1));
        return outcome::done;
    case 0x89:
        decode_modrm();
        write_rm(size, read_reg(size));
        return outcome::done;
    case 0x8A:
        decode_modrm();
        write_reg(1, read_rm(1));
        return outcome::done;
    case 0x8B:
        decode_modrm();
        write_reg(size, read_rm(size));
        return outcome::done;
    case 0x8C:  // MOV r/m, Sreg: a register takes it zero-extended, memory 16 bits always
        decode_modrm();
        if (reg_ > GS) return outcome::fault;
        write_rm(rm_is_register_ ? size : 2, r_.segment[reg_]);
        return outcome::done;
    case 0x8D:  // LEA: the offset, cut to the operand size
        decode_modrm();
        if (rm_is_register_) return outcome::fault;
        write_reg(size, operand_offset_);
        return outcome::done;
    case 0x8E:  // MOV Sreg, r/m: not CS
        decode_modrm();
        if (reg_ == CS || reg_ > GS) return outcome::fault;
        return load_segment(reg_, uint16_t(read_rm(2)));
    case 0x8F: {
        // POP r/m: an address on SP is taken after the pop, so the pop comes first.
        uint8_t modrm = memory_[linear(CS, ip_)];
        // The ModR/M byte is only peeked at, so decode_modrm() can still fetch it below. Testing
        // it before the pop keeps a faulting encoding from moving SP.
        if ((modrm >> 3) & 7) return outcome::fault;
        uint32_t value = pop(size);
        decode_modrm();
        write_rm(size, value);
        return outcome::done;
    }
    case 0x90: return outcome::done;  // NOP (XCHG eAX, eAX)
    case 0x91 ... 0x97: {
        uint32_t other = get_register(size, opcode & 7);
        set_register(size, opcode & 7, get_register(size, EAX));
        set_register(size, EAX, other);
        return outcome::done;
    }
    case 0x98:  // CBW, CWDE
        // Widens from half the operand size: AL to AX at 16 bits, AX to EAX at 32.
        set_register(size, EAX, sign_extend(get_register(size / 2, EAX), size / 2));
        return outcome::done;
    case 0x99:  // CWD, CDQ
        // Spreads the accumulator's sign over EDX, which makes the double-width dividend a signed
        // division needs.
        set_register(size, EDX, get_register(size, EAX) & sign_of(size) ? 0xFFFFFFFFu : 0);
        return outcome::done;
    case 0x9A: {
        // The offset is encoded before the selector. It has a statement of its own because C++
        // does not fix the order in which arguments are evaluated, and two fetches in one call
        // could swap.
        uint32_t offset = fetch_immediate(size);
        return call_far(fetch16(), offset);
    }
    case 0x9C:  // PUSHF, PUSHFD: the image without VM and RF
        push(size, r_.eflags & ~(flags::VM | flags::RF));
        return outcome::done;
    case 0x9D: {
        // With a 16-bit operand the mask drops AC and ID, which then keep their values. A popped
        // FFFFh can set only the bits 7FD5h; the others in EFLAGS stay as they were.
        uint32_t poppable = flags::POPPED_IN_REAL_MODE & mask_of(size);
        r_.eflags = (r_.eflags & ~poppable) | (pop(size) & poppable) | flags::FIXED_ONE;
        return outcome::done;
    }
    case 0x9E:  // SAHF
        // Byte register 4 is AH, not a part of ESP: byte numbers 4 to 7 name the high halves of
        // the first four registers.
        r_.eflags = (r_.eflags & ~flags::LOW_BYTE) | (get_register(1, 4) & flags::LOW_BYTE);
        return outcome::done;
    case 0x9F: set_register(1, 4, (r_.eflags & 0xFF) | flags::FIXED_ONE); return outcome::done;  // LAHF
    case 0xA0 ... 0xA3: {  // MOV between AL or eAX and a direct offset
        const unsigned width = opcode & 1 ? size : 1;
        // The address size sets how many offset bytes are fetched, while the operand size sets how
        // much data moves. Bit 1 of the opcode picks the direction, with A2h and A3h storing.
        uint32_t at = linear(data_segment(DS), fetch_immediate(address_size()));
        if (opcode & 2)
            write(at, width, get_register(width, EAX));
        else
            set_register(width, EAX, read(at, width));
        return outcome::done;
    }
    case 0xA4 ... 0xA7:
    case 0xAA ... 0xAF: return string_instruction(opcode);
    case 0xA8: logical(r_.eflags, undefined_, get_register(1, EAX) & fetch8(), 1); return outcome::done;
    case 0xA9:
        logical(r_.eflags, undefined_, get_register(size, EAX) & fetch_immediate(size), size);
        return outcome::done;
    case 0xB0 ... 0xB7: set_register(1, opcode & 7, fetch8()); return outcome::done;
    case 0xB8 ... 0xBF: set_register(size, opcode & 7, fetch_immediate(size)); return outcome::done;
    case 0xC0:
    case 0xC1: return shift_group(opcode);
    case 0xC2: return return_near(fetch16());
    case 0xC3: return return_near(0);
    case 0xC4: return load_far_pointer(ES);
    case 0xC5: return load_far_pointer(DS);
    case 0xC6:
    case 0xC7: {  // MOV r/m, immediate
        const unsigned width = opcode & 1 ? size : 1;
        decode_modrm();
        // The immediate comes after any displacement, hence the decoding first; a reg field other
        // than 0 is refused before the write.
        if (reg_ != 0) return outcome::fault;
        write_rm(width, fetch_immediate(width));
        return outcome::done;
    }
    case 0xC8: return enter();
    case 0xC9: return leave();
    case 0xCA: return return_far(fetch16());
    case 0xCB: return return_far(0);
    // Software interrupts are only reported here, with their number. Nothing is pushed until
    // enter_interrupt() is called, so the caller may also service the number itself.
    case 0xCC: cpu_.interrupt_number = BREAKPOINT_VECTOR; return outcome::interrupt;
    case 0xCD: cpu_.interrupt_number = fetch8(); return outcome::interrupt;
    case 0xCE:
        if (!(r_.eflags & flags::OF)) return outcome::done;
        cpu_.interrupt_number = INTO_VECTOR;
        return outcome::interrupt;
    case 0xCF: return interrupt_return();
    case 0xD0 ... 0xD3: return shift_group(opcode);
    case 0xD4:
    case 0xD5: return ascii_adjust(opcode);
    case 0xD7: {  // XLAT
        uint32_t offset = get_address_register(EBX) + get_register(1, EAX);
        // AL is added unsigned and the sum wraps within 64 KB: BX = FFF0h and AL = 20h read offset
        // 0010h.
        if (!address32_) offset &= OFFSET_MASK_16;
        set_register(1, EAX, read(linear(data_segment(DS), offset), 1));
        return outcome::done;
    }
    case 0xE0 ... 0xE3: return loop(opcode);
    case 0xE4: set_register(1, EAX, ports_.in(fetch8(), 1)); return outcome::done;
    case 0xE5: set_register(size, EAX, ports_.in(fetch8(), size)); return outcome::done;
    case 0xE6: ports_.out(fetch8(), 1, get_register(1, EAX)); return outcome::done;
    case 0xE7: ports_.out(fetch8(), size, get_register(size, EAX)); return outcome::done;
    case 0xE8: {
        // The displacement counts from the next instruction, so it must be fetched before ip_ is
        // read; in a single expression the order would be open. A three-byte CALL at 0100h with
        // displacement 10h goes to 0113h.
        uint32_t displacement = fetch_immediate(size);
        return call_near(ip_ + displacement);
    }
    case 0xE9: return relative_jump(fetch_immediate(size));
    case 0xEA: {
        uint32_t offset = fetch_immediate(size);
        return jump_far(fetch16(), offset);
    }
    case 0xEB: return relative_jump(sign_extend(fetch8(), 1));
    // The port number is DX alone; the cast drops EDX's upper half.
    case 0xEC: set_register(1, EAX, ports_.in(uint16_t(r_.general[EDX]), 1)); return outcome::done;
    case 0xED: set_register(size, EAX, ports_.in(uint16_t(r_.general[EDX]), size)); return outcome::done;
    case 0xEE: ports_.out(uint16_t(r_.general[EDX]), 1, get_register(1, EAX)); return outcome::done;
    case 0xEF: ports_.out(uint16_t(r_.general[EDX]), size, get_register(size, EAX)); return outcome::done;
    case 0xF4: return outcome::halt;
    case 0xF5: r_.eflags ^= flags::CF; return outcome::done;
    case 0xF6:
    case 0xF7: return unary_group(opcode);
    case 0xF8: r_.eflags &= ~flags::CF; return outcome::done;
    case 0xF9: r_.eflags |= flags::CF; return outcome::done;
    case 0xFA: r_.eflags &= ~flags::IF; return outcome::done;
    case 0xFB:  // STI: an STI that enables interrupts lets one more instruction run first
        // A second STI in a row finds IF already set and casts no shadow, so a string of them
        // cannot hold interrupts back for good.
        if (!(r_.eflags & flags::IF)) cpu_.interrupt_shadow = true;
        r_.eflags |= flags::IF;
        return outcome::done;
    case 0xFC: r_.eflags &= ~flags::DF; return outcome::done;
    case 0xFD: r_.eflags |= flags::DF; return outcome::done;
    case 0xFE:
    case 0xFF: return increment_group(opcode);
    default:
        // BOUND, ARPL, WAIT, SALC, INT1, the coprocessor's D8h-DFh: not run here.
        return outcome::fault;
    }
}

}  // namespace sim::x86
