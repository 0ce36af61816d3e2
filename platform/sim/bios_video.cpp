// INT 10h: mode set (text modes 00h-03h and 07h, graphics mode 13h), cursor, scroll, teletype.
#include <string.h>

#include "bios.h"
#include "bios_data_area.h"
#include "machine.h"

namespace sim {

namespace {

constexpr uint8_t MODE_13H = 0x13;
constexpr uint8_t MONOCHROME_MODE = 0x07;
constexpr uint8_t NO_CLEAR = 0x80;
constexpr uint16_t COLOUR_TEXT_SEGMENT = 0xB800;
constexpr uint16_t MONOCHROME_TEXT_SEGMENT = 0xB000;
constexpr uint16_t GRAPHICS_SEGMENT = 0xA000;
constexpr uint32_t TEXT_MEMORY_SIZE = 0x8000;
constexpr uint32_t GRAPHICS_MEMORY_SIZE = 0x10000;
constexpr uint8_t ROWS = 25;
constexpr uint16_t BLANK = 0x0720;

// Follows the mode byte in the BIOS data area, so a new mode has to be stored there before any
// cell is addressed.
uint32_t text_base()
{
    return linear(bda_byte(BDA_VIDEO_MODE) == MONOCHROME_MODE ? MONOCHROME_TEXT_SEGMENT : COLOUR_TEXT_SEGMENT,
                  0);
}
uint8_t columns() { return uint8_t(bda_word(BDA_SCREEN_COLUMNS)); }
// A cell is two bytes, character then attribute: row 2, column 5 on 80 columns lies 330 bytes past
// the base.
uint32_t cell(uint8_t row, uint8_t column) { return text_base() + (row * columns() + column) * 2u; }

}  // namespace

void video_set_mode(uint8_t requested)
{
    // Bit 7 is a request to keep the screen's contents, not part of the mode: 83h sets mode 03h
    // without clearing.
    uint8_t mode = requested & ~NO_CLEAR;
    bool graphics = mode == MODE_13H;
    uint8_t screen_columns = mode <= 0x01 ? 40 : graphics ? 40 : 80;
    set_bda_byte(BDA_VIDEO_MODE, mode);
    set_bda_word(BDA_SCREEN_COLUMNS, screen_columns);
    // 40 columns need 2000 bytes and get a 2048-byte page; 80 columns need 4000 and get 4096.
    set_bda_word(BDA_PAGE_SIZE, graphics ? 0 : uint16_t(screen_columns * ROWS * 2 <= 2048 ? 2048 : 4096));
    set_bda_word(BDA_PAGE_OFFSET, 0);
    for (int page = 0; page < 8; ++page) set_bda_word(uint16_t(BDA_CURSOR_POSITION + 2 * page), 0);
    set_bda_word(BDA_CURSOR_SHAPE, 0x0607);
    set_bda_byte(BDA_ACTIVE_PAGE, 0);
    set_bda_word(BDA_CRTC_PORT, mode == MONOCHROME_MODE ? 0x3B4 : 0x3D4);
    set_bda_byte(BDA_SCREEN_LAST_ROW, ROWS - 1);
    set_bda_word(BDA_CHARACTER_HEIGHT, graphics ? 8 : 16);
    if (requested & NO_CLEAR) return;
    if (graphics) {
        memset(memory() + linear(GRAPHICS_SEGMENT, 0), 0, GRAPHICS_MEMORY_SIZE);
    } else {
        // All 32 KiB are blanked, not just the visible page, in the segment of the mode stored
        // above.
        for (uint32_t offset = 0; offset < TEXT_MEMORY_SIZE; offset += 2)
            write_word(text_base() + offset, BLANK);
    }
}

void video_set_cursor(uint8_t row, uint8_t column)
{
    set_bda_word(BDA_CURSOR_POSITION, uint16_t(row << 8 | column));
}

uint16_t video_cursor() { return bda_word(BDA_CURSOR_POSITION); }

void video_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                     uint8_t right)
{
    record(event_kind::window_scrolled, lines, attribute, 0,
           uint32_t(top) << 24 | uint32_t(left) << 16 | uint32_t(bottom) << 8 | right);
    uint8_t height = uint8_t(bottom - top + 1);
    // Zero lines, or more than the window holds, blanks the whole window.
    if (lines == 0 || lines > height) lines = height;
    // Top row first, so that each row is read before it is overwritten. Scrolling rows 0 to 24 by
    // one, row 0 takes row 1 and row 24 is blanked, as 25 is past the bottom.
    for (uint8_t row = top; row <= bottom; ++row) {
        for (uint8_t column = left; column <= right; ++column) {
            uint16_t value = row + lines <= bottom ? read_word(cell(uint8_t(row + lines), column))
                                                   : uint16_t(attribute << 8 | ' ');
            write_word(cell(row, column), value);
        }
    }
}

// Writes a character at the cursor in the attribute already there, as DOS's console output does
// through the BIOS.
void video_teletype(char character)
{
    uint16_t cursor = video_cursor();
    uint8_t row = uint8_t(cursor >> 8), column = uint8_t(cursor);
    uint8_t last_row = bda_byte(BDA_SCREEN_LAST_ROW);
    switch (character) {
    case '\r': column = 0; break;
    case '\n': ++row; break;
    case '\b':
        if (column > 0) --column;
        break;
    case '\a': break;
    default:
        write_byte(cell(row, column), uint8_t(character));
        // A character in the last column wraps at once: on 80 columns, column 79 becomes column 0
        // of the next row.
        if (++column == columns()) {
            column = 0;
            ++row;
        }
    }
    if (row > last_row) {
        // Read before the scroll replaces this row, so the fresh line continues the colour of the
        // old last row's first cell.
        uint8_t attribute = read_byte(cell(last_row, 0) + 1);
        video_scroll_up(1, attribute, 0, 0, last_row, uint8_t(columns() - 1));
        row = last_row;
    }
    video_set_cursor(row, column);
}

void bios_video_install(uint8_t mode, uint8_t attribute, uint8_t row, uint8_t column)
{
    video_set_mode(mode);
    if (mode != MODE_13H) {
        // Recolours the visible page alone, 4000 bytes on 80 columns. The cursor has to be placed
        // after the mode set, which zeroes all eight positions.
        uint32_t size = uint32_t(columns()) * ROWS * 2;
        for (uint32_t offset = 0; offset < size; offset += 2)
            write_word(text_base() + offset, uint16_t(attribute << 8 | ' '));
        video_set_cursor(row, column);
    }
}

}  // namespace sim
