// The PC's own numbers: the ports and commands of its timer, interrupt controller and keyboard
// controller, the interrupt vectors that its processor, BIOS and DOS use, and the bytes the keyboard
// prefixes its codes with. Each has its one home here, under the name the hardware's documents give
// it; the programs, the real machine's platform and the simulated PC all take them from here.
//
// Freestanding: constants (and one test on them) of <stdint.h>'s fixed-width types, so that it
// compiles for the DOS build (-m16 -ffreestanding) as for the host. Everything is constexpr and
// costs no byte there.
#pragma once

#include <stdint.h>

// --- Intel 8253/8254 programmable interval timer, channel 0 ---
//
// Channel 0's output is wired to IRQ 0. The programs and the BIOS program it with a command byte on
// the command port, then the count, low byte first, on the channel's own port.

constexpr uint16_t PIT_CHANNEL0_PORT = 0x40;
constexpr uint16_t PIT_COMMAND_PORT = 0x43;

// The command byte: channel select in bits 7-6, access mode in bits 5-4, counting mode in bits 3-1,
// binary or BCD in bit 0.
constexpr uint8_t PIT_SELECT_MASK = 0xC0;
constexpr uint8_t PIT_SELECT_CHANNEL0 = 0x00;
constexpr uint8_t PIT_ACCESS_MASK = 0x30;
constexpr uint8_t PIT_ACCESS_LOW_THEN_HIGH = 0x30;  // both bytes of the count, low byte first
constexpr uint8_t PIT_MODE_MASK = 0x0E;             // the mode's number, shifted left by one
constexpr uint8_t PIT_MODE2_RATE_GENERATOR = 0x04;  // a short pulse once a period
constexpr uint8_t PIT_MODE3_SQUARE_WAVE = 0x06;     // high for the first half of each period
constexpr uint8_t PIT_BINARY_COUNT = 0x00;          // bit 0 clear: a 16-bit binary count, not BCD
constexpr uint8_t PIT_BCD_COUNT = 0x01;             // bit 0 set: four BCD digits
// Where each field starts, to read a command byte back.
constexpr int PIT_SELECT_SHIFT = 6, PIT_ACCESS_SHIFT = 4, PIT_MODE_SHIFT = 1;

// The programs' command: channel 0, low byte then high byte, mode 2, binary (34h). They set the
// fast rate with it and put the standard rate back with it too.
constexpr uint8_t PIT_CHANNEL0_RATE_COMMAND =
    PIT_SELECT_CHANNEL0 | PIT_ACCESS_LOW_THEN_HIGH | PIT_MODE2_RATE_GENERATOR | PIT_BINARY_COUNT;
// The BIOS's at start-up: the same in mode 3 (36h). Both modes end a period every `count` clocks.
constexpr uint8_t PIT_CHANNEL0_BIOS_COMMAND =
    PIT_SELECT_CHANNEL0 | PIT_ACCESS_LOW_THEN_HIGH | PIT_MODE3_SQUARE_WAVE | PIT_BINARY_COUNT;
static_assert(PIT_CHANNEL0_RATE_COMMAND == 0x34 && PIT_CHANNEL0_BIOS_COMMAND == 0x36);

// The timer's input clock, in Hz: a rate is this divided by the count. Signed 32 bits, as the
// programs' tick accounting is, so that their comparisons with it and with the period below stay
// signed, and wider than the counter's 16 bits.
constexpr int32_t PIT_INPUT_CLOCK_HZ = 1193181;
// Input clocks a period for the count 0, which the 16-bit counter takes as 65536: the slowest rate
// it has (about 18.2 Hz), the standard one that the BIOS sets and counts the time of day in.
constexpr int32_t COUNT_ZERO_PERIOD = 65536;

// --- Intel 8259A programmable interrupt controller, the master ---

constexpr uint16_t PIC_COMMAND_PORT = 0x20;  // ICW1 and OCW2/OCW3: the end of interrupt goes here
constexpr uint16_t PIC_MASK_PORT = 0x21;     // OCW1: the interrupt mask register
// OCW2 "non-specific EOI": ends the highest-priority interrupt in service, whichever it is, so a
// handler need not know its own IRQ.
constexpr uint8_t NON_SPECIFIC_EOI = 0x20;
// The BIOS programs the master to deliver IRQ n as interrupt 08h + n, for its eight IRQs.
constexpr uint8_t IRQ0_VECTOR = 0x08;
constexpr uint8_t PIC_IRQ_COUNT = 8;
// Whether interrupt `vector` is one of the master's IRQs (08h-0Fh) rather than an INT or a fault.
constexpr bool is_irq_vector(uint8_t vector) { return vector >= IRQ0_VECTOR && vector < IRQ0_VECTOR + PIC_IRQ_COUNT; }

// --- Keyboard controller (8042) ---

constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;    // the byte from the keyboard
constexpr uint16_t KEYBOARD_STATUS_PORT = 0x64;  // the status register (read)
// The status register's bit 0: a byte waits at the data port.
constexpr uint8_t KEYBOARD_STATUS_OUTPUT_FULL = 0x01;

// Scan code set 1, as the controller delivers it: a key's break code is its make code with bit 7
// set, and two prefixes come before the codes that the 83-key keyboard did not have.
constexpr uint8_t KEY_RELEASED = 0x80;  // bit 7: the break code of a key
constexpr uint8_t PREFIX_E0 = 0xE0;     // before the codes of the enhanced keyboard's own keys
constexpr uint8_t PREFIX_E1 = 0xE1;     // opens the Pause key's sequence (E1 1D 45 E1 9D C5)

// --- Interrupt vectors, by the numbers the processor, the BIOS and DOS give them ---

constexpr uint8_t DIVIDE_ERROR_VECTOR = 0x00;         // the processor's, on a divide overflow
constexpr uint8_t NMI_VECTOR = 0x02;                  // the non-maskable interrupt
constexpr uint8_t TIMER_VECTOR = IRQ0_VECTOR + 0;     // IRQ 0: the BIOS's time of day
constexpr uint8_t KEYBOARD_VECTOR = IRQ0_VECTOR + 1;  // IRQ 1: the BIOS's keyboard handler
constexpr uint8_t VIDEO_SERVICE_VECTOR = 0x10;        // the BIOS's video services
constexpr uint8_t KEYBOARD_SERVICE_VECTOR = 0x16;     // the BIOS's keyboard services
constexpr uint8_t BREAK_VECTOR = 0x1B;                // raised by the keyboard handler on Ctrl+Break
constexpr uint8_t USER_TICK_VECTOR = 0x1C;            // called by the timer handler on every tick
constexpr uint8_t PROGRAM_TERMINATE_VECTOR = 0x20;    // the INT 20h at the program segment prefix
constexpr uint8_t DOS_SERVICE_VECTOR = 0x21;          // the DOS functions
constexpr uint8_t TERMINATE_ADDRESS_VECTOR = 0x22;    // where the parent goes on after the program
constexpr uint8_t CTRL_C_VECTOR = 0x23;               // raised by DOS when it notices a Ctrl+C
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;       // raised by DOS when a device fails
constexpr uint8_t COPROCESSOR_ERROR_VECTOR = 0x75;    // IRQ 13, on the AT's second 8259A (IRQ 8 at 70h)
static_assert(TIMER_VECTOR == 0x08 && KEYBOARD_VECTOR == 0x09);
