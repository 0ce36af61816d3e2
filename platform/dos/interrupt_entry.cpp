// What every handler of the program's own goes through, and the operations that belong to being
// inside one: chaining to the previous handler, the address the interrupt came in on, the state of
// the interrupt flag.
#include <stddef.h>
#include <stdint.h>

#include "platform.h"

namespace {

// The layouts as the bytes lie in memory, lowest address first: packed, as a stack frame has no
// padding.
//
// The data a stub (interrupt_entry.h) puts after its call, where the call's return address points.
struct __attribute__((packed)) stub_data {
    uint32_t body;  // the double word that a CALLL through memory takes
    uint16_t stack_top;
};

// The program's stack at the entry code's call of the body: ES and DS as the entry code pushes them,
// the registers in PUSHAD's order, then the IRET frame that the interrupt pushed.
struct __attribute__((packed)) interrupt_frame {
    uint16_t es, ds;
    uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
    uint16_t ip, cs, flags;
};

// A handler's own stack at the call of the body, when the entry code has left someone else's: room
// for the saved registers, which stay on the interrupted stack, then the interrupted code's IP and
// CS copied to where an interrupt_frame has them, then the interrupted SS:ESP for the way back.
struct __attribute__((packed)) own_stack_frame {
    uint8_t saved_registers_room[offsetof(interrupt_frame, ip)];
    uint16_t ip, cs;
    uint32_t esp;
    uint16_t ss;
};
static_assert(offsetof(own_stack_frame, ip) == offsetof(interrupt_frame, ip) &&
                  offsetof(own_stack_frame, cs) == offsetof(interrupt_frame, cs),
              "the body finds the interrupted code's address in one place on either stack");

// The offsets that the entry code's assembly uses, under the same names there (the .set lines
// below). They are numbers because a top-level asm takes no operands in this compiler, and a .set
// emitted from a function would come after the entry code in the compiler's output, where the
// assembler, meeting a name it cannot resolve yet, would choose the long form of the instruction.
// The static_asserts hold each number to its field.
#define STUB_BODY 0
#define STUB_STACK_TOP 4
#define FRAME_SAVED_REGISTERS 36
#define IRET_FRAME_IP 36
#define IRET_FRAME_CS 38
#define OWN_STACK_FRAME_SS_ESP 40
static_assert(STUB_BODY == offsetof(stub_data, body));
static_assert(STUB_STACK_TOP == offsetof(stub_data, stack_top));
static_assert(FRAME_SAVED_REGISTERS == offsetof(interrupt_frame, ip));
static_assert(IRET_FRAME_IP == offsetof(interrupt_frame, ip));
static_assert(IRET_FRAME_CS == offsetof(interrupt_frame, cs));
static_assert(OWN_STACK_FRAME_SS_ESP == offsetof(own_stack_frame, esp));

#define ASM_TEXT(value) #value
#define ASM_NUMBER(value) ASM_TEXT(value)
#define ASM_SET(name) ".set " #name ", " ASM_NUMBER(name) "\n"

constexpr uint16_t INTERRUPT_FLAG = 0x0200;

}  // namespace

asm(ASM_SET(STUB_BODY) ASM_SET(STUB_STACK_TOP) ASM_SET(FRAME_SAVED_REGISTERS) ASM_SET(IRET_FRAME_IP)
        ASM_SET(IRET_FRAME_CS) ASM_SET(OWN_STACK_FRAME_SS_ESP));

// Where the latest entry's interrupt_frame lies: the stack pointer at the entry code's call of the
// body, in the program's segment. Written on every entry and not put back: it is the interrupt
// being handled only until the body lets another one in, and the divide error handler, the one body
// that asks, asks before it does anything else.
extern "C" volatile uint16_t latest_interrupt_frame;

// Entered from a stub (interrupt_entry.h) with PUSHAD done, the stub's data at the return address
// of its call: the body's address, then the handler's stack top.
//
// Code of the program's own runs with SS = DS, which the compiler assumes; any stack in the
// program's segment (program_segment, stored by the start-up code) is one of its own (the main
// stack or a handler's, nested), so the entry stays on it. Only a stack elsewhere is left for the
// handler's own (own_stack_frame), with a copy of the interrupted code's address where
// interrupted_code_address expects it. The high word of ESP is zero on every stack of ours, which
// the compiler's 32-bit stack addressing needs. FS and GS stay as they are: the program never
// changes them (its far accesses go through ES and put it back at once).
// The entry and the two small handlers are global: each file's stubs and start_program name them,
// and only a link-time optimised build sees all of them in one unit.
asm(".pushsection .bss\n"
    "    .balign 2\n"
    ".globl program_segment\n"
    "program_segment:\n"
    "    .skip 2\n"
    "latest_interrupt_frame:\n"
    "    .skip 2\n"
    ".popsection\n"
    ".pushsection .text\n"
    ".globl interrupt_entry_common\n"
    "interrupt_entry_common:\n"
    "    popw %si\n"
    "    pushw %ds\n"
    "    pushw %es\n"
    "    movw %ss, %ax\n"
    "    cmpw %cs:program_segment, %ax\n"
    "    jne 2f\n"
    "    movw %ax, %ds\n"
    "    movw %ax, %es\n"
    "    movw %sp, latest_interrupt_frame\n"
    "    cld\n"
    "    calll *STUB_BODY(%si)\n"
    "1:  popw %es\n"
    "    popw %ds\n"
    "    popal\n"
    "    iretw\n"
    // Someone else's stack: the interrupted code's IP and CS, then its SS:ESP, go with the switch.
    "2:  movw %sp, %bp\n"
    "    movw IRET_FRAME_IP(%bp), %di\n"
    "    movw IRET_FRAME_CS(%bp), %bx\n"
    "    movw %ss, %dx\n"
    "    movl %esp, %ecx\n"
    "    movw %cs, %ax\n"
    "    movw %ax, %ds\n"
    "    movw %ax, %es\n"
    "    movw %ax, %ss\n"
    "    movzwl STUB_STACK_TOP(%si), %esp\n"
    "    pushw %dx\n"
    "    pushl %ecx\n"
    "    pushw %bx\n"
    "    pushw %di\n"
    "    subw $FRAME_SAVED_REGISTERS, %sp\n"  // the saved registers' room: the copy sits at IP and CS
    "    movw %sp, latest_interrupt_frame\n"
    "    cld\n"
    "    calll *STUB_BODY(%si)\n"
    "    addw $OWN_STACK_FRAME_SS_ESP, %sp\n"  // down to the interrupted SS:ESP
    "    popl %ecx\n"
    "    popw %dx\n"
    "    movw %dx, %ss\n"
    "    movl %ecx, %esp\n"
    "    jmp 1b\n"
    // Critical error interrupt 24h: "fail the call", so the DOS call returns an error.
    ".globl critical_error_handler\n"
    "critical_error_handler:\n"
    "    movb $3, %al\n"
    ".globl return_at_once_handler\n"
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
    const volatile interrupt_frame* frame =
        reinterpret_cast<const volatile interrupt_frame*>(uintptr_t(latest_interrupt_frame));
    return make_handler_address(frame->cs, frame->ip);
}

bool interrupts_enabled()
{
    uint16_t flags;
    asm volatile("pushfw\n\t"
                 "popw %0"
                 : "=r"(flags));
    return flags & INTERRUPT_FLAG;
}
