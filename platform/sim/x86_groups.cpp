// The opcodes whose ModR/M reg field names the operation: the ALU with an immediate (80h-83h), the
// shifts and rotates (C0h, C1h, D0h-D3h), TEST/NOT/NEG/MUL/IMUL/DIV/IDIV (F6h, F7h), INC/DEC and
// the indirect calls, jumps and PUSH (FEh, FFh); and the BCD adjustments.
#include "x86_execution.h"

namespace sim::x86 {

namespace {

// unary_group() casts the ModR/M reg field straight to this type, so the order is the encoding:
// reg 3 must stay NEG. UNARY_UNUSED keeps place 1 filled so that the later values do not slide
// down.
enum unary_operation : uint8_t {
    UNARY_TEST,
    UNARY_UNUSED,
    UNARY_NOT,
    UNARY_NEG,
    UNARY_MUL,
    UNARY_IMUL,
    UNARY_DIV,
    UNARY_IDIV
};
// Ordered by the reg field as well: FFh with reg 4 is the near jump. FEh accepts only the first
// two.
enum increment_operation : uint8_t {
    GROUP_INC,
    GROUP_DEC,
    GROUP_CALL,
    GROUP_CALL_FAR,
    GROUP_JMP,
    GROUP_JMP_FAR,
    GROUP_PUSH,
    GROUP_UNUSED
};

// After MUL and IMUL, CF and OF say whether the result needed its upper half.
constexpr uint32_t MULTIPLY_UNDEFINED = flags::SF | flags::ZF | flags::AF | flags::PF;
// The low half still supplies sign, zero and parity, although the callers mark them undefined; CF
// and OF are set together or not at all.
uint32_t multiply_flags(uint32_t eflags, bool overflow, uint32_t low, unsigned size)
{
    return with_arithmetic(eflags, result_flags(low, size) | (overflow ? flags::CF | flags::OF : 0));
}

}  // namespace

outcome execution::alu_group(uint8_t opcode)
{
    // 80h and its copy 82h: byte, imm8; 81h: imm16/32; 83h: imm8 sign-extended.
    const unsigned size = opcode & 1 ? operand_size() : 1;
    // The ModR/M byte and its displacement stand before the immediate, so they must be consumed
    // first. The mask below cuts the sign-extended byte to the operand: with 83h, FFh becomes
    // FFFFh at 16 bits.
    decode_modrm();
    uint32_t immediate = opcode == 0x81 ? fetch_immediate(size) : sign_extend(fetch8(), 1) & mask_of(size);
    const alu_operation operation = alu_operation(reg_);
    uint32_t result = alu(operation, r_.eflags, undefined_, read_rm(size), immediate, size);
    // CMP is wanted for its flags alone; storing the result would overwrite the operand.
    if (operation != ALU_CMP) write_rm(size, result);
    return outcome::done;
}

outcome execution::shift_group(uint8_t opcode)
{
    // C0h/C1h: by imm8; D0h/D1h: by 1; D2h/D3h: by CL. The count is masked to 5 bits.
    const unsigned size = opcode & 1 ? operand_size() : 1;
    decode_modrm();
    // These comparisons rely on one_byte() sending only C0h, C1h and D0h-D3h here. The count byte
    // follows the ModR/M operand, so decode_modrm() has to run before the fetch.
    unsigned count = opcode <= 0xC1 ? fetch8() : opcode <= 0xD1 ? 1 : r_.general[ECX] & 0xFF;
    // A count of 33 shifts by 1, and 32 becomes 0.
    count &= 0x1F;
    uint32_t value = read_rm(size);
    uint32_t result = shift(shift_operation(reg_), r_.eflags, undefined_, value, count, size);
    write_rm(size, result);
    return outcome::done;
}

// The accumulator times value, with the product twice as wide: AX for bytes, otherwise split
// between EDX and EAX at the operand size. Bytes have a branch of their own because their upper
// half goes to AH, not to EDX.
outcome execution::multiply(unsigned size, bool is_signed, uint32_t value)
{
    undefined_ |= MULTIPLY_UNDEFINED;
    const uint32_t a = get_register(size, EAX);
    if (size == 1) {
        int32_t product = is_signed ? int32_t(int8_t(a)) * int8_t(value) : int32_t(a * value);
        // Signed bytes 16 * 8 give 128, which reads back from 8 bits as -128, so the upper half
        // was needed. -1 * 1 gives -1, which survives, so the flags stay clear even though AH is
        // FFh.
        bool overflow = is_signed ? product != int8_t(product) : (product >> 8) != 0;
        set_register(2, EAX, uint32_t(product));
        r_.eflags = multiply_flags(r_.eflags, overflow, uint32_t(product) & 0xFF, 1);
        return outcome::done;
    }
    uint64_t product;
    bool overflow;
    if (is_signed) {
        int64_t wide = int64_t(int32_t(sign_extend(a, size))) * int32_t(sign_extend(value, size));
        product = uint64_t(wide);
        overflow = wide != int64_t(int32_t(sign_extend(uint32_t(wide), size)));
    } else {
        product = uint64_t(a) * value;
        // At 16 bits 1000h * 10h is 10000h: EDX's low word receives 1 and the flags are set.
        overflow = (product >> (size * 8)) != 0;
    }
    set_register(size, EAX, uint32_t(product));
    set_register(size, EDX, uint32_t(product >> (size * 8)));
    r_.eflags = multiply_flags(r_.eflags, overflow, uint32_t(product) & mask_of(size), size);
    return outcome::done;
}

// Only the low half is kept, so the flags are the sole sign of a lost upper half: at 16 bits 4000h
// * 2 stores 8000h, which reads as -32768 instead of 32768, and sets CF and OF. The target is the
// register in the ModR/M reg field, so the caller must have decoded that byte.
outcome execution::multiply_into_register(unsigned size, uint32_t a, uint32_t b)
{
    undefined_ |= MULTIPLY_UNDEFINED;
    int64_t wide = int64_t(int32_t(sign_extend(a, size))) * int32_t(sign_extend(b, size));
    uint32_t low = uint32_t(wide) & mask_of(size);
    bool overflow = wide != int64_t(int32_t(sign_extend(low, size)));
    write_reg(size, low);
    r_.eflags = multiply_flags(r_.eflags, overflow, low, size);
    return outcome::done;
}

outcome execution::divide(unsigned size, bool is_signed, uint32_t divisor)
{
    // The dividend is twice the divisor's size: AX, DX:AX or EDX:EAX. A quotient that does not fit
    // is the divide error, as is a divisor of 0; then nothing changes.
    if ((divisor & mask_of(size)) == 0) return outcome::divide;
    const unsigned bits = size * 8;
    uint64_t dividend = size == 1 ? r_.general[EAX] & 0xFFFF
                                  : (uint64_t(get_register(size, EDX)) << bits) | get_register(size, EAX);
    uint32_t quotient, remainder;
    if (is_signed) {
        // Shifting left and back right copies the dividend's own sign bit upwards. AX = FFF9h
        // becomes -7, and dividing by 2 gives -3 with remainder -1, because C++ truncates towards
        // zero as IDIV does.
        int64_t signed_dividend =
            size == 4 ? int64_t(dividend) : int64_t(dividend << (64 - 2 * bits)) >> (64 - 2 * bits);
        int64_t signed_divisor = int32_t(sign_extend(divisor, size));
        // This quotient overflows int64_t, which is undefined in C++, so the test must come before
        // the division.
        if (signed_dividend == INT64_MIN && signed_divisor == -1) return outcome::divide;
        int64_t q = signed_dividend / signed_divisor, r = signed_dividend % signed_divisor;
        // A byte quotient of 128 comes back as -128 and is refused; -128 itself fits.
        if (q != int64_t(int32_t(sign_extend(uint32_t(q), size)))) return outcome::divide;
        quotient = uint32_t(q);
        remainder = uint32_t(r);
    } else {
        uint64_t q = dividend / divisor;
        // AX = 0200h divided by 2 gives 100h, one more than AL can hold.
        if (q > mask_of(size)) return outcome::divide;
        quotient = uint32_t(q);
        remainder = uint32_t(dividend % divisor);
    }
    // Marked only once the quotient is known to fit, so a divide error reports no undefined flags
    // from here.
    undefined_ |= flags::ARITHMETIC;
    if (size == 1) {
        set_register(2, EAX, (quotient & 0xFF) | ((remainder & 0xFF) << 8));
    } else {
        set_register(size, EAX, quotient);
        set_register(size, EDX, remainder);
    }
    return outcome::done;
}

outcome execution::unary_group(uint8_t opcode)
{
    const unsigned size = opcode & 1 ? operand_size() : 1;
    decode_modrm();
    switch (unary_operation(reg_)) {
    case UNARY_TEST: {
        uint32_t value = read_rm(size);
        // TEST alone has an immediate in this group; fetching one for the other operations would
        // swallow the next instruction's bytes.
        logical(r_.eflags, undefined_, value & fetch_immediate(size), size);
        return outcome::done;
    }
    case UNARY_UNUSED: return outcome::fault;
    case UNARY_NOT: write_rm(size, ~read_rm(size) & mask_of(size)); return outcome::done;
    case UNARY_NEG: {
        // NEG is 0 minus the operand, so the subtraction supplies its flags.
        uint32_t result = subtract(r_.eflags, 0, read_rm(size), 0, size);
        write_rm(size, result);
        return outcome::done;
    }
    case UNARY_MUL: return multiply(size, false, read_rm(size));
    case UNARY_IMUL: return multiply(size, true, read_rm(size));
    case UNARY_DIV: return divide(size, false, read_rm(size));
    case UNARY_IDIV: return divide(size, true, read_rm(size));
    }
    return outcome::fault;
}

outcome execution::increment_group(uint8_t opcode)
{
    const unsigned size = operand_size();
    decode_modrm();
    const increment_operation operation = increment_operation(reg_);
    if (opcode == 0xFE) {  // INC and DEC of a byte only
        if (operation == GROUP_INC)
            write_rm(1, increment(r_.eflags, read_rm(1), 1));
        else if (operation == GROUP_DEC)
            write_rm(1, decrement(r_.eflags, read_rm(1), 1));
        else
            return outcome::fault;
        return outcome::done;
    }
    switch (operation) {
    case GROUP_INC: write_rm(size, increment(r_.eflags, read_rm(size), size)); return outcome::done;
    case GROUP_DEC: write_rm(size, decrement(r_.eflags, read_rm(size), size)); return outcome::done;
    case GROUP_CALL: return call_near(read_rm(size));
    case GROUP_JMP: return jump_to(read_rm(size));
    case GROUP_CALL_FAR:
    case GROUP_JMP_FAR: {
        if (rm_is_register_) return outcome::fault;  // a far pointer is in memory only
        // The offset comes first and the selector after it, 2 or 4 bytes on according to the
        // operand size. Both are read before the transfer, since a far call pushes onto the stack
        // and could overwrite them.
        uint32_t offset = read(operand_linear(), size);
        uint16_t selector = uint16_t(read((operand_linear() + size) & LINEAR_MASK, 2));
        return operation == GROUP_CALL_FAR ? call_far(selector, offset) : jump_far(selector, offset);
    }
    // The operand is read before push() runs, so one held in or addressed through SP uses the
    // value from before the push.
    case GROUP_PUSH: push(size, read_rm(size)); return outcome::done;
    case GROUP_UNUSED: return outcome::fault;
    }
    return outcome::fault;
}

outcome execution::ascii_adjust(uint8_t opcode)
{
    const uint32_t f = r_.eflags;
    const uint8_t al = uint8_t(r_.general[EAX]), ah = uint8_t(r_.general[EAX] >> 8);
    const bool carry = f & flags::CF, auxiliary = f & flags::AF;
    switch (opcode) {
    case 0x27:    // DAA
    case 0x2F: {  // DAS
        const bool add = opcode == 0x27;
        uint8_t result = al;
        uint32_t set = 0;
        if ((al & 0x0F) > 9 || auxiliary) {
            // DAS can borrow in the low digit alone: AL = 05h with AF set becomes FFh, and CF must
            // record it although the test below does not fire.
            if (!add && (al < 6 || carry)) set |= flags::CF;
            result = uint8_t(add ? result + 6 : result - 6);
            set |= flags::AF;
        }
        // This tests the original AL, not the adjusted result. 79h + 35h leaves AEh; DAA adds 6
        // for B4h, then 60h for 14h with CF set, which is decimal 114.
        if (al > 0x99 || carry) {
            result = uint8_t(add ? result + 0x60 : result - 0x60);
            set |= flags::CF;
        }
        set_register(1, EAX, result);
        r_.eflags = with_arithmetic(f, set | result_flags(result, 1));
        undefined_ |= flags::OF;
        return outcome::done;
    }
    case 0x37:    // AAA
    case 0x3F: {  // AAS
        const bool add = opcode == 0x37;
        uint16_t ax = uint16_t(r_.general[EAX]);
        uint32_t set = 0;
        if ((al & 0x0F) > 9 || auxiliary) {
            ax = uint16_t(add ? ax + 0x106 : ax - 0x106);  // AH takes AL's carry or borrow too
            set = flags::CF | flags::AF;
        }
        // Clears AL's high digit. With AH = 0 and AL = 0Fh, AAA makes 0115h above and 0105h here,
        // the digits 1 and 5.
        set_register(2, EAX, ax & 0xFF0F);
        r_.eflags = (f & ~(flags::CF | flags::AF)) | set;
        undefined_ |= flags::OF | flags::SF | flags::ZF | flags::PF;
        return outcome::done;
    }
    case 0xD4: {  // AAM base
        // The base is an operand byte, so it can be 0, and that is a divide error. AL = 63 with
        // base 10 gives AH = 6 and AL = 3.
        uint8_t base = fetch8();
        if (base == 0) return outcome::divide;
        uint8_t result = al % base;
        set_register(2, EAX, uint32_t(al / base) << 8 | result);
        r_.eflags = with_arithmetic(f, result_flags(result, 1));
        undefined_ |= flags::OF | flags::AF | flags::CF;
        return outcome::done;
    }
    case 0xD5: {  // AAD base
        uint8_t base = fetch8();
        // The reverse of AAM: AH = 6 and AL = 3 with base 10 give 63. The sum is cut to a byte,
        // and the 16-bit store below clears AH.
        uint8_t result = uint8_t(al + ah * base);
        set_register(2, EAX, result);
        r_.eflags = with_arithmetic(f, result_flags(result, 1));
        undefined_ |= flags::OF | flags::AF | flags::CF;
        return outcome::done;
    }
    }
    return outcome::fault;
}

}  // namespace sim::x86
