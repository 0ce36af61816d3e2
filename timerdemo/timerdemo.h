// The timer demonstration: channel 0 of the PIT at 100 interrupts a second, a handler of the
// program's own on interrupt 08h that writes a message line on every 101st tick and passes the
// interrupt on to the previous handler at the timer's standard average rate, and a main program
// that cycles the text colour until a key is waiting.
#pragma once

#include <stdint.h>

#include "platform.h"
#include "text.h"

// --- The timer rate and the tick handler ---

// PIT input clocks a tick: the count that set_timer_rate programmed (65536 for count 0).
extern int32_t tick_divisor;
// PIT input clocks counted since the previous handler was last called; below 65536 at the start
// of every tick.
extern int32_t chain_accumulator;
// Ticks since the last message line, 0 to 100.
extern volatile uint8_t tick_count;
// The interrupt 08h handler in place before the program's own; 0 until it has been saved.
extern handler_address previous_timer_handler;

// The line that the handler writes once every 101 ticks.
constexpr text tick_message = "************** Quorvane Rulz ****************";

// Channel 0 at `rate` interrupts a second (19 to 65535; 1 to 18 give the slowest rate the timer
// has, count 65536; 0 is a division by zero). Clears chain_accumulator first. Only while
// timer_tick_handler is not installed.
void set_timer_rate(uint16_t rate);
// Channel 0 back at the standard rate, count 65536 in mode 2. Changes no variable.
void restore_timer_rate();

// The interrupt 08h handler: the entry point the machine's INTERRUPT_HANDLER defines under this
// plain (C linkage) name, in front of the handler's body.
extern "C" void timer_tick_handler();

// --- The program ---

// The colour that the main loop sets next, 0 to 16.
extern uint8_t colour_index;

void timerdemo_main();

// What the program's own end puts back (timer rate, then vector 08h), for the run time to run
// when DOS's Ctrl+C ends the program while the timer runs fast or the handler is installed.
void put_timer_back_after_early_end();
