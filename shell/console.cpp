#include "console.h"

#include "pc_hardware.h"
#include "platform.h"
#include "runtime.h"

namespace {

constexpr uint8_t TEXT_MODE_80X25_COLOUR = 0x03;
constexpr uint8_t MONOCHROME_TEXT_MODE = 0x07;
constexpr uint16_t COLOUR_TEXT_SEGMENT = 0xB800;
constexpr uint16_t MONOCHROME_TEXT_SEGMENT = 0xB000;

constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr uint16_t BDA_VIDEO_MODE = 0x49;       // byte
constexpr uint16_t BDA_SCREEN_COLUMNS = 0x4A;   // word
constexpr uint16_t BDA_SCREEN_LAST_ROW = 0x84;  // byte, rows less one

constexpr uint8_t BLINK = 0x80;
constexpr uint8_t BACKGROUND_BITS = 0x70;
constexpr uint8_t FOREGROUND_BITS = 0x0F;

constexpr uint8_t CTRL_BREAK_CHARACTER = 3;
constexpr char CR = '\r';
constexpr char LF = '\n';

uint8_t screen_mode;  // the video mode the console's screen was taken from
uint16_t text_segment;
uint8_t screen_columns;
uint8_t screen_last_row;
uint8_t cursor_row;
uint8_t cursor_column;

INTERRUPT_HANDLER(break_hook) { break_requested = 1; }

bool is_text_mode(uint8_t mode) { return mode <= TEXT_MODE_80X25_COLOUR || mode == MONOCHROME_TEXT_MODE; }

// The screen of the video mode now set: where its text memory is, its size, and the cursor.
void take_screen(uint8_t mode)
{
    screen_mode = mode;
    text_segment = mode == MONOCHROME_TEXT_MODE ? MONOCHROME_TEXT_SEGMENT : COLOUR_TEXT_SEGMENT;
    screen_columns = uint8_t(far_read_word(BIOS_DATA_SEGMENT, BDA_SCREEN_COLUMNS));
    screen_last_row = far_read_byte(BIOS_DATA_SEGMENT, BDA_SCREEN_LAST_ROW);
    uint16_t cursor = get_cursor_position();
    cursor_row = uint8_t(cursor >> 8);
    cursor_column = uint8_t(cursor);
}

// A program that sets a video mode itself (keydemo back to mode 03h, whichever text mode it
// started in) moves the screen: the console takes it again before it writes, so that its text
// goes where that mode shows it.
void follow_video_mode()
{
    uint8_t mode = far_read_byte(BIOS_DATA_SEGMENT, BDA_VIDEO_MODE);
    if (mode != screen_mode) take_screen(mode);
}

// The whole screen scrolled up by `lines` (0 blanks it), new rows in text_attribute.
void scroll_screen(uint8_t lines)
{
    scroll_window_up(lines, text_attribute, 0, 0, screen_last_row, uint8_t(screen_columns - 1));
}

void line_feed()
{
    if (cursor_row < screen_last_row) {
        ++cursor_row;
        return;
    }
    scroll_screen(1);
}

// Where the cursor's character and attribute are in text memory. Out of line: inlined into the
// text loop below it measured 32 bytes larger on the real machine.
[[gnu::noinline]] uint16_t cursor_cell() { return uint16_t((cursor_row * screen_columns + cursor_column) * 2); }

// CR and LF: to the start of the next line, scrolling at the bottom.
void line_end()
{
    cursor_column = 0;
    line_feed();
}

// The characters at the cursor: CR to the line's start, LF to the next line, every other one
// written in text_attribute. A text without line ends goes to consecutive cells in runs, each as
// long as the row has room for; any other text one character at a time.
void write_characters(text line)
{
    follow_video_mode();
    const char* next = line.characters;
    const char* const end = next + line.length;
    while (next != end) {
        if (*next == CR) {
            cursor_column = 0;
            ++next;
        } else if (*next == LF) {
            line_feed();
            ++next;
        } else {
            uint8_t run = uint8_t(screen_columns - cursor_column);
            if (run > end - next) run = uint8_t(end - next);
            if (line.has_line_ends) run = 1;
            uint16_t cell = cursor_cell();
            next = far_write_characters(text_segment, cell, next, run, text_attribute);
            cursor_column = uint8_t(cursor_column + run);
            if (cursor_column == screen_columns) line_end();
        }
    }
}

// A pending Ctrl+Break ends the program: the keys typed before it go, "^C" and a line end are
// written, exit code 255. Inside an interrupt handler (interrupts disabled) the request waits for
// the main flow: ending there would leave the interrupt unacknowledged and its vector pointing
// into the ended program.
void break_check()
{
    if (!break_requested || !interrupts_enabled()) return;
    break_requested = 0;
    while (key_available()) read_key();
    write_characters("^C\r\n");
    set_cursor_position(cursor_row, cursor_column);
    end_program(255);
}

}  // namespace

volatile uint8_t text_attribute;
volatile uint8_t pending_character;
volatile uint8_t break_requested;

void console_start()
{
    uint8_t mode = get_video_mode();
    if (!is_text_mode(mode)) {
        mode = TEXT_MODE_80X25_COLOUR;
        set_video_mode(mode);
    }
    take_screen(mode);
    text_attribute = uint8_t(far_read_byte(text_segment, uint16_t(cursor_cell() + 1)) & ~BLINK);

    pending_character = 0;
    break_requested = 0;
    set_interrupt_vector(BREAK_VECTOR, break_hook);
    set_output_close_routine(break_check);
}

void console_set_text_colour(uint8_t colour)
{
    if (colour > FOREGROUND_BITS) colour = (colour & FOREGROUND_BITS) | BLINK;
    text_attribute = uint8_t((text_attribute & BACKGROUND_BITS) | colour);
}

void console_clear()
{
    follow_video_mode();
    scroll_screen(0);
    cursor_row = 0;
    cursor_column = 0;
    set_cursor_position(0, 0);
}

void console_write(text line)
{
    write_characters(line);
    set_cursor_position(cursor_row, cursor_column);
    break_check();
}

void console_write_line(text line PLATFORM_CALL_SITE_PARAMETERS)
{
    PLATFORM_CALLS_FOR_CALLER();
    write_characters(line);
    line_end();
    set_cursor_position(cursor_row, cursor_column);
    break_check();
    check_output();
}

uint8_t console_read_key()
{
    uint8_t character = pending_character;
    if (character != 0) {
        pending_character = 0;
    } else {
        uint16_t key = read_key();
        character = uint8_t(key);
        if (key == 0) {
            character = CTRL_BREAK_CHARACTER;
        } else if (character == 0) {
            pending_character = uint8_t(key >> 8);
        }
    }
    break_check();
    return character;
}

bool console_key_waiting() { return pending_character != 0 || key_available(); }
