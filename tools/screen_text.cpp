/*
 * Describes the PC's memory and the end of a run in words. The BIOS mode byte decides how the
 * screen is read: mode 13h gives one line about its pixels, any other mode is taken as 80x25 cells
 * of a character byte followed by an attribute byte. The memory is only read, and no state is kept
 * between calls.
 */
#include <stdio.h>

#include "cp437.h"
#include "runner.h"

namespace {

constexpr uint32_t TEXT_MEMORY = 0xB8000, FRAME_BUFFER = 0xA0000, FRAME_BUFFER_SIZE = 64000;
constexpr uint32_t BDA_VIDEO_MODE = 0x449;
constexpr uint8_t MODE_13H = 0x13;
constexpr int ROWS = 25, COLUMNS = 80;

std::string frame_buffer_text(const uint8_t* memory)
{
    const uint8_t* pixels = memory + FRAME_BUFFER;
    // Ends as the offset of the first byte that differs from pixel 0, or as 64000 when none does.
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

std::string screen_as_text(const uint8_t* memory, bool attributes)
{
    if (memory[BDA_VIDEO_MODE] == MODE_13H) return frame_buffer_text(memory);
    std::string out;
    for (int row = 0; row < ROWS; ++row) {
        std::string line;
        size_t kept = 0;
        for (int column = 0; column < COLUMNS; ++column) {
            uint8_t character = memory[TEXT_MEMORY + (row * COLUMNS + column) * 2];
            line += cp437_glyph(character);
            // A length in bytes, not a column, so the cut falls after a whole glyph however many
            // bytes it takes. Character 0 counts as blank too, and a blank row keeps 0 and becomes
            // an empty line.
            if (character != ' ' && character != 0) kept = line.size();
        }
        out += line.substr(0, kept) + "\n";
    }
    if (!attributes) return out;
    out += "\n";
    for (int row = 0; row < ROWS; ++row) {
        char text[16];
        snprintf(text, sizeof text, "%2d:", row);
        std::string line = text;
        for (int column = 0; column < COLUMNS;) {
            uint8_t attribute = memory[TEXT_MEMORY + (row * COLUMNS + column) * 2 + 1];
            int run = 1;
            // The bound ends a run with its row, so each row's runs add up to 80: seven columns of
            // 07 and the rest 1F give "07*7 1F*73".
            while (column + run < COLUMNS &&
                   memory[TEXT_MEMORY + (row * COLUMNS + column + run) * 2 + 1] == attribute)
                ++run;
            snprintf(text, sizeof text, " %02X*%d", attribute, run);
            line += text;
            column += run;
        }
        out += line + "\n";
    }
    return out + "Each row's attributes as runs: AA*N is N columns in attribute AAh, its high digit the\n"
                 "background (8 and up: blinking), its low digit the foreground; 07 is light grey on black.\n";
}

std::string outcome_text(sim::outcome how, int exit_code, const std::string& message, sim::clocks at)
{
    char time[48];
    // Divided as doubles, since whole-number division would lose the fraction of a second.
    snprintf(time, sizeof time, " at %.6f s", double(at) / double(sim::PIT_INPUT_HZ));
    switch (how) {
    case sim::outcome::ended: return "the program ended with exit code " + std::to_string(exit_code) + time;
    case sim::outcome::hang: return std::string("the program hangs") + time + ": " + message;
    case sim::outcome::time_limit: return std::string("the time limit passed") + time + ", the program still running";
    case sim::outcome::fault:
        return std::string("the simulated PC stopped on a fault") + time + ": " + message;
    case sim::outcome::running: break;
    }
    return "the program is still running";
}
