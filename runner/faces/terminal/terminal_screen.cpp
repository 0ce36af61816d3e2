/*
 * Draws by difference: screen_frame composes the whole terminal as a grid of cells, compares it
 * with the grid last sent, and returns escape sequences for the cells that differ. It writes
 * nothing itself, but records those cells as shown while it builds the string, so the caller has
 * to send each string whole and in order. screen_reset comes before the first frame and whenever
 * the layout changes or the terminal has lost its contents. It sets the layout and colour depth
 * that the helpers read from file scope, and makes the next frame redraw everything.
 */
#include "terminal_screen.h"

#include <stdio.h>
#include <string.h>

#include "cp437.h"
#include "pc_screen.h"

namespace {

constexpr const char* UPPER_HALF_BLOCK = "\u2580";

enum class cell_style : uint8_t {
    terminal,  // the terminal's own colours (outside the PC's screen)
    pc,        // the PC's colours: foreground and background
    role,      // a pane's text: a foreground colour (or none) on the terminal's background
    status,    // the status line: reverse video
};

struct cell {
    // Room for the longest UTF-8 character, four bytes, and the closing zero that strcmp and the
    // output rely on.
    char glyph[5] = " ";  // one character in UTF-8
    cell_style style = cell_style::terminal;
    rgb_colour foreground{}, background{};
    bool blink = false, bold = false, reverse = false, has_foreground = false;
};

bool same_colour(rgb_colour a, rgb_colour b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
// Compares only the fields that style_code uses for the style in question. A leftover colour in a
// cell without a foreground therefore causes no needless redraw. A field newly used in style_code
// has to be compared here too, or its changes would never reach the terminal.
bool same_style(const cell& a, const cell& b)
{
    if (a.style != b.style) return false;
    switch (a.style) {
    case cell_style::terminal:
    case cell_style::status: return true;
    case cell_style::pc:
        return a.blink == b.blink && same_colour(a.foreground, b.foreground) &&
               same_colour(a.background, b.background);
    case cell_style::role:
        return a.bold == b.bold && a.reverse == b.reverse && a.has_foreground == b.has_foreground &&
               (!a.has_foreground || same_colour(a.foreground, b.foreground));
    }
    return false;
}
bool same_cell(const cell& a, const cell& b) { return strcmp(a.glyph, b.glyph) == 0 && same_style(a, b); }

// How each role looks: a colour of the VGA's text palette where it has one, bold, reverse.
struct role_look {
    text_role role;
    int text_colour;  // -1: the terminal's own
    bool bold, reverse;
};
constexpr role_look role_looks[] = {
    {text_role::plain, -1, false, false},  {text_role::dim, 8, false, false},
    {text_role::heading, -1, true, false}, {text_role::program, 11, false, false},  // bright cyan
    {text_role::bios, 14, false, false},                                            // yellow
    {text_role::dos, 10, false, false},                                             // bright green
    {text_role::changed, -1, true, true},  {text_role::warning, 12, true, false},   // bright red
    {text_role::match, 14, true, true},                                             // yellow, reversed
};

screen_layout layout;
colour_depth depth;
std::vector<cell> shown;  // what the terminal shows now
// While false, the cells in `shown` say nothing about the terminal, and screen_frame sends every
// cell without comparing.
bool shown_valid;
std::string shown_cursor;

// The PC's 16 text colours in the order of the terminal's 8 basic colours.
constexpr int text_to_terminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Gives only the parameters, without the opening escape or the closing m, so that style_code can
// join foreground and background in one sequence.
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
        // The bright half of the palette starts at 90 instead of 30, and a background adds 10.
        // Text colour 14 as foreground gives 90 + text_to_terminal[6] = 93; text colour 1 as
        // background gives 40 + 4 = 44.
        int base = (text >= 8 ? 90 : 30) + (background ? 10 : 0);
        snprintf(code, sizeof code, "%d", base + text_to_terminal[text & 7]);
        break;
    }
    }
    return code;
}

// Each sequence starts with 0, which clears the attributes before it, so a style can follow any
// other without bold, blink or reverse carrying over.
std::string style_code(const cell& c)
{
    switch (c.style) {
    case cell_style::terminal: return "\x1b[0m";
    case cell_style::status: return "\x1b[0;7m";
    case cell_style::pc:
        return std::string("\x1b[0;") + (c.blink ? "5;" : "") + colour_code(c.foreground, false) + ";" +
               colour_code(c.background, true) + "m";
    case cell_style::role:
        return std::string("\x1b[0") + (c.bold ? ";1" : "") + (c.reverse ? ";7" : "") +
               (c.has_foreground ? ";" + colour_code(c.foreground, false) : "") + "m";
    }
    return "\x1b[0m";
}

