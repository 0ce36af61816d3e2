/*
 * Works out what the PC displays from its memory alone, keeping nothing between calls. The video
 * mode in the BIOS data area decides which functions apply: graphics_pixel in mode 13h,
 * text_cell_at and text_cursor in text modes. These compute addresses from BIOS data area fields
 * and read through byte_at. screen_as_text picks the mode itself, and for text walks 80 cells a
 * row from the start of colour text memory.
 */
#include "pc_screen.h"

#include <stdio.h>

#include "bios_data_area.h"
#include "cp437.h"

using sim::linear;

namespace {

constexpr uint32_t FRAME_BUFFER_SIZE = GRAPHICS_WIDTH * GRAPHICS_HEIGHT;
constexpr uint16_t CURSOR_HIDDEN = 0x2000;  // bit 5 of the start line
constexpr uint8_t PAGE_MASK = 7;

// The mask keeps 20 address bits, so a bad page offset or row wraps inside the megabyte: 100000h
// reads byte 0.
uint8_t byte_at(const uint8_t* memory, uint32_t address) { return memory[address & 0xFFFFF]; }
uint16_t word_at(const uint8_t* memory, uint32_t address)
{
    return uint16_t(byte_at(memory, address) | byte_at(memory, address + 1) << 8);
}
uint8_t bda_byte(const uint8_t* memory, uint16_t offset)
{
    return byte_at(memory, linear(sim::BIOS_DATA_SEGMENT, offset));
}
uint16_t bda_word(const uint8_t* memory, uint16_t offset)
{
    return word_at(memory, linear(sim::BIOS_DATA_SEGMENT, offset));
}

std::string frame_buffer_text(const uint8_t* memory)
{
    const uint8_t* pixels = memory + FRAME_BUFFER;
    // Ends as the index of the first pixel unlike pixel 0: if pixels 0 to 319 match and 320
    // differs, it is 320. The bound is tested first, so a uniform screen stops at the buffer's
    // end.
    uint32_t same = 0;
    while (same < FRAME_BUFFER_SIZE && pixels[same] == pixels[0]) ++same;
    char line[96];
    if (same == FRAME_BUFFER_SIZE)
        snprintf(line, sizeof line, "video mode 13h: the frame buffer is filled with colour %u\n", pixels[0]);
    else
        snprintf(line, sizeof line,
                 "video mode 13h: the frame buffer holds colour %u up to byte %u, then others\n", pixels[0],
                 same);
    return line;
}

}  // namespace

bool graphics_mode(const uint8_t* memory) { return bda_byte(memory, sim::BDA_VIDEO_MODE) == VIDEO_MODE_13H; }

int text_columns(const uint8_t* memory)
{
    int columns = bda_word(memory, sim::BDA_SCREEN_COLUMNS);
    // Guards against an unset or oversized field: 0 or 132 gives 80, while 40 stays 40.
    return columns <= 0 || columns > PC_SCREEN_COLUMNS ? PC_SCREEN_COLUMNS : columns;
}

text_cell text_cell_at(const uint8_t* memory, int row, int column)
{
    uint32_t base =
        (bda_byte(memory, sim::BDA_VIDEO_MODE) == VIDEO_MODE_MONOCHROME_TEXT ? MONOCHROME_TEXT_MEMORY : COLOUR_TEXT_MEMORY) +
        bda_word(memory, sim::BDA_PAGE_OFFSET);
    // A cell is two bytes, character then attribute. With 80 columns and page offset 0, row 1,
    // column 2 is cell 82, so colour text is read at B80A4h.
    uint32_t at = base + uint32_t(row * text_columns(memory) + column) * 2;
    return {byte_at(memory, at), byte_at(memory, at + 1)};
}

cursor_place text_cursor(const uint8_t* memory)
{
    uint8_t page = bda_byte(memory, sim::BDA_ACTIVE_PAGE) & PAGE_MASK;
    uint16_t position = bda_word(memory, uint16_t(sim::BDA_CURSOR_POSITION + 2u * page));
    uint16_t shape = bda_word(memory, sim::BDA_CURSOR_SHAPE);
    // The high byte is the row: 0C05h is row 12, column 5.
    int row = position >> 8, column = position & 0xFF;
    bool shown = !(shape & CURSOR_HIDDEN) && row < PC_SCREEN_ROWS && column < PC_SCREEN_COLUMNS;
    return {shown, row, column};
}

uint8_t graphics_pixel(const uint8_t* memory, int x, int y)
{
    return byte_at(memory, FRAME_BUFFER + uint32_t(y * GRAPHICS_WIDTH + x));
}

std::string screen_as_text(const uint8_t* memory, bool attributes)
{
    if (graphics_mode(memory)) return frame_buffer_text(memory);
    std::string out;
    for (int row = 0; row < PC_SCREEN_ROWS; ++row) {
        std::string line;
        size_t kept = 0;
        for (int column = 0; column < PC_SCREEN_COLUMNS; ++column) {
            uint8_t character = memory[COLOUR_TEXT_MEMORY + (row * PC_SCREEN_COLUMNS + column) * 2];
            line += cp437_glyph(character);
            // Remembers the length up to the last visible character, so blanks inside a row stay
            // and trailing ones go, whatever their attribute. It is taken from the string, not the
            // column, so glyphs longer than one byte are not cut.
            if (character != ' ' && character != 0) kept = line.size();
        }
        out += line.substr(0, kept) + "\n";
    }
    if (!attributes) return out;
    out += "\n";
    for (int row = 0; row < PC_SCREEN_ROWS; ++row) {
        char text[16];
        snprintf(text, sizeof text, "%2d:", row);
        std::string line = text;
        for (int column = 0; column < PC_SCREEN_COLUMNS;) {
            uint8_t attribute = memory[COLOUR_TEXT_MEMORY + (row * PC_SCREEN_COLUMNS + column) * 2 + 1];
            // A run starts at one cell, so `column` always advances, and the bound keeps it from
            // reaching into the next row. Ten cells of 1Fh and seventy of 07h give "1F*10 07*70".
            int run = 1;
            while (column + run < PC_SCREEN_COLUMNS &&
                   memory[COLOUR_TEXT_MEMORY + (row * PC_SCREEN_COLUMNS + column + run) * 2 + 1] == attribute)
                ++run;
            snprintf(text, sizeof text, " %02X*%d", attribute, run);
            line += text;
            column += run;
        }
        out += line + "\n";
    }
    return out +
           "Each row's attributes as runs: AA*N is N columns in attribute AAh, its high digit the\n"
           "background (8 and up: blinking), its low digit the foreground; 07 is light grey on black.\n";
}
