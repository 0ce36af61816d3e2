// On the real machine a handler's body is an ordinary function. The stub in front of it saves the
// registers and hands the body to the entry code that all handlers share (interrupt_entry.cpp),
// which loads the program's segment into DS and ES, switches to the handler's own stack only when
// the interrupted code was on someone else's (DOS's, the BIOS's), clears the direction flag, calls
// the body and undoes all of it before IRET.
//
// The stub is PUSHAD and a 16-bit call to the shared code, followed not by code but by the data
// that the call's return address points at: the body's address (the double word that a CALLL
// through memory takes) and the top of the handler's own stack (stub_data). The shared code pops
// that address instead of returning to it. So each handler costs 11 bytes of code, and the ordinary
// path through the entry is 13 instructions in and 4 out.
#pragma once

// A handler's own stack, used only when it interrupts someone else's stack; on one of the
// program's stacks it stays there. It holds the entry's 46 bytes (own_stack_frame) and the body
// (timerdemo's message line, the deepest, takes 82 in all, measured), the BIOS handler the body may
// chain to, and the handlers of the interrupts that BIOS handler lets in once it has enabled them
// again: DOS gives a hardware interrupt 128 bytes of stack for such a handler (its STACKS= default),
// and this leaves room for five of them nested.
#define INTERRUPT_STACK_SIZE "768"

// clang-format off
#define INTERRUPT_HANDLER(name)                                                                   \
    extern "C" void name();                                                                       \
    static void name##_body() asm(#name "_body") __attribute__((used));                           \
    asm(".pushsection .bss\n"                                                                     \
        "    .balign 2\n"                                                                         \
        "    .skip " INTERRUPT_STACK_SIZE "\n"                                                    \
        #name "_stack_top:\n"                                                                     \
        ".popsection\n"                                                                           \
        ".pushsection .text\n"                                                                    \
        ".globl " #name "\n"                                                                      \
        #name ":\n"                                                                               \
        "    pushal\n"                                                                            \
        "    callw interrupt_entry_common\n"                                                      \
        "    .long " #name "_body\n"                                                              \
        "    .word " #name "_stack_top\n"                                                         \
        ".popsection\n");                                                                         \
    static void name##_body()
// clang-format on
