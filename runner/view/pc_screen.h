// The PC's display as the view shows it, read from the simulated PC's memory the way the video
// adapter reads it: in text mode 25 rows of character and attribute cells with the BIOS's cursor,
// in mode 13h 320x200 pixels of one byte each. Every face draws from these; a headless run prints
// the final screen as text.
#pragma once

#include <stdint.h>

#include <string>

constexpr int PC_SCREEN_ROWS = 25, PC_SCREEN_COLUMNS = 80;
constexpr int GRAPHICS_WIDTH = 320, GRAPHICS_HEIGHT = 200;

// The video modes the programs set, and where their screens lie.
constexpr uint8_t VIDEO_MODE_COLOUR_TEXT = 0x03, VIDEO_MODE_MONOCHROME_TEXT = 0x07, VIDEO_MODE_13H = 0x13;
constexpr uint32_t COLOUR_TEXT_MEMORY = 0xB8000, MONOCHROME_TEXT_MEMORY = 0xB0000, FRAME_BUFFER = 0xA0000;

// A text attribute: bits 0-3 the foreground colour, 4-6 the background, 7 blink.
constexpr uint8_t ATTRIBUTE_FOREGROUND = 0x0F;
constexpr uint8_t ATTRIBUTE_BLINK = 0x80;
constexpr uint8_t attribute_background(uint8_t attribute) { return attribute >> 4 & 0x07; }

struct text_cell {
    uint8_t character;
    uint8_t attribute;
};

struct cursor_place {
    bool shown;
    int row, column;
};

// `memory` is the PC's whole megabyte.
bool graphics_mode(const uint8_t* memory);  // mode 13h

// The text screen as the adapter shows it: the columns the BIOS data area gives (at most 80), from
// the active page's offset in the colour or the monochrome text memory.
int text_columns(const uint8_t* memory);
text_cell text_cell_at(const uint8_t* memory, int row, int column);
// Where the BIOS keeps the cursor of the active page, and whether its shape hides it.
cursor_place text_cursor(const uint8_t* memory);

// Mode 13h: the colour of pixel x, y.
uint8_t graphics_pixel(const uint8_t* memory, int x, int y);

// The final screen as text: the 25 rows of text memory without their trailing blanks, and with
// `attributes` each row's attributes as runs ("07*80"). In mode 13h, a line about the frame buffer.
std::string screen_as_text(const uint8_t* memory, bool attributes);
