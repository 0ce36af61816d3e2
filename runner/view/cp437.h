// The glyphs of the PC's character set (code page 437) as Unicode, for drawing text memory.
#pragma once

#include <stdint.h>

// The glyph of character code `code`, as UTF-8. Code 0 is drawn as a space, as the adapter does.
const char* cp437_glyph(uint8_t code);
