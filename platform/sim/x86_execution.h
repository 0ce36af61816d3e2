// One instruction's execution inside the interpreter (x86_interpreter.h), which the interpreter's
// files share and nothing outside them sees: the prefixes read, the ModR/M operand decoded, the
// registers, memory and stack as the instruction reaches them. Made afresh for each step, on the
// stack: nothing is allocated.
//
//   x86_interpreter.cpp  the step: prefixes, the one-byte opcodes, the result
//   x86_addressing.cpp   ModR/M, 16- and 32-bit effective addresses (SIB), segment overrides
//   x86_arithmetic.cpp   the shifts and rotates (x86_arithmetic.h: the rest of the ALU, inline)
//   x86_groups.cpp       the opcodes whose ModR/M reg field names the operation (80h-83h, C0h,
//                        D0h-D3h, F6h/F7h, FEh/FFh), multiply, divide and BCD adjustment
//   x86_two_byte.cpp     the 0Fh opcodes
//   x86_control.cpp      jumps, calls, returns, the stack's PUSHA/POPA, ENTER/LEAVE, IRET
//   x86_strings.cpp      MOVS, CMPS, STOS, LODS, SCAS, INS, OUTS, once or an iteration of REP
#pragma once

#include <stdint.h>
#include <string.h>

#include "x86_arithmetic.h"
#include "x86_flags.h"
#include "x86_interpreter.h"

namespace sim::x86 {

constexpr uint32_t MEMORY_SIZE = 1u << 20;
constexpr uint32_t LINEAR_MASK = MEMORY_SIZE - 1;  // A20 off: the megabyte wraps
constexpr uint32_t OFFSET_MASK_16 = 0xFFFF;
constexpr unsigned LONGEST_INSTRUCTION = 15;  // bytes, prefixes included: longer is #GP

// The prefixes: segment overrides by their opcode, and the others.
constexpr uint8_t PREFIX_ES = 0x26, PREFIX_CS = 0x2E, PREFIX_SS = 0x36, PREFIX_DS = 0x3E, PREFIX_FS = 0x64,
                  PREFIX_GS = 0x65;
constexpr uint8_t PREFIX_OPERAND_SIZE = 0x66, PREFIX_ADDRESS_SIZE = 0x67, PREFIX_LOCK = 0xF0, PREFIX_REPNE = 0xF2,
                  PREFIX_REP = 0xF3;

// What an instruction did, inside the interpreter: `fault` (not run) and `divide` leave the
// registers as they were before it.
enum class outcome : uint8_t { done, repeat, interrupt, divide, halt, fault };

class execution {
public:
    explicit execution(interpreter& cpu)
        : cpu_(cpu), r_(cpu.state), memory_(cpu.memory_), ports_(cpu.ports_),
          start_ip_(uint16_t(cpu.state.eip)), code_base_(uint32_t(cpu.state.segment[CS]) << 4)
    {
    }

    step_result run();
    void enter_interrupt(uint8_t number);

private:
    // --- Fetching from CS:IP (x86_interpreter.cpp) ---
    // CS's base as the instruction began (a far transfer changes CS after its last fetch).
    uint8_t fetch8()
    {
        uint8_t byte = memory_[(code_base_ + ip_) & LINEAR_MASK];
        ip_ = uint16_t(ip_ + 1);
        return byte;
    }
    uint16_t fetch16()
    {
        uint16_t low = fetch8();
        return uint16_t(low | (fetch8() << 8));
    }
    uint32_t fetch32()
    {
        uint32_t low = fetch16();
        return low | (uint32_t(fetch16()) << 16);
    }
    uint32_t fetch_immediate(unsigned size)
    {
        return size == 1 ? fetch8() : size == 2 ? fetch16() : fetch32();
    }
    unsigned operand_size() const { return operand32_ ? 4 : 2; }
    unsigned address_size() const { return address32_ ? 4 : 2; }

    // --- Registers ---
    uint32_t get_register(unsigned size, unsigned index) const
    {
        if (size == 4) return r_.general[index];
        if (size == 2) return r_.general[index] & 0xFFFF;
        return index < 4 ? r_.general[index] & 0xFF : (r_.general[index - 4] >> 8) & 0xFF;
    }
    void set_register(unsigned size, unsigned index, uint32_t value)
    {
        uint32_t& reg = r_.general[size == 1 ? index & 3 : index];
        if (size == 4)
            reg = value;
        else if (size == 2)
            reg = (reg & 0xFFFF0000u) | (value & 0xFFFF);
        else if (index < 4)
            reg = (reg & 0xFFFFFF00u) | (value & 0xFF);
        else
            reg = (reg & 0xFFFF00FFu) | ((value & 0xFF) << 8);
    }
    // The counter and index registers as the address size has them: CX or ECX, SI or ESI...
    uint32_t get_address_register(unsigned index) const
    {
        return address32_ ? r_.general[index] : r_.general[index] & 0xFFFF;
    }
    void set_address_register(unsigned index, uint32_t value) { set_register(address_size(), index, value); }

