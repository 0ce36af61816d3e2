// The text console: the whole screen, the keyboard through the BIOS, and Ctrl+Break.
//
// Text goes straight to text memory at the console's own cursor, so DOS redirection of standard
// output has no effect on it. Keys come from the BIOS keyboard buffer.
#pragma once

#include <stdint.h>

#include "platform.h"  // PLATFORM_CALL_SITE
#include "text.h"

// Every write, clear and scroll uses it: bits 0-3 foreground, 4-6 background, 7 blink.
extern volatile uint8_t text_attribute;
// The second character of a two-character key, not yet returned; 0 = none.
extern volatile uint8_t pending_character;
// Set by the Ctrl+Break hook on interrupt 1Bh; reported by the next break check.
extern volatile uint8_t break_requested;

// Once, before any other console call: a text mode, the attribute at the cursor, the 1Bh hook.
void console_start();

// A colour above 15 becomes (colour AND 0Fh) OR 80h, blinking; the background bits stay.
void console_set_text_colour(uint8_t colour);

// Blanks the whole screen in text_attribute; cursor to the top-left corner.
void console_clear();

// The text at the cursor in text_attribute; the line form adds CR LF. Then the break check.
void console_write(text line);
void console_write_line(text line = text() PLATFORM_CALL_SITE);

// A character: the pending one, or the next key from the BIOS (0 for a key without one, whose
// scan code is then pending; 3 for Ctrl+Break). Then the break check.
uint8_t console_read_key();

// Whether a key waits, pending or in the BIOS buffer. Removes nothing; no break check.
bool console_key_waiting();