// The row and column must lie inside the layout, and the grid must have the layout's size. In an
// 80-column layout, column 80 would index the first cell of the next row.
cell& cell_at(std::vector<cell>& cells, int row, int column)
{
    return cells[size_t(row * layout.columns + column)];
}

void set_glyph(cell& c, const char* glyph)
{
    strncpy(c.glyph, glyph, sizeof c.glyph - 1);
    // strncpy leaves out the closing zero when the glyph fills the space it is given.
    c.glyph[sizeof c.glyph - 1] = 0;
}

// Puts `text` (UTF-8) from `column` on, at most `width` cells; returns the column after it.
int put_text(std::vector<cell>& cells, int row, int column, int width, const std::string& text,
             const cell& style)
{
    int end = column + width;
    for (size_t i = 0; i < text.size() && column < end;) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes the character takes: 0xC3 0xA9 is two bytes but one
        // cell. A stray continuation byte counts as one byte, so the loop always advances.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A character cut off at the end of the text is dropped, not sent as half a sequence.
        if (i + length > text.size()) break;
        cell& c = cell_at(cells, row, column++);
        c = style;
        // A control byte such as ESC or a newline would act on the terminal and move its cursor
        // away from where screen_frame reckons it to be. It becomes a question mark that fills one
        // cell.
        if (lead < 0x20 || lead == 0x7F || (lead >= 0x80 && lead < 0xC0))
            set_glyph(c, "?");
        else
            set_glyph(c, text.substr(i, length).c_str());
        i += length;
    }
    return column;
}

cell role_style(text_role role)
{
    cell style;
    style.style = cell_style::role;
    for (const role_look& look : role_looks) {
        if (look.role != role) continue;
        style.bold = look.bold;
        style.reverse = look.reverse;
        style.has_foreground = look.text_colour >= 0;
        if (style.has_foreground) style.foreground = vga_colour(uint8_t(look.text_colour));
    }
    return style;
}

void draw_pane(std::vector<cell>& cells, const pane_rect& rect, const std::vector<pane_line>& lines)
{
    for (int i = 0; i < rect.rows && i < int(lines.size()); ++i) {
        int column = rect.column;
        // Each span starts where the last one ended and gets what is left of the pane's width. In
        // a 40-column pane, a first span of 30 characters leaves 10; once the pane is full, the
        // width is 0 and further spans draw nothing.
        for (const text_span& span : lines[size_t(i)])
            column = put_text(cells, rect.row + i, column, rect.column + rect.columns - column, span.text,
                              role_style(span.role));
    }
}

void draw_text_mode(std::vector<cell>& cells, const uint8_t* memory, int first_pc_row)
{
    int columns = text_columns(memory);
    for (int row = 0; first_pc_row + row < PC_SCREEN_ROWS && row < layout.screen.rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            text_cell shown_cell = text_cell_at(memory, first_pc_row + row, column);
            cell& c = cell_at(cells, layout.screen.row + row, layout.screen.column + column);
            set_glyph(c, cp437_glyph(shown_cell.character));
            c.style = cell_style::pc;
            c.foreground = vga_colour(shown_cell.attribute & ATTRIBUTE_FOREGROUND);
            c.background = vga_colour(attribute_background(shown_cell.attribute));
            c.blink = shown_cell.attribute & ATTRIBUTE_BLINK;
        }
    }
}

// Each terminal cell shows two pixels of the frame buffer, one above the other.
void draw_mode_13h(std::vector<cell>& cells, const uint8_t* memory)
{
    pane_rect picture = graphics_picture(layout.screen);
    for (int row = 0; row < picture.rows; ++row) {
        int top_y = (2 * row) * GRAPHICS_HEIGHT / (2 * picture.rows);
        int bottom_y = (2 * row + 1) * GRAPHICS_HEIGHT / (2 * picture.rows);
        for (int column = 0; column < picture.columns; ++column) {
            // Samples the middle of the column's share of pixels: with 320 pixels in 80 columns,
            // column 0 takes x = 2 and column 79 takes x = 318.
            int x = (2 * column + 1) * GRAPHICS_WIDTH / (2 * picture.columns);
            uint8_t top = graphics_pixel(memory, x, top_y);
            uint8_t bottom = graphics_pixel(memory, x, bottom_y);
            cell& c = cell_at(cells, picture.row + row, picture.column + column);
            // The half block paints the upper pixel in the foreground and leaves the lower one to
            // the background. Two equal pixels need only the background, hence a space.
            set_glyph(c, top == bottom ? " " : UPPER_HALF_BLOCK);
            c.style = cell_style::pc;
            c.foreground = vga_colour(top);
            c.background = vga_colour(bottom);
            c.blink = false;
        }
    }
}

