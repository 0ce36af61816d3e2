// The colours of the simulated VGA: the default DAC table that a mode set loads (256 entries of
// 6-bit red, green, blue), and the terminal colours nearest to them.
#pragma once

#include <stdint.h>

struct rgb_colour {
    uint8_t red, green, blue;  // 0 to 255
};

// Entry `index` of the default DAC table, each 6-bit component scaled to 0..255.
rgb_colour vga_colour(uint8_t index);
// The same entry as the DAC holds it, components 0..63.
rgb_colour vga_dac_entry(uint8_t index);

// The nearest entry of the 256-colour terminal palette, among its fixed entries 16..255 (the
// colour cube and the grey ramp; 0..15 depend on the terminal's theme).
uint8_t nearest_xterm_256(rgb_colour colour);
// The nearest of the 16 text colours (CGA order: 0 black, 1 blue, ... 15 white).
uint8_t nearest_text_colour(rgb_colour colour);
