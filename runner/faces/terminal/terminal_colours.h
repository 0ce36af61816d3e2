// The colours a terminal can show, and the ones nearest to the VGA's: true colour where the
// terminal says it has it, else the 256-colour palette or the 16 basic colours.
#pragma once

#include <stdint.h>

#include "vga_palette.h"

enum class colour_depth { true_colour, xterm_256, ansi_16 };

// From COLORTERM and TERM: true colour where the terminal says it has it, else 256 or 16.
colour_depth detect_colour_depth();

// The nearest entry of the 256-colour terminal palette, among its fixed entries 16..255 (the
// colour cube and the grey ramp; 0..15 depend on the terminal's theme).
uint8_t nearest_xterm_256(rgb_colour colour);
// The nearest of the 16 text colours (CGA order: 0 black, 1 blue, ... 15 white).
uint8_t nearest_text_colour(rgb_colour colour);
