// On the real machine a handler's body is an ordinary function, and a small entry stub in front of
// it does what the processor leaves to the handler: it saves every register, loads the program's
// own data segment, switches to a stack of the handler's own (the interrupted code may be on DOS's
// or the BIOS's), clears the direction flag, calls the body, and undoes all of it before IRET.
#pragma once

#include <stdint.h>

// The program's data segment, which the start-up code stores where the stubs can reach it
// through CS.
extern "C" uint16_t program_data_segment;

constexpr unsigned HANDLER_STACK_SIZE = 1024;

// clang-format off
#define INTERRUPT_HANDLER(name)                                                                  \
    extern "C" void name();                                                                      \
    extern "C" void name##_body();                                                               \
    extern "C" uint8_t name##_stack[HANDLER_STACK_SIZE];                                         \
    uint8_t name##_stack[HANDLER_STACK_SIZE];                                                    \
    asm(".pushsection .text\n"                                                                   \
        ".globl " #name "\n" #name ":\n"                                                         \
        "    pushal\n"                                                                           \
        "    pushw %ds\n"                                                                        \
        "    pushw %es\n"                                                                        \
        "    movw %cs:program_data_segment, %ax\n"                                               \
        "    movw %ax, %ds\n"                                                                    \
        "    movw %ax, %es\n"                                                                    \
        "    movw %ss, %bx\n"                                                                    \
        "    movl %esp, %ecx\n"                                                                  \
        "    movw %ax, %ss\n"                                                                    \
        "    movl $(" #name "_stack + 1024), %esp\n"                                             \
        "    pushw %bx\n"                                                                        \
        "    pushl %ecx\n"                                                                       \
        "    cld\n"                                                                              \
        "    calll " #name "_body\n"                                                             \
        "    popl %ecx\n"                                                                        \
        "    popw %bx\n"                                                                         \
        "    movw %bx, %ss\n"                                                                    \
        "    movl %ecx, %esp\n"                                                                  \
        "    popw %es\n"                                                                         \
        "    popw %ds\n"                                                                         \
        "    popal\n"                                                                            \
        "    iretw\n"                                                                            \
        ".popsection\n");                                                                        \
    extern "C" void name##_body()
// clang-format on
