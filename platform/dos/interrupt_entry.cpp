// What every handler of the program's own goes through, and the operations that belong to being
// inside one: chaining to the previous handler, the address the interrupt came in on, the state of
// the interrupt flag.
#include <stdint.h>

#include "platform.h"

// The program's stack at the entry code's call of the body, in the program's segment: DS and ES,
// the PUSHAD, then the IRET frame. Written on every entry and not put back: it is the interrupt
// being handled only until the body lets another one in, and the divide error handler, the one
// body that asks, asks before it does anything else.
extern "C" volatile uint16_t interrupt_frame;

namespace {

constexpr uint16_t FRAME_SAVED_REGISTERS = 2 * 2 + 32;  // ES and DS, then PUSHAD
constexpr uint16_t IRET_FRAME_IP = FRAME_SAVED_REGISTERS;
constexpr uint16_t IRET_FRAME_CS = FRAME_SAVED_REGISTERS + 2;
constexpr uint16_t INTERRUPT_FLAG = 0x0200;

}  // namespace

// Entered from a stub (interrupt_entry.h) with PUSHAD done, the stub's data at the return address
// of its call: the body's address, then the handler's stack top.
//
// Code of the program's own runs with SS = DS, which the compiler assumes; any stack in the
// program's segment (program_segment, stored by the start-up code) is one of its own (the main
// stack or a handler's, nested), so the entry stays on it. Only a stack elsewhere is left for the
// handler's own, with a copy of the interrupted code's address where interrupt_frame expects it.
// The high word of ESP is zero on every stack of ours, which the compiler's 32-bit stack
// addressing needs. FS and GS stay as they are: the program never changes them (its far accesses
// go through ES and put it back at once).
asm(".pushsection .bss\n"
    "    .balign 2\n"
    ".globl program_segment\n"
    "program_segment:\n"
    "    .skip 2\n"
    "interrupt_frame:\n"
    "    .skip 2\n"
    ".popsection\n"
    ".pushsection .text\n"
    "interrupt_entry_common:\n"
    "    popw %si\n"
    "    pushw %ds\n"
    "    pushw %es\n"
    "    movw %ss, %ax\n"
    "    cmpw %cs:program_segment, %ax\n"
    "    jne 2f\n"
    "    movw %ax, %ds\n"
    "    movw %ax, %es\n"
    "    movw %sp, interrupt_frame\n"
    "    cld\n"
    "    calll *(%si)\n"
    "1:  popw %es\n"
    "    popw %ds\n"
    "    popal\n"
    "    iretw\n"
    // Someone else's stack: the interrupted code's IP and CS, then its SS:ESP, go with the switch.
    "2:  movw %sp, %bp\n"
    "    movw 36(%bp), %di\n"
    "    movw 38(%bp), %bx\n"
    "    movw %ss, %dx\n"
    "    movl %esp, %ecx\n"
    "    movw %cs, %ax\n"
    "    movw %ax, %ds\n"
    "    movw %ax, %es\n"
    "    movw %ax, %ss\n"
    "    movzwl 4(%si), %esp\n"
    "    pushw %dx\n"
    "    pushl %ecx\n"
    "    pushw %bx\n"
    "    pushw %di\n"
    "    subw $36, %sp\n"  // the saved registers' room, so the copy sits where the frame's IP and CS do
    "    movw %sp, interrupt_frame\n"
    "    cld\n"
    "    calll *(%si)\n"
    "    addw $40, %sp\n"
    "    popl %ecx\n"
    "    popw %dx\n"
    "    movw %dx, %ss\n"
    "    movl %ecx, %esp\n"
    "    jmp 1b\n"
    // Critical error interrupt 24h: "fail the call", so the DOS call returns an error.
    "critical_error_handler:\n"
    "    movb $3, %al\n"
    "return_at_once_handler:\n"
    "    iretw\n"
    ".popsection\n");

// CS and the offset pushed as the two halves of one double word: 6 bytes where building it in a
// register takes 13. The offset comes from a register or the instruction itself, never from a
// stack-relative operand that the first push would move.
handler_address address_of(interrupt_entry handler)
{
    handler_address address;
    asm("pushw %%cs\n\t"
        "pushw %w1\n\t"
        "popl %0"
        : "=r"(address)
        : "ri"(handler));
    return address;
}

// PUSHF and a far call through the double word where the caller keeps the address: the previous
// handler's IRET pops both, and it keeps every register, as any interrupt handler does. The
// double word is named by its absolute address (in the instruction, or in a register), never by
// a stack-relative operand that the PUSHF would move away from under it.
void call_previous_handler(const handler_address& handler)
{
    asm volatile("pushfw\n\t"
                 "lcallw *%a0"
                 :
                 : "ri"(&handler)
                 : "memory", "cc");
}

handler_address interrupted_code_address()
{
    const volatile uint16_t* frame = reinterpret_cast<const volatile uint16_t*>(uintptr_t(interrupt_frame));
    return make_handler_address(frame[IRET_FRAME_CS / 2], frame[IRET_FRAME_IP / 2]);
}

bool interrupts_enabled()
{
    uint16_t flags;
    asm volatile("pushfw\n\t"
                 "popw %0"
                 : "=r"(flags));
    return flags & INTERRUPT_FLAG;
}
