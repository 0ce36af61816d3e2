// The 0Fh opcodes of the 386 integer set: Jcc near, SETcc, PUSH/POP FS and GS, the bit tests and
// scans, SHLD/SHRD, IMUL reg, r/m, LSS/LFS/LGS, MOVZX/MOVSX; and of the 486's, BSWAP and XADD.
// The system instructions (descriptor tables, control registers) and CPUID are not run here.
#include "x86_execution.h"

namespace sim::x86 {

namespace {

enum bit_operation : uint8_t { BIT_TEST, BIT_SET, BIT_RESET, BIT_COMPLEMENT };
// 0Fh BAh: the reg field's 4 to 7.
constexpr uint8_t BIT_GROUP_FIRST = 4;
constexpr uint32_t BIT_TEST_UNDEFINED = flags::OF | flags::SF | flags::AF | flags::PF;
constexpr uint32_t BIT_SCAN_UNDEFINED = flags::CF | flags::OF | flags::SF | flags::AF | flags::PF;

}  // namespace

outcome execution::bit_test(unsigned operation, bool immediate)
{
    const unsigned size = operand_size(), bits = size * 8;
    decode_modrm();
    if (immediate && reg_ < BIT_GROUP_FIRST) return outcome::fault;
    uint32_t offset = immediate ? fetch8() : read_reg(size);
    const unsigned bit = offset & (bits - 1);
    undefined_ |= BIT_TEST_UNDEFINED;
    uint32_t at = 0;
    uint32_t value;
    if (rm_is_register_) {
        value = get_register(size, rm_);
    } else {
        // A register's bit offset reaches outside the operand: signed, in whole operands.
        uint32_t address = operand_offset_;
        if (!immediate) {
            int32_t signed_offset = int32_t(sign_extend(offset, size));
            address += uint32_t((signed_offset >> (size == 2 ? 4 : 5)) * int32_t(size));
            if (!address32_) address &= OFFSET_MASK_16;
        }
        at = linear(operand_segment_, address);
        value = read(at, size);
    }
    const uint32_t mask = 1u << bit;
    r_.eflags = (r_.eflags & ~flags::CF) | (value & mask ? flags::CF : 0);
    switch (bit_operation(operation)) {
    case BIT_TEST: return outcome::done;
    case BIT_SET: value |= mask; break;
    case BIT_RESET: value &= ~mask; break;
    case BIT_COMPLEMENT: value ^= mask; break;
    }
    if (rm_is_register_)
        set_register(size, rm_, value);
    else
        write(at, size, value);
    return outcome::done;
}

outcome execution::bit_scan(bool reverse)
{
    // A source of 0 sets ZF and leaves the destination as it was.
    const unsigned size = operand_size();
    decode_modrm();
    uint32_t value = read_rm(size);
    undefined_ |= BIT_SCAN_UNDEFINED;
    if (value == 0) {
        r_.eflags |= flags::ZF;
        return outcome::done;
    }
    r_.eflags &= ~flags::ZF;
    write_reg(size, reverse ? 31 - unsigned(__builtin_clz(value)) : unsigned(__builtin_ctz(value)));
    return outcome::done;
}

outcome execution::double_shift_form(uint8_t opcode)
{
    // A4h/A5h SHLD and ACh/ADh SHRD: r/m, reg, by imm8 or CL.
    const unsigned size = operand_size();
    decode_modrm();
    unsigned count = (opcode & 1 ? r_.general[ECX] : fetch8()) & 0x1F;
    uint32_t result =
        double_shift(opcode < 0xA8, r_.eflags, undefined_, read_rm(size), read_reg(size), count, size);
    write_rm(size, result);
    return outcome::done;
}

outcome execution::two_byte()
{
    const unsigned size = operand_size();
    const uint8_t opcode = fetch8();
    switch (opcode) {
    case 0x80 ... 0x8F: {
        uint32_t displacement = fetch_immediate(size);
        return condition(opcode & 15) ? relative_jump(displacement) : outcome::done;
    }
    case 0x90 ... 0x9F:
        decode_modrm();
        write_rm(1, condition(opcode & 15));
        return outcome::done;
    case 0xA0: push(size, r_.segment[FS]); return outcome::done;
    case 0xA1: return load_segment(FS, uint16_t(pop(size)));
    case 0xA8: push(size, r_.segment[GS]); return outcome::done;
    case 0xA9: return load_segment(GS, uint16_t(pop(size)));
    case 0xA3: return bit_test(BIT_TEST, false);
    case 0xAB: return bit_test(BIT_SET, false);
    case 0xB3: return bit_test(BIT_RESET, false);
    case 0xBB: return bit_test(BIT_COMPLEMENT, false);
    case 0xBA: {
        uint8_t modrm = memory_[linear(CS, ip_)];
        return bit_test((modrm >> 3) & 3, true);
    }
    case 0xA4:
    case 0xA5:
    case 0xAC:
    case 0xAD: return double_shift_form(opcode);
    case 0xAF: decode_modrm(); return multiply_into_register(size, read_reg(size), read_rm(size));
    case 0xB2: return load_far_pointer(SS);
    case 0xB4: return load_far_pointer(FS);
    case 0xB5: return load_far_pointer(GS);
    case 0xB6:
    case 0xBE: {  // MOVZX, MOVSX from a byte
        decode_modrm();
        uint32_t value = read_rm(1);
        write_reg(size, opcode == 0xBE ? sign_extend(value, 1) : value);
        return outcome::done;
    }
    case 0xB7:
    case 0xBF: {  // from a word
        decode_modrm();
        uint32_t value = read_rm(2);
        write_reg(size, opcode == 0xBF ? sign_extend(value, 2) : value);
        return outcome::done;
    }
    case 0xBC: return bit_scan(false);
    case 0xBD: return bit_scan(true);
    case 0xC0:
    case 0xC1: {  // XADD r/m, reg
        const unsigned width = opcode & 1 ? size : 1;
        decode_modrm();
        uint32_t destination = read_rm(width), source = read_reg(width);
        uint32_t sum = add(r_.eflags, destination, source, 0, width);
        write_reg(width, destination);
        write_rm(width, sum);
        return outcome::done;
    }
    case 0xC8 ... 0xCF:  // BSWAP: of a 32-bit register only (a 16-bit one's result is undefined)
        if (!operand32_) return outcome::fault;
        r_.general[opcode & 7] = __builtin_bswap32(r_.general[opcode & 7]);
        return outcome::done;
    default: return outcome::fault;
    }
}

}  // namespace sim::x86
