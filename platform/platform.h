// The one door between the programs and the machine they run on.
//
// Every operation here is one BIOS call, one DOS call or one hardware access on a real PC.
// platform/dos/ implements them for the real machine, platform/sim/ for the simulated PC.
// The program code (shell/, timerdemo/, keydemo/) reaches the machine through nothing else.
#pragma once

#include <stdint.h>

// The address of an interrupt handler as the vector table holds it: offset in the low word,
// segment in the high word.
using handler_address = uint32_t;

constexpr handler_address make_handler_address(uint16_t segment, uint16_t offset)
{
    return (uint32_t(segment) << 16) | offset;
}
constexpr uint16_t segment_of(handler_address address) { return uint16_t(address >> 16); }
constexpr uint16_t offset_of(handler_address address) { return uint16_t(address); }

// An interrupt handler of the program's own, made into an entry point by INTERRUPT_HANDLER.
using interrupt_entry = void (*)();

// INTERRUPT_HANDLER(name) { ... } defines a handler. Its body is an ordinary function; the
// machine's entry code around it keeps all of the interrupted code's state, gives the body a
// stack and segment registers of the program's own, and ends with a return from interrupt.
// Interrupts stay disabled throughout, as the processor left them on entry.
#include "interrupt_entry.h"

// Where a call of an operation below stands in the program's source. The machine's header above
// may give the operations that take it a call site parameter, filled in by the compiler where the
// program calls them (the simulated PC: its trace marks the source lines that did what a line
// says). The real machine's gives none: these are empty, and its code is as if they were not here.
// A program function that calls them for its caller (the console's line) takes the caller's site
// with PLATFORM_CALL_SITE too, and PLATFORM_CALLS_FOR_CALLER() in its body makes its calls the
// caller's.
#ifndef PLATFORM_CALL_SITE
#define PLATFORM_CALL_SITE
#define PLATFORM_CALL_SITE_PARAMETERS
#define PLATFORM_CALLS_FOR_CALLER()
#endif

// Where the processor finds a handler of the program's own: a real segment:offset.
handler_address address_of(interrupt_entry handler);

// --- Interrupt vectors (DOS INT 21h functions 35h and 25h) ---
handler_address get_interrupt_vector(uint8_t number);
void set_interrupt_vector(uint8_t number, const handler_address& handler);
// The same for a handler of the program's own: the vector gets address_of(handler), the
// operands going straight into the instruction on the real machine.
void set_interrupt_vector(uint8_t number, interrupt_entry handler);

// From inside a handler: pushes the flags and calls `handler` as if the interrupt had reached it.
// The previous handler deals with the interrupt completely, end of interrupt included. `handler`
// is read where the caller keeps it (the saved vector), so the call can take it from there.
void call_previous_handler(const handler_address& handler PLATFORM_CALL_SITE);

// Where the code stood that the interrupt now being handled came in on: the return address the
// processor saved. For the divide error this is the failing instruction.
handler_address interrupted_code_address();

// Whether the processor's interrupt flag is set: clear inside the program's own handlers.
bool interrupts_enabled();

// A handler for DOS's critical error interrupt 24h that answers "fail the call" (AL = 3), so that a
// failing DOS call returns an error instead of ending the program from inside DOS.
extern "C" void critical_error_handler();
// A handler that returns at once and changes nothing, for an interrupt that nothing should raise.
extern "C" void return_at_once_handler();

// --- The processor's division ---
// The signed division IDIV does. A divisor of 0, or a quotient too large for 32 bits, raises the
// divide error (interrupt 00h) at the division, the way the program means to raise it: in C++
// such a division is undefined, and the compiler may take it as one that cannot fault.
int32_t processor_divide(int32_t dividend, int32_t divisor);

// --- Ports ---
uint8_t port_in(uint16_t port PLATFORM_CALL_SITE);
void port_out(uint16_t port, uint8_t value PLATFORM_CALL_SITE);

// --- Memory outside the program: text memory, the BIOS data area, the frame buffer ---
uint8_t far_read_byte(uint16_t segment, uint16_t offset);
uint16_t far_read_word(uint16_t segment, uint16_t offset);
// `count` characters to consecutive text cells from segment:offset, each cell the character and
// then `attribute`. Gives the address of the character after the last one written.
const char* far_write_characters(uint16_t segment, uint16_t offset, const char* characters, uint8_t count,
                                 uint8_t attribute PLATFORM_CALL_SITE);
// `count` bytes of `value` upward from segment:offset, with the widest stores the machine has.
void far_fill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count);

// --- BIOS video services (INT 10h) ---
void set_video_mode(uint8_t mode);                      // function 00h: mode set, screen cleared
uint8_t get_video_mode();                               // function 0Fh
void set_cursor_position(uint8_t row, uint8_t column);  // function 02h, page 0
uint16_t get_cursor_position();                         // function 03h, page 0: row high, column low
// Function 06h: scrolls the window up by `lines` (0 blanks it), new rows blank in `attribute`.
void scroll_window_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                      uint8_t right);

// --- BIOS keyboard services (INT 16h) ---
uint16_t read_key();   // function 00h: waits; scan code high, character low
bool key_available();  // function 01h: whether a key waits; removes nothing

// --- DOS services (INT 21h) ---
void dos_write_character(char character);            // function 06h, to standard output
uint16_t dos_device_information(uint16_t handle);    // function 44h subfunction 00h
[[noreturn]] void dos_terminate(uint8_t exit_code);  // function 4Ch