    // --- Memory ---
    uint32_t linear(unsigned segment, uint32_t offset) const
    {
        return ((uint32_t(r_.segment[segment]) << 4) + offset) & LINEAR_MASK;
    }
    // A multi-byte access takes its bytes from consecutive linear addresses (within the
    // megabyte's wrap), as the library's processor does even where the offset passes FFFFh.
    uint32_t read(uint32_t at, unsigned size)
    {
        if (cpu_.observer && cpu_.every_access) cpu_.observer->before_read(at, size);
        if (at + size <= MEMORY_SIZE) {
            if (size == 1) return memory_[at];
            if (size == 2) {
                uint16_t value;
                memcpy(&value, memory_ + at, 2);
                return value;
            }
            uint32_t value;
            memcpy(&value, memory_ + at, 4);
            return value;
        }
        uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i) value |= uint32_t(memory_[(at + i) & LINEAR_MASK]) << (8 * i);
        return value;
    }
    void write(uint32_t at, unsigned size, uint32_t value)
    {
        if (cpu_.observer && (cpu_.every_access || (at < cpu_.writes_end && at + size > cpu_.writes_first)))
            cpu_.observer->before_write(at, size, value);
        if (at + size <= MEMORY_SIZE) {
            memcpy(memory_ + at, &value, size);  // the host is little-endian, as the 386 is
            return;
        }
        for (unsigned i = 0; i < size; ++i) memory_[(at + i) & LINEAR_MASK] = uint8_t(value >> (8 * i));
    }
    // The segment of a memory operand: an override prefix's, or the default one.
    unsigned data_segment(unsigned default_segment) const
    {
        return segment_override_ >= 0 ? unsigned(segment_override_) : default_segment;
    }

    // --- ModR/M (x86_addressing.cpp) ---
    void decode_modrm();
    uint32_t operand_linear() const { return linear(operand_segment_, operand_offset_); }
    uint32_t read_rm(unsigned size)
    {
        return rm_is_register_ ? get_register(size, rm_) : read(operand_linear(), size);
    }
    void write_rm(unsigned size, uint32_t value)
    {
        if (rm_is_register_)
            set_register(size, rm_, value);
        else
            write(operand_linear(), size, value);
    }
    uint32_t read_reg(unsigned size) const { return get_register(size, reg_); }
    void write_reg(unsigned size, uint32_t value) { set_register(size, reg_, value); }

    // --- The stack: SS:SP, 16 bits in real mode ---
    uint16_t sp() const { return uint16_t(r_.general[ESP]); }
    void set_sp(uint32_t value) { set_register(2, ESP, value); }
    void push(unsigned size, uint32_t value)
    {
        uint16_t top = uint16_t(sp() - size);
        write(linear(SS, top), size, value);
        set_sp(top);
    }
    uint32_t pop(unsigned size)
    {
        uint32_t value = read(linear(SS, sp()), size);
        set_sp(sp() + size);
        return value;
    }
    // The value `depth` bytes above the top, without popping it.
    uint32_t peek(unsigned size, unsigned depth) { return read(linear(SS, uint16_t(sp() + depth)), size); }

    // --- The opcodes ---
    outcome one_byte(uint8_t opcode);
    outcome alu_form(uint8_t opcode);  // 00h-3Dh's six forms of each operation
    outcome two_byte();                // x86_two_byte.cpp
    outcome bit_test(unsigned operation, bool immediate);
    outcome bit_scan(bool reverse);
    outcome double_shift_form(uint8_t opcode);
    outcome alu_group(uint8_t opcode);        // 80h-83h; x86_groups.cpp from here
    outcome shift_group(uint8_t opcode);      // C0h, C1h, D0h-D3h
    outcome unary_group(uint8_t opcode);      // F6h, F7h
    outcome increment_group(uint8_t opcode);  // FEh, FFh
    outcome multiply(unsigned size, bool is_signed, uint32_t value);
    outcome divide(unsigned size, bool is_signed, uint32_t divisor);
    outcome multiply_into_register(unsigned size, uint32_t a,
                                   uint32_t b);    // IMUL's two- and three-operand forms
    outcome ascii_adjust(uint8_t opcode);          // DAA, DAS, AAA, AAS, AAM, AAD
    outcome relative_jump(uint32_t displacement);  // x86_control.cpp from here
    outcome jump_to(uint32_t offset);
    outcome jump_far(uint16_t segment, uint32_t offset);
    outcome call_near(uint32_t offset);
    outcome call_far(uint16_t segment, uint32_t offset);
    outcome return_near(uint16_t release);
    outcome return_far(uint16_t release);
    outcome interrupt_return();
    outcome push_all();
    outcome pop_all();
    outcome enter();
    outcome leave();
    outcome loop(uint8_t opcode);
    outcome string_instruction(uint8_t opcode);  // x86_strings.cpp
    outcome load_far_pointer(unsigned segment);
    outcome load_segment(unsigned segment, uint16_t selector);
    bool condition(unsigned code) const;

    interpreter& cpu_;
    registers& r_;
    uint8_t* memory_;
    io_ports& ports_;
    const uint16_t start_ip_;
    const uint32_t code_base_;
    uint16_t ip_ = start_ip_;

    // The prefixes.
    bool operand32_ = false, address32_ = false;
    int8_t segment_override_ = -1;
    uint8_t repeat_ = 0;  // 0, or F2h (REPNE) or F3h (REP, REPE)

    // The ModR/M operand.
    uint8_t mod_ = 0, reg_ = 0, rm_ = 0;
    bool rm_is_register_ = false;
    uint8_t operand_segment_ = DS;
    uint32_t operand_offset_ = 0;

    uint32_t& undefined_ = cpu_.undefined_flags;
};

}  // namespace sim::x86
