// The colours of the simulated VGA: the default DAC table that a mode set loads (256 entries of
// 6-bit red, green, blue).
#pragma once

#include <stdint.h>

struct rgb_colour {
    uint8_t red, green, blue;  // 0 to 255
};

// Entry `index` of the default DAC table, each 6-bit component scaled to 0..255.
rgb_colour vga_colour(uint8_t index);
// The same entry as the DAC holds it, components 0..63.
rgb_colour vga_dac_entry(uint8_t index);
