/*
 * Builds each frame as a grid of cells from the PC's memory, the status text and the trace lines,
 * then compares that grid with the one last sent and returns the escape sequences for the
 * difference. The picture depends on the BIOS data area, which supplies the video mode, page
 * offset and cursor. The layout, the colour depth and the last grid are file-level state shared by
 * the helpers, so screen_reset must run before the first screen_frame and again whenever the
 * terminal's size changes. Nothing is written here: the caller must send each returned string in
 * full and in order, since the cells are recorded as shown once the string is built.
 */
#include "terminal_screen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cp437.h"
#include "vga_palette.h"

namespace {

constexpr uint32_t TEXT_MEMORY = 0xB8000, MONOCHROME_TEXT_MEMORY = 0xB0000, FRAME_BUFFER = 0xA0000;
constexpr uint32_t BIOS_DATA_AREA = 0x400;
constexpr uint16_t BDA_VIDEO_MODE = 0x49, BDA_SCREEN_COLUMNS = 0x4A, BDA_PAGE_OFFSET = 0x4E;
constexpr uint16_t BDA_CURSOR_POSITION = 0x50, BDA_CURSOR_SHAPE = 0x60, BDA_ACTIVE_PAGE = 0x62;
constexpr uint8_t MODE_13H = 0x13, MONOCHROME_MODE = 0x07;
constexpr uint16_t CURSOR_HIDDEN = 0x2000;
constexpr int TEXT_ROWS = 25, TEXT_COLUMNS = 80;
constexpr int GRAPHICS_WIDTH = 320, GRAPHICS_HEIGHT = 200;
constexpr uint8_t ATTRIBUTE_BLINK = 0x80;

constexpr const char* UPPER_HALF_BLOCK = "\u2580";

// The glyph is borrowed, and `shown` keeps it from one frame to the next, so it must point to
// storage that outlasts the frame. `plain` wins over `reverse`, and either one makes style_code
// ignore the colours and blink.
struct cell {
    const char* glyph;
    rgb_colour foreground, background;
    bool blink;
    bool plain;    // the terminal's own colours (outside the PC's screen)
    bool reverse;  // the status line
};

bool same_colour(rgb_colour a, rgb_colour b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
bool same_style(const cell& a, const cell& b)
{
    if (a.plain != b.plain || a.reverse != b.reverse) return false;
    // Plain cells are drawn without their colours, so a difference in those must not cause a
    // redraw.
    if (a.plain) return true;
    return a.blink == b.blink && same_colour(a.foreground, b.foreground) &&
           same_colour(a.background, b.background);
}
// Both glyphs must be non-null. The blank cells that screen_reset stores have null glyphs, so
// callers check shown_valid before comparing.
bool same_cell(const cell& a, const cell& b) { return strcmp(a.glyph, b.glyph) == 0 && same_style(a, b); }

screen_layout layout;
colour_depth depth;
std::vector<cell> shown;  // what the terminal shows now
bool shown_valid;
std::string shown_cursor;
// The second byte of each entry stays zero from static initialisation, which makes each entry a
// one-character string once screen_reset has filled in the first.
char ascii_glyphs[128][2];

// The PC's 16 text colours in the order of the terminal's 8 basic colours.
constexpr int text_to_terminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Returns only the parameters, without the escape or the final "m", so that style_code can join
// foreground and background in one sequence.
std::string colour_code(rgb_colour colour, bool background)
{
    char code[32];
    switch (depth) {
    case colour_depth::true_colour:
        snprintf(code, sizeof code, "%d;2;%d;%d;%d", background ? 48 : 38, colour.red, colour.green,
                 colour.blue);
        break;
    case colour_depth::xterm_256:
        snprintf(code, sizeof code, "%d;5;%d", background ? 48 : 38, nearest_xterm_256(colour));
        break;
    case colour_depth::ansi_16: {
        int text = nearest_text_colour(colour);
        // Codes 30 to 37 are the basic foregrounds and 90 to 97 the bright ones, with 10 more for
        // a background. Text colour 12 gives 90 + text_to_terminal[4] = 91 as foreground and 101
        // as background.
        int base = (text >= 8 ? 90 : 30) + (background ? 10 : 0);
        snprintf(code, sizeof code, "%d", base + text_to_terminal[text & 7]);
        break;
    }
    }
    return code;
}

// Each sequence starts with a 0, which clears the earlier style, so blink or reverse from the
// previous cell can't leak into this one.
std::string style_code(const cell& c)
{
    if (c.plain) return "\x1b[0m";
    if (c.reverse) return "\x1b[0;7m";
    return std::string("\x1b[0;") + (c.blink ? "5;" : "") + colour_code(c.foreground, false) + ";" +
           colour_code(c.background, true) + "m";
}

// The mask wraps addresses at 1 MiB, so a large page offset can't read past the PC's memory.
uint8_t byte_at(const uint8_t* memory, uint32_t address) { return memory[address & 0xFFFFF]; }
uint16_t word_at(const uint8_t* memory, uint32_t address)
{
    return uint16_t(byte_at(memory, address) | byte_at(memory, address + 1) << 8);
}

int screen_rows_available()
{
    int rows = layout.rows - (layout.status_line && layout.rows > TEXT_ROWS ? 1 : 0);
    if (layout.trace_pane && rows > TEXT_ROWS) rows = TEXT_ROWS;
    return rows;
}

void put_text(std::vector<cell>& cells, int row, const std::string& text, bool reverse)
{
    int column = 0;
    for (size_t i = 0; i < text.size() && column < layout.columns; ++column) {
        cell& c = cells[row * layout.columns + column];
        c.plain = !reverse;
        c.reverse = reverse;
        // The trace and status texts are ASCII.
        unsigned char byte = static_cast<unsigned char>(text[i++]);
        c.glyph = byte >= 0x20 && byte < 0x7F ? ascii_glyphs[byte] : "?";
    }
    // The reverse bar runs on to the right edge. Plain lines need no padding because the grid
    // starts out as plain blanks.
    for (; reverse && column < layout.columns; ++column) {
        cell& c = cells[row * layout.columns + column];
        c.plain = false;
        c.reverse = true;
    }
}

void draw_text_mode(std::vector<cell>& cells, const uint8_t* memory, uint8_t mode, int rows)
{
    int columns = word_at(memory, BIOS_DATA_AREA + BDA_SCREEN_COLUMNS);
    // A column count of zero or above 80 in the BIOS data is replaced by 80.
    if (columns <= 0 || columns > TEXT_COLUMNS) columns = TEXT_COLUMNS;
    uint32_t base = (mode == MONOCHROME_MODE ? MONOCHROME_TEXT_MEMORY : TEXT_MEMORY) +
                    word_at(memory, BIOS_DATA_AREA + BDA_PAGE_OFFSET);
    for (int row = 0; row < TEXT_ROWS && row < rows; ++row) {
        for (int column = 0; column < columns && column < layout.columns; ++column) {
            // Rows in PC memory are spaced by the PC's column count, not the terminal's, so a
            // narrow terminal crops the right side instead of shearing the picture. Each character
            // takes two bytes, the code and then its attribute.
            uint32_t at = base + uint32_t(row * columns + column) * 2;
            uint8_t character = byte_at(memory, at), attribute = byte_at(memory, at + 1);
            cell& c = cells[row * layout.columns + column];
            c.glyph = cp437_glyph(character);
            c.foreground = vga_colour(attribute & 0x0F);
            // Bit 7 is blink, so the background has only three bits: attribute 0x9E is blinking
            // colour 14 on colour 1.
            c.background = vga_colour(attribute >> 4 & 0x07);
            c.blink = attribute & ATTRIBUTE_BLINK;
            c.plain = false;
        }
    }
}

// Each terminal cell shows two pixels of the frame buffer, one above the other.
void draw_mode_13h(std::vector<cell>& cells, const uint8_t* memory, int rows)
{
    for (int row = 0; row < rows; ++row) {
        int top_y = (2 * row) * GRAPHICS_HEIGHT / (2 * rows);
        int bottom_y = (2 * row + 1) * GRAPHICS_HEIGHT / (2 * rows);
        for (int column = 0; column < layout.columns; ++column) {
            // Samples the middle of the column's share of the width: with 80 columns, column 0
            // reads x = 2 and column 79 reads x = 318.
            int x = (2 * column + 1) * GRAPHICS_WIDTH / (2 * layout.columns);
            uint8_t top = byte_at(memory, FRAME_BUFFER + uint32_t(top_y * GRAPHICS_WIDTH + x));
            uint8_t bottom = byte_at(memory, FRAME_BUFFER + uint32_t(bottom_y * GRAPHICS_WIDTH + x));
            cell& c = cells[row * layout.columns + column];
            // The half block paints the upper pixel in the foreground and leaves the lower one to
            // the background; for two equal pixels the background alone is enough.
            c.glyph = top == bottom ? " " : UPPER_HALF_BLOCK;
            c.foreground = vga_colour(top);
            c.background = vga_colour(bottom);
            c.blink = false;
            c.plain = false;
        }
    }
}

}  // namespace

colour_depth detect_colour_depth()
{
    const char* colour_term = getenv("COLORTERM");
    if (colour_term && (strcmp(colour_term, "truecolor") == 0 || strcmp(colour_term, "24bit") == 0))
        return colour_depth::true_colour;
    const char* term = getenv("TERM");
    if (term && strstr(term, "256color")) return colour_depth::xterm_256;
    return colour_depth::ansi_16;
}

void screen_reset(const screen_layout& new_layout, colour_depth new_depth)
{
    layout = new_layout;
    depth = new_depth;
    shown.assign(size_t(layout.rows) * layout.columns, cell{});
    // Makes the next frame clear the terminal and send each cell without looking at the null
    // glyphs just stored.
    shown_valid = false;
    shown_cursor.clear();
    for (int c = 0; c < 128; ++c) ascii_glyphs[c][0] = char(c);
}

std::string screen_frame(const uint8_t* memory, const std::string& status,
                         const std::deque<std::string>& trace_lines)
{
    std::vector<cell> cells(size_t(layout.rows) * layout.columns, cell{" ", {}, {}, false, true, false});
    int rows = screen_rows_available();
    uint8_t mode = byte_at(memory, BIOS_DATA_AREA + BDA_VIDEO_MODE);
    bool graphics = mode == MODE_13H;
    if (graphics)
        draw_mode_13h(cells, memory, rows);
    else
        draw_text_mode(cells, memory, mode, rows);
    bool has_status = layout.status_line && layout.rows > TEXT_ROWS;
    if (has_status) put_text(cells, layout.rows - 1, status, true);
    if (layout.trace_pane) {
        // With 25 rows or fewer the count is zero or negative and the loop below draws nothing.
        int first = TEXT_ROWS, last = layout.rows - (has_status ? 1 : 0);  // rows [first, last)
        int count = last - first;
        // Keeps the newest lines: 8 lines in a pane of 5 skip the first 3.
        int skip = int(trace_lines.size()) > count ? int(trace_lines.size()) - count : 0;
        for (int i = 0; i < count && skip + i < int(trace_lines.size()); ++i)
            put_text(cells, first + i, trace_lines[size_t(skip + i)], false);
    }

    std::string out;
    if (!shown_valid) out += "\x1b[0m\x1b[2J";
    const cell* style = nullptr;  // the style the terminal has now, if known
    cell current_style{};
    int cursor_row = -1, cursor_column = -1;
    for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
            const cell& wanted = cells[row * layout.columns + column];
            cell& now = shown[row * layout.columns + column];
            if (shown_valid && same_cell(wanted, now)) continue;
            // A printed glyph moves the terminal's cursor one column on, so a run of changed cells
            // needs one move. After the last column the tracked position matches no cell, so the
            // next row gets its own move and doesn't rely on line wrap.
            if (row != cursor_row || column != cursor_column) {
                char move[32];
                snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
                out += move;
            }
            if (!style || !same_style(current_style, wanted)) {
                out += style_code(wanted);
                current_style = wanted;
                style = &current_style;
            }
            out += wanted.glyph;
            now = wanted;
            cursor_row = row;
            cursor_column = column + 1;
        }
    }
    // Hides the cursor while cells are painted, so it doesn't flicker across the screen, and
    // resets the style so that none carries over to the next frame, which starts with the style
    // unknown.
    if (!out.empty()) out = "\x1b[?25l" + out + "\x1b[0m";
    shown_valid = true;

    // The PC's cursor, where the BIOS says it is.
    uint8_t page = byte_at(memory, BIOS_DATA_AREA + BDA_ACTIVE_PAGE) & 7;
    // There is a two-byte position for each of eight pages, so page 3 is read at 0x456. The high
    // byte is the row: 0x0A05 means row 10, column 5.
    uint16_t position = word_at(memory, BIOS_DATA_AREA + BDA_CURSOR_POSITION + 2u * page);
    uint16_t shape = word_at(memory, BIOS_DATA_AREA + BDA_CURSOR_SHAPE);
    int row = position >> 8, column = position & 0xFF;
    char cursor[40];
    if (!graphics && !(shape & CURSOR_HIDDEN) && row < rows && row < TEXT_ROWS && column < layout.columns)
        snprintf(cursor, sizeof cursor, "\x1b[%d;%dH\x1b[?25h", row + 1, column + 1);
    else
        snprintf(cursor, sizeof cursor, "\x1b[?25l");
    // Painting moves and hides the cursor, so its sequence can be left out only when no cell was
    // sent and it is the same as last time. The result is then empty.
    if (out.empty() && shown_cursor == cursor) return out;
    shown_cursor = cursor;
    return out + cursor;
}
