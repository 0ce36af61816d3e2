// DOS services (INT 21h), one call each. As in the BIOS calls, the function number goes into AH
// inside the call's own instructions.
#include "platform.h"

namespace {

constexpr uint8_t DIRECT_CONSOLE_OUTPUT = 0x06;
constexpr uint8_t SET_VECTOR = 0x25;
constexpr uint8_t GET_VECTOR = 0x35;
constexpr uint16_t GET_DEVICE_INFORMATION = 0x4400;  // function 44h, subfunction 00h
constexpr uint8_t TERMINATE = 0x4C;

}  // namespace

handler_address get_interrupt_vector(uint8_t number)
{
    uint16_t segment, offset;
    // The answer comes in ES:BX; the compiler's code needs ES = DS back.
    asm volatile("movb %[function], %%ah\n\t"
                 "pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %0\n\t"
                 "popw %%es"
                 : "=r"(segment), "=b"(offset), "+a"(number)
                 : [function] "i"(GET_VECTOR)
                 : "memory", "cc");
    return make_handler_address(segment, offset);
}

// DOS takes the address in DS:DX and writes both words with interrupts disabled.
void set_interrupt_vector(uint8_t number, handler_address handler)
{
    asm volatile("movb %[function], %%ah\n\t"
                 "pushw %%ds\n\t"
                 "movw %w1, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "+a"(number)
                 : "r"(segment_of(handler)), "d"(offset_of(handler)), [function] "i"(SET_VECTOR)
                 : "memory", "cc");
}

// The character FFh would make function 06h read a key instead: the run time never writes it.
void dos_write_character(char character)
{
    asm volatile("movb %[function], %%ah\n\t"
                 "int $0x21"
                 :
                 : "d"(character), [function] "i"(DIRECT_CONSOLE_OUTPUT)
                 : "ax", "memory", "cc");
}

uint16_t dos_device_information(uint16_t handle)
{
    uint16_t information;
    asm volatile("movw %[function], %%ax\n\t"
                 "int $0x21"
                 : "=d"(information)
                 : "b"(handle), [function] "i"(GET_DEVICE_INFORMATION)
                 : "ax", "memory", "cc");
    return information;
}

void dos_terminate(uint8_t exit_code)
{
    asm volatile("movb %[function], %%ah\n\t"
                 "int $0x21"
                 :
                 : "a"(exit_code), [function] "i"(TERMINATE)
                 : "memory");
    __builtin_unreachable();
}
