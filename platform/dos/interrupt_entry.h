// On the real machine a handler's body is an ordinary function. The entry stub in front of it saves
// every register, hands the body to the shared entry code (interrupt_entry.cpp), which loads the
// program's segment into DS and ES, switches to the handler's own stack when the interrupted code
// was on someone else's (DOS's, the BIOS's), clears the direction flag, calls the body and undoes
// all of it before IRET.
#pragma once

// Room for the body, the BIOS handler it may chain to, and the interrupts that handler lets in
// once it has enabled them again: they arrive on this stack too.
#define INTERRUPT_STACK_SIZE "2048"

// clang-format off
#define INTERRUPT_HANDLER(name)                                                                   \
    extern "C" void name();                                                                       \
    static void name##_body() asm(#name "_body") __attribute__((used));                           \
    asm(".pushsection .bss\n"                                                                     \
        "    .balign 4\n"                                                                         \
        "    .skip " INTERRUPT_STACK_SIZE "\n"                                                    \
        #name "_stack_top:\n"                                                                     \
        ".popsection\n"                                                                           \
        ".pushsection .text\n"                                                                    \
        ".globl " #name "\n"                                                                      \
        #name ":\n"                                                                               \
        "    pushal\n"                                                                            \
        "    movw $" #name "_stack_top, %bx\n"                                                    \
        "    movw $" #name "_body, %si\n"                                                         \
        "    jmp interrupt_entry_common\n"                                                               \
        ".popsection\n");                                                                         \
    static void name##_body()
// clang-format on
