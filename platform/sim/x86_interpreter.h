// Our own interpreter of the real-mode 386 code that the DOS builds emit: plain C++, one
// instruction (or one iteration of a repeated string instruction) a call, on the machine's
// megabyte of memory and its I/O ports. It knows nothing of the simulated PC beyond them: the
// processor core built on it (the clock, the traps of the BIOS and DOS, the hardware interrupts,
// the debugger's stops, TF's trap after an instruction) decides what happens between two steps.
//
// Real mode as the 386 has it: linear = segment * 16 + offset, wrapping at the megabyte (A20
// off); IP and SP wrap within their 64 KiB; an operand of 2 or 4 bytes takes its bytes from
// consecutive linear addresses (a word at offset FFFFh its second byte from the segment's base
// plus 10000h, as the library's processor has it, where the 386 itself would raise #GP); a code
// offset past FFFFh (a 66h transfer's) is #GP, not run. LOCK is ignored.
#pragma once

#include <stdint.h>

namespace sim::x86 {

// The general registers in the order the processor numbers them in its instructions' encoding.
enum general_register : uint8_t { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };
// The segment registers, likewise.
enum segment_register : uint8_t { ES, CS, SS, DS, FS, GS };

struct registers {
    uint32_t general[8];  // by general_register
    uint16_t segment[6];  // by segment_register
    uint32_t eip;         // real mode: the upper half stays 0
    uint32_t eflags;
};

// The ports, as the processor's IN and OUT (and INS, OUTS) reach them: `size` 1, 2 or 4 bytes.
struct io_ports {
    virtual uint32_t in(uint16_t port, unsigned size) = 0;
    virtual void out(uint16_t port, unsigned size, uint32_t value) = 0;

protected:
    ~io_ports() = default;
};

// Who is told of memory accesses: each write that touches [writes_first, writes_end) (text
// memory, as the trace records it), and with `every_access` each read and write an instruction
// makes (the debugger's access watches, the lockstep test against the library). Called before
// the access, with the linear address of its first byte; a write's `value` has its first byte
// lowest.
struct memory_observer {
    virtual void before_write(uint32_t linear, unsigned size, uint32_t value) = 0;
    virtual void before_read(uint32_t linear, unsigned size) = 0;

protected:
    ~memory_observer() = default;
};

// What one step did.
enum class step_result : uint8_t {
    executed,             // one instruction run; EIP after it
    repeat_pending,       // one iteration of a repeated string instruction run, more to come: EIP
                          // still at the instruction's first prefix, where an interrupt returns to
    interrupt_instruction,  // INT n, INT3 or INTO (with OF) run up to its vectoring: EIP after it,
                          // nothing pushed; the caller enters `interrupt_number` (enter_interrupt)
    divide_error,         // DIV or IDIV would overflow or divide by 0: nothing changed, EIP at the
                          // faulting instruction's first prefix; the caller enters interrupt 0
    halted,               // HLT: EIP after it
    not_run,              // an instruction this interpreter does not run: nothing changed; `fault`
                          // names its bytes and address
};

// The instruction not run, for a fault message: its first bytes as fetched and where they stand.
struct unrun_instruction {
    uint16_t cs, ip;
    uint8_t bytes[8];
    uint8_t length;  // of `bytes` that were fetched, at most 8
};

class interpreter {
public:
    interpreter(uint8_t* memory, io_ports& ports);  // memory: 1 MiB, linear addresses wrap at its end

    registers state{};
    memory_observer* observer = nullptr;
    uint32_t writes_first = 0, writes_end = 0;
    bool every_access = false;

    step_result step();

    // As the processor enters interrupt `number` in real mode: FLAGS, CS and IP pushed (16 bits
    // each, SP wrapping within SS), IF and TF cleared, CS:IP loaded from the vector table.
    void enter_interrupt(uint8_t number);

    // After the last step: the interrupt for interrupt_instruction; the flags that its instruction
    // leaves undefined (as the processor's manual lists them: a comparison masks them); whether an
    // interrupt is held back for one instruction (after an STI that set IF, a MOV to SS, a POP SS);
    // the instruction not run for not_run.
    uint8_t interrupt_number = 0;
    uint32_t undefined_flags = 0;
    bool interrupt_shadow = false;
    unrun_instruction fault{};

private:
    friend class execution;  // one step's work (x86_execution.h)
    uint8_t* memory_;
    io_ports& ports_;
};

}  // namespace sim::x86