// The message, word-wrapped, in the middle of the terminal.
void draw_message(std::vector<cell>& cells, const std::string& message)
{
    std::vector<std::string> lines;
    int width = layout.columns > 4 ? layout.columns - 2 : layout.columns;
    std::string line, word;
    // Runs one step past the end, so that the last word is added to its line just as if a space
    // followed it.
    for (size_t i = 0; i <= message.size(); ++i) {
        if (i < message.size() && message[i] != ' ') {
            word += message[i];
            continue;
        }
        // The 1 is the space before the word: at width 10, "hello" and "world" need 11 and go on
        // two lines. A word wider than the width stays whole on its own line, and put_text cuts it
        // at the terminal's edge.
        if (!line.empty() && int(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    }
    if (!line.empty()) lines.push_back(line);
    int top = (layout.rows - int(lines.size())) / 2;
    for (int i = 0; i < int(lines.size()); ++i) {
        int row = top + i;
        // With more lines than rows, top is negative and lines at both ends can fall outside: 5
        // lines in 2 rows give top = -1, and only the second and third are drawn.
        if (row < 0 || row >= layout.rows) continue;
        int column = (layout.columns - int(lines[size_t(i)].size())) / 2;
        put_text(cells, row, column < 0 ? 0 : column, layout.columns, lines[size_t(i)], cell{});
    }
}

// Where the PC's cursor is to be shown, as the BIOS keeps it, or hidden.
std::string cursor_code(const uint8_t* memory, bool graphics, int first_pc_row)
{
    cursor_place cursor = text_cursor(memory);
    // From a row of the PC's screen to a row of the part in view; a cursor scrolled out of view is
    // hidden.
    cursor.row -= first_pc_row;
    bool in_view = cursor.row >= 0 && cursor.row < layout.screen.rows;
    char code[40];
    if (!graphics && cursor.shown && in_view)
        snprintf(code, sizeof code, "\x1b[%d;%dH\x1b[?25h", layout.screen.row + cursor.row + 1,
                 layout.screen.column + cursor.column + 1);
    else
        snprintf(code, sizeof code, "\x1b[?25l");
    return code;
}

}  // namespace

void screen_reset(const screen_layout& new_layout, colour_depth new_depth)
{
    layout = new_layout;
    depth = new_depth;
    // Sized anew because screen_frame reads this grid with the same row and column as the new one.
    shown.assign(size_t(layout.rows) * size_t(layout.columns), cell{});
    shown_valid = false;
    shown_cursor.clear();
}

std::string screen_frame(const frame_content& content)
{
    std::vector<cell> cells(size_t(layout.rows) * size_t(layout.columns), cell{});
    std::string cursor = "\x1b[?25l";
    // With a message, content.memory is not read and the cursor stays hidden.
    if (!content.message.empty()) {
        draw_message(cells, content.message);
    } else {
        bool graphics = graphics_mode(content.memory);
        if (graphics)
            draw_mode_13h(cells, content.memory);
        else
            draw_text_mode(cells, content.memory, content.first_pc_row);
        draw_pane(cells, layout.trace, content.trace);
        draw_pane(cells, layout.panel, content.panel);
        draw_pane(cells, layout.source, content.source);
        if (layout.status_row >= 0) {
            cell status;
            status.style = cell_style::status;
            // The whole row is filled first, so that the reverse video reaches the right edge when
            // the text is shorter.
            for (int column = 0; column < layout.columns; ++column)
                cell_at(cells, layout.status_row, column) = status;
            put_text(cells, layout.status_row, 0, layout.columns, content.status, status);
        }
        cursor = cursor_code(content.memory, graphics, content.first_pc_row);
    }

    std::string out;
    if (!shown_valid) out += "\x1b[0m\x1b[2J";
    const cell* style = nullptr;  // the style the terminal has now, if known
    cell current_style{};
    int cursor_row = -1, cursor_column = -1;
    for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
            const cell& wanted = cell_at(cells, row, column);
            cell& now = cell_at(shown, row, column);
            if (shown_valid && same_cell(wanted, now)) continue;
            // Writing a glyph moves the terminal's cursor one column on, so neighbouring changed
            // cells need one move between them. A new row always gets its own move, which avoids
            // relying on how the terminal wraps at the right edge.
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
    // The cursor is hidden while cells are drawn, so that it doesn't jump about. The closing reset
    // is why each frame starts with its style unknown.
    if (!out.empty()) out = "\x1b[?25l" + out + "\x1b[0m";
    shown_valid = true;
    // Nothing to send when neither a cell nor the cursor changed. After any drawing the cursor
    // code goes out again even if unchanged, because drawing hid and moved the cursor.
    if (out.empty() && shown_cursor == cursor) return out;
    shown_cursor = cursor;
    return out + cursor;
}
