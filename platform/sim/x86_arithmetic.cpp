// The shifts and rotates, whose flags depend on the count as well as the result.
#include "x86_arithmetic.h"

namespace sim::x86 {

namespace {

// For the rotates: with_arithmetic would clear the whole arithmetic group, while this replaces CF
// and OF and keeps the rest.
uint32_t with_carry_and_overflow(uint32_t eflags, bool carry, bool overflow)
{
    return (eflags & ~(flags::CF | flags::OF)) | (carry ? flags::CF : 0) | (overflow ? flags::OF : 0);
}

}  // namespace

uint32_t shift(shift_operation operation, uint32_t& eflags, uint32_t& undefined, uint32_t value,
               unsigned count, unsigned size)
{
    // Leaving here also keeps count - 1 below from wrapping.
    if (count == 0) return value;
    const unsigned bits = size * 8;
    const uint32_t mask = mask_of(size), sign = sign_of(size);
    value &= mask;
    if (count != 1) undefined |= flags::OF;
    uint32_t result = value;
    switch (operation) {
    case SHIFT_ROL: {
        // A byte turned by 8 gives n = 0: the value stays, but CF and OF are still set from it.
        // Testing n also avoids shifting a doubleword by 32.
        unsigned n = count & (bits - 1);
        if (n) result = ((value << n) | (value >> (bits - n))) & mask;
        bool carry = result & 1;
        eflags = with_carry_and_overflow(eflags, carry, bool(result & sign) != carry);
        return result;
    }
    case SHIFT_ROR: {
        unsigned n = count & (bits - 1);
        if (n) result = ((value >> n) | (value << (bits - n))) & mask;
        // The last bit rotated out lands on top: 01h by 1 gives 80h, with CF and OF set.
        bool top = result & sign, next = result & (sign >> 1);
        eflags = with_carry_and_overflow(eflags, top, top != next);
        return result;
    }
    case SHIFT_RCL:
    case SHIFT_RCR: {
        // A rotate through CF: bits + 1 places, so the count is taken modulo that.
        unsigned n = count % (bits + 1);
        // A whole turn, such as a byte by 9, restores both value and CF, so eflags stays
        // untouched.
        if (n == 0) return value;
        const uint64_t ring_mask = (uint64_t(1) << (bits + 1)) - 1;
        // CF sits just above the value's top bit: RCL of byte 80h by 1 with CF clear turns 080h
        // into 100h, so the result is 00h with CF set.
        uint64_t ring = (uint64_t(eflags & flags::CF) << bits) | value;
        bool old_top = value & sign, old_carry = eflags & flags::CF;
        if (operation == SHIFT_RCL)
            ring = ((ring << n) | (ring >> (bits + 1 - n))) & ring_mask;
        else
            ring = ((ring >> n) | (ring << (bits + 1 - n))) & ring_mask;
        result = uint32_t(ring) & mask;
        bool carry = (ring >> bits) & 1;
        // After RCR by 1 the old CF is the top bit and the old top bit lies below it, so this
        // compares the same two bits as ROR.
        bool overflow = operation == SHIFT_RCL ? bool(result & sign) != carry : old_top != old_carry;
        eflags = with_carry_and_overflow(eflags, carry, overflow);
        return result;
    }
    case SHIFT_SHL:
    case SHIFT_SAL: {
        result = uint32_t(uint64_t(value) << count) & mask;
        // The last bit out is bit 0 for a byte by 8; beyond the width the first test stops bits -
        // count from wrapping, and CF is clear.
        bool carry = count <= bits && ((value >> (bits - count)) & 1);
        if (count >= bits) undefined |= flags::CF;
        undefined |= flags::AF;
        eflags = with_arithmetic(eflags, result_flags(result, size) | (carry ? flags::CF : 0) |
                                             (bool(result & sign) != carry ? flags::OF : 0));
        return result;
    }
    case SHIFT_SHR: {
        result = value >> count;
        bool carry = (value >> (count - 1)) & 1;
        if (count >= bits) undefined |= flags::CF;
        undefined |= flags::AF;
        eflags = with_arithmetic(eflags, result_flags(result, size) | (carry ? flags::CF : 0) |
                                             (value & sign ? flags::OF : 0));
        return result;
    }
    case SHIFT_SAR: {
        // Widening first lets counts past the width keep drawing in the sign: byte 80h by 9 gives
        // FFh with CF set.
        int32_t wide = int32_t(sign_extend(value, size));
        result = uint32_t(wide >> count) & mask;
        bool carry = (wide >> (count - 1)) & 1;
        undefined |= flags::AF;
        eflags = with_arithmetic(eflags, result_flags(result, size) | (carry ? flags::CF : 0));
        return result;
    }
    }
    return result;
}

uint32_t double_shift(bool left, uint32_t& eflags, uint32_t& undefined, uint32_t destination, uint32_t source,
                      unsigned count, unsigned size)
{
    if (count == 0) return destination;
    const unsigned bits = size * 8;
    const uint32_t mask = mask_of(size), sign = sign_of(size);
    // The halves are joined by OR below, so stray high bits would spill into the neighbouring one.
    destination &= mask;
    source &= mask;
    uint32_t result;
    bool carry;
    if (size == 2) {
        // destination:source:destination, 48 bits, of which the count reaches at most 31 in.
        if (left) {
            // 1234h with source ABCDh by 4: the ring 1234ABCD1234h moved right by 28 leaves 234Ah,
            // and CF is bit 44, here 1.
            uint64_t ring = (uint64_t(destination) << 32) | (uint64_t(source) << 16) | destination;
            result = uint32_t(ring >> (32 - count)) & mask;
            carry = (ring >> (48 - count)) & 1;
        } else {
            // The window now rises from the low copy: the same operands by 4 give D123h.
            uint64_t ring = (uint64_t(destination) << 32) | (uint64_t(source) << 16) | destination;
            result = uint32_t(ring >> count) & mask;
            carry = (ring >> (count - 1)) & 1;
        }
        if (count > bits) undefined |= flags::ARITHMETIC;
    } else {
        // The destination takes the half whose bits leave first, and the source feeds in behind
        // it.
        uint64_t pair =
            left ? (uint64_t(destination) << 32) | source : (uint64_t(source) << 32) | destination;
        if (left) {
            result = uint32_t((pair << count) >> 32);
            carry = (destination >> (32 - count)) & 1;
        } else {
            result = uint32_t(pair >> count);
            carry = (destination >> (count - 1)) & 1;
        }
    }
    if (count != 1) undefined |= flags::OF;
    undefined |= flags::AF;
    // OF reports a changed sign: 80000001h shifted left by 1 loses its top bit, so CF is set, and
    // OF too if the new top bit is 0.
    eflags = with_arithmetic(eflags, result_flags(result, size) | (carry ? flags::CF : 0) |
                                         ((result ^ destination) & sign ? flags::OF : 0));
    return result;
}

}  // namespace sim::x86
