// The ALU of the interpreter: each operation on an operand of 1, 2 or 4 bytes, with the flags it
// sets as the processor's manual defines them, computed at once (lazy flags not tried: the step's
// own fetch and dispatch cost more than the flags, bench/interpreter_benchmark.cpp). Each function
// takes EFLAGS and returns the result; `undefined` gathers the flags the operation leaves
// undefined, which a comparison with another processor masks.
#pragma once

#include <stdint.h>

#include "x86_flags.h"

namespace sim::x86 {

inline uint32_t mask_of(unsigned size) { return size == 4 ? 0xFFFFFFFFu : (1u << (size * 8)) - 1; }
inline uint32_t sign_of(unsigned size) { return 1u << (size * 8 - 1); }
inline uint32_t sign_extend(uint32_t value, unsigned size)
{
    return size == 1   ? uint32_t(int32_t(int8_t(value)))
           : size == 2 ? uint32_t(int32_t(int16_t(value)))
                       : value;
}

inline bool even_parity(uint32_t value) { return !(__builtin_popcount(value & 0xFF) & 1); }

// SF, ZF and PF of a result already cut to its size.
inline uint32_t result_flags(uint32_t result, unsigned size)
{
    return (result == 0 ? flags::ZF : 0) | (result & sign_of(size) ? flags::SF : 0) |
           (even_parity(result) ? flags::PF : 0);
}

inline uint32_t with_arithmetic(uint32_t eflags, uint32_t set) { return (eflags & ~flags::ARITHMETIC) | set; }

inline uint32_t add(uint32_t& eflags, uint32_t a, uint32_t b, uint32_t carry, unsigned size)
{
    uint32_t mask = mask_of(size);
    uint64_t wide = uint64_t(a) + b + carry;
    uint32_t result = uint32_t(wide) & mask;
    eflags = with_arithmetic(eflags, result_flags(result, size) | (wide > mask ? flags::CF : 0) |
                                         ((a ^ b ^ result) & flags::AF) |
                                         ((a ^ result) & (b ^ result) & sign_of(size) ? flags::OF : 0));
    return result;
}

inline uint32_t subtract(uint32_t& eflags, uint32_t a, uint32_t b, uint32_t borrow, unsigned size)
{
    uint32_t result = (a - b - borrow) & mask_of(size);
    eflags = with_arithmetic(eflags, result_flags(result, size) | (uint64_t(b) + borrow > a ? flags::CF : 0) |
                                         ((a ^ b ^ result) & flags::AF) |
                                         ((a ^ b) & (a ^ result) & sign_of(size) ? flags::OF : 0));
    return result;
}

// AND, OR, XOR, TEST: CF and OF cleared, AF undefined (left clear, as the library's does).
inline uint32_t logical(uint32_t& eflags, uint32_t& undefined, uint32_t result, unsigned size)
{
    eflags = with_arithmetic(eflags, result_flags(result, size));
    undefined |= flags::AF;
    return result;
}

// The eight operations of opcodes 00h-3Fh and of 80h-83h's reg field, in the encoding's order.
enum alu_operation : uint8_t { ALU_ADD, ALU_OR, ALU_ADC, ALU_SBB, ALU_AND, ALU_SUB, ALU_XOR, ALU_CMP };

inline uint32_t alu(alu_operation operation, uint32_t& eflags, uint32_t& undefined, uint32_t a, uint32_t b,
                    unsigned size)
{
    switch (operation) {
    case ALU_ADD: return add(eflags, a, b, 0, size);
    case ALU_OR: return logical(eflags, undefined, a | b, size);
    case ALU_ADC: return add(eflags, a, b, eflags & flags::CF, size);
    case ALU_SBB: return subtract(eflags, a, b, eflags & flags::CF, size);
    case ALU_AND: return logical(eflags, undefined, a & b, size);
    case ALU_SUB:
    case ALU_CMP: return subtract(eflags, a, b, 0, size);
    case ALU_XOR: return logical(eflags, undefined, a ^ b, size);
    }
    return a;
}

// INC and DEC keep CF.
inline uint32_t increment(uint32_t& eflags, uint32_t a, unsigned size)
{
    uint32_t carry = eflags & flags::CF;
    uint32_t result = add(eflags, a, 1, 0, size);
    eflags = (eflags & ~flags::CF) | carry;
    return result;
}

inline uint32_t decrement(uint32_t& eflags, uint32_t a, unsigned size)
{
    uint32_t carry = eflags & flags::CF;
    uint32_t result = subtract(eflags, a, 1, 0, size);
    eflags = (eflags & ~flags::CF) | carry;
    return result;
}

// The shifts and rotates of C0h, C1h and D0h-D3h, by the reg field (SAL, /6, is SHL).
enum shift_operation : uint8_t {
    SHIFT_ROL,
    SHIFT_ROR,
    SHIFT_RCL,
    SHIFT_RCR,
    SHIFT_SHL,
    SHIFT_SHR,
    SHIFT_SAL,
    SHIFT_SAR
};

// `count` already masked to 5 bits. A count of 0 changes no flag. OF is defined after a count of
// 1 only; the rotates leave SF, ZF, AF and PF alone; CF after SHL or SHR by the operand's width or
// more is undefined.
uint32_t shift(shift_operation operation, uint32_t& eflags, uint32_t& undefined, uint32_t value,
               unsigned count, unsigned size);

// SHLD and SHRD: `count` masked to 5 bits; beyond a 16-bit operand's width the result and the
// flags are undefined (the bits come round again, destination:source:destination, as the library
// has them).
uint32_t double_shift(bool left, uint32_t& eflags, uint32_t& undefined, uint32_t destination, uint32_t source,
                      unsigned count, unsigned size);

}  // namespace sim::x86
