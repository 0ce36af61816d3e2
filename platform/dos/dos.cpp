// DOS services (INT 21h), one call each. As in the BIOS calls, the function number goes into AH
// inside the call's own instructions.
#include "pc_hardware.h"
#include "platform.h"

namespace {

constexpr uint8_t DIRECT_CONSOLE_OUTPUT = 0x06;
constexpr uint8_t SET_VECTOR = 0x25;
constexpr uint8_t GET_VECTOR = 0x35;
constexpr uint16_t GET_DEVICE_INFORMATION = 0x4400;  // function 44h, subfunction 00h
constexpr uint8_t TERMINATE = 0x4C;

}  // namespace

// The answer comes in ES:BX, pushed as the two halves of the double word it is (ES the high
// half); the compiler's code needs ES = DS back.
handler_address get_interrupt_vector(uint8_t number)
{
    handler_address handler;
    asm volatile("movb %[function], %%ah\n\t"
                 "pushw %%es\n\t"
                 "int %[vector]\n\t"
                 "pushw %%es\n\t"
                 "pushw %%bx\n\t"
                 "popl %0\n\t"
                 "popw %%es"
                 : "=r"(handler), "+a"(number)
                 : [vector] "i"(DOS_SERVICE_VECTOR), [function] "i"(GET_VECTOR)
                 : "bx", "memory", "cc");
    return handler;
}

// DOS takes the address in DS:DX, which LDS loads from the double word where the caller keeps it
// (named by its absolute address, as call_previous_handler names it), and writes both words with
// interrupts disabled.
void set_interrupt_vector(uint8_t number, const handler_address& handler)
{
    asm volatile("pushw %%ds\n\t"
                 "movw %w[function_and_number], %%ax\n\t"
                 "ldsw %a[handler], %%dx\n\t"
                 "int %[vector]\n\t"
                 "popw %%ds"
                 :
                 : [function_and_number] "ri"(uint16_t(SET_VECTOR << 8 | number)), [handler] "ri"(&handler),
                   [vector] "i"(DOS_SERVICE_VECTOR)
                 : "ax", "dx", "memory", "cc");
}

// A handler of the program's own is at DS:offset already (a .COM file's one segment), so only DX
// is loaded; AX takes the function and the vector's number at once.
void set_interrupt_vector(uint8_t number, interrupt_entry handler)
{
    asm volatile("movw %w[function_and_number], %%ax\n\t"
                 "movw %w[handler], %%dx\n\t"
                 "int %[vector]"
                 :
                 : [function_and_number] "ri"(uint16_t(SET_VECTOR << 8 | number)), [handler] "ri"(handler),
                   [vector] "i"(DOS_SERVICE_VECTOR)
                 : "ax", "dx", "memory", "cc");
}

// The character FFh would make function 06h read a key instead: the run time never writes it.
void dos_write_character(char character)
{
    asm volatile("movb %[function], %%ah\n\t"
                 "int %[vector]"
                 :
                 : "d"(character), [function] "i"(DIRECT_CONSOLE_OUTPUT), [vector] "i"(DOS_SERVICE_VECTOR)
                 : "ax", "memory", "cc");
}

uint16_t dos_device_information(uint16_t handle)
{
    uint16_t information;
    asm volatile("movw %w[handle], %%bx\n\t"
                 "movw %[function], %%ax\n\t"
                 "int %[vector]"
                 : "=d"(information)
                 : [handle] "ri"(handle), [function] "i"(GET_DEVICE_INFORMATION),
                   [vector] "i"(DOS_SERVICE_VECTOR)
                 : "ax", "bx", "memory", "cc");
    return information;
}

void dos_terminate(uint8_t exit_code)
{
    asm volatile("movb %[function], %%ah\n\t"
                 "int %[vector]"
                 :
                 : "a"(exit_code), [vector] "i"(DOS_SERVICE_VECTOR), [function] "i"(TERMINATE)
                 : "memory");
    __builtin_unreachable();
}
