// The keyboard demonstration: a filter on the keyboard interrupt that swallows the Pause key and
// the Break key's 46h byte, and a main program that fills the mode-13h screen with one
// pseudo-random colour after another until a key is waiting.
#pragma once

#include <stdint.h>

#include "platform.h"

// --- The keyboard filter ---

// The interrupt 09h handler in place when the filter was installed: every byte the filter passes
// on goes there, and it goes back into the vector when the filter is removed. 0 until installed.
extern handler_address previous_keyboard_handler;
// 1 from the E1h that opens the Pause key's sequence until the C5h that closes it.
extern volatile uint8_t pause_sequence_active;
// 1 when the byte of the previous keyboard interrupt was E0h.
extern volatile uint8_t extended_prefix_seen;

// Clears both flags, saves vector 09h, then points it at keyboard_filter_handler. Once only.
void install_keyboard_filter();
// Writes the saved handler back into vector 09h. The flags stay as they are.
void remove_keyboard_filter();

// The interrupt 09h handler: the entry point the machine's INTERRUPT_HANDLER defines under this
// plain (C linkage) name, in front of the handler's body.
extern "C" void keyboard_filter_handler();

// --- The program ---

void keydemo_main();

// What the program's own end puts back (text mode 03h, vector 09h), for the run time to run when
// DOS's Ctrl+C ends the program early. Whatever has not been changed yet is left alone.
void put_back_after_early_end();
