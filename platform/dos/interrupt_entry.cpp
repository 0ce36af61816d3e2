// What every handler of the program's own goes through, and the operations that belong to being
// inside one: chaining to the previous handler, the address the interrupt came in on, the state of
// the interrupt flag.
#include <stdint.h>

#include "platform.h"

// The interrupted code's stack (segment high, offset low) as the entry code left it: the saved
// registers, then the IRET frame. Put back on the way out, so a nested interrupt leaves the outer
// handler's value as it found it. Defined beside the entry code that keeps it.
extern "C" volatile uint32_t interrupt_frame;

namespace {

constexpr uint16_t FRAME_SAVED_REGISTERS = 32 + 3 * 2;  // PUSHAD, then DS, ES and FS
constexpr uint16_t IRET_FRAME_IP = FRAME_SAVED_REGISTERS;
constexpr uint16_t IRET_FRAME_CS = FRAME_SAVED_REGISTERS + 2;
constexpr uint16_t INTERRUPT_FLAG = 0x0200;

}  // namespace

// Entered from a stub with PUSHAD done, the handler's stack top in BX and its body in SI.
//
// Code of the program's own runs with SS = DS, which the compiler assumes; any stack in the
// program's segment is one of its own (the main stack or a handler's, nested), so the entry stays
// on it. Only a stack elsewhere is left for the handler's own. FS is saved because the far memory
// accesses use it; GS the program never touches. The high word of ESP is zero on every stack of
// ours, which the compiler's 32-bit stack addressing needs.
asm(".pushsection .bss\n"
    "    .balign 4\n"
    "interrupt_frame:\n"
    "    .skip 4\n"
    ".popsection\n"
    ".pushsection .text\n"
    ".globl interrupt_entry_common\n"
    "interrupt_entry_common:\n"
    "    pushw %ds\n"
    "    pushw %es\n"
    "    pushw %fs\n"
    "    movw %cs, %ax\n"
    "    movw %ax, %ds\n"
    "    movw %ax, %es\n"
    "    movw %ss, %dx\n"
    "    movl %esp, %ecx\n"
    "    cmpw %ax, %dx\n"
    "    je 1f\n"
    "    movw %ax, %ss\n"
    "    movzwl %bx, %esp\n"
    "1:  pushw %dx\n"
    "    pushl %ecx\n"
    "    pushl interrupt_frame\n"
    "    movw %cx, interrupt_frame\n"
    "    movw %dx, interrupt_frame+2\n"
    "    movzwl %si, %esi\n"
    "    cld\n"
    "    calll *%esi\n"
    "    popl interrupt_frame\n"
    "    popl %ecx\n"
    "    popw %dx\n"
    "    movw %dx, %ss\n"
    "    movl %ecx, %esp\n"
    "    popw %fs\n"
    "    popw %es\n"
    "    popw %ds\n"
    "    popal\n"
    "    iretw\n"
    // Critical error interrupt 24h: "fail the call", so the DOS call returns an error.
    "critical_error_fail:\n"
    "    movb $3, %al\n"
    "    iretw\n"
    ".popsection\n");

extern "C" void critical_error_fail();

handler_address address_of(interrupt_entry handler)
{
    uint16_t code_segment;
    asm("movw %%cs, %0" : "=r"(code_segment));
    // The offset is below 64 KiB already: no truncation needed.
    return uint32_t(code_segment) << 16 | uint32_t(uintptr_t(handler));
}

handler_address fail_critical_error_handler() { return address_of(critical_error_fail); }

// PUSHF and a far call: the previous handler's IRET pops both, and it keeps every register, as any
// interrupt handler does. The far call is made as the flags, the return address and the target
// pushed and a far return taken to the target: the target then comes from a register, not from
// memory that the pushes could move away from under a stack-relative operand.
void call_previous_handler(handler_address handler)
{
    asm volatile("pushfw\n\t"
                 "pushw %%cs\n\t"
                 "pushw $1f\n\t"
                 "pushl %0\n\t"
                 "lretw\n"
                 "1:"
                 :
                 : "r"(handler)
                 : "memory", "cc");
}

handler_address interrupted_code_address()
{
    uint32_t frame = interrupt_frame;
    uint16_t segment = segment_of(frame), offset = offset_of(frame);
    return make_handler_address(far_read_word(segment, uint16_t(offset + IRET_FRAME_CS)),
                                far_read_word(segment, uint16_t(offset + IRET_FRAME_IP)));
}

bool interrupts_enabled()
{
    uint16_t flags;
    asm volatile("pushfw\n\t"
                 "popw %0"
                 : "=r"(flags));
    return flags & INTERRUPT_FLAG;
}
