/*
 * Finds out from the environment how many colours the terminal has, and matches a VGA colour to
 * the nearest palette entry by trying each candidate in turn.
 */
#include "terminal_colours.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The square of the distance, without a root, since only the order counts. At most 9 * 255 * 255 =
// 585225, well within an int.
int distance(rgb_colour a, rgb_colour b)
{
    int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    // Weighted as the eye weighs the primaries, roughly.
    return 3 * red * red + 4 * green * green + 2 * blue * blue;
}

constexpr uint8_t cube_levels[6] = {0, 95, 135, 175, 215, 255};

// For 16..255 only. Index 110 is cube entry 94, with digits 2, 3, 4 in base 6: the levels 135,
// 175, 215.
rgb_colour xterm_colour(int index)
{
    if (index >= 232) {
        auto level = uint8_t(8 + 10 * (index - 232));
        return {level, level, level};
    }
    int cube = index - 16;
    return {cube_levels[cube / 36], cube_levels[cube / 6 % 6], cube_levels[cube % 6]};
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

uint8_t nearest_xterm_256(rgb_colour colour)
{
    int best = 16, best_distance = distance(colour, xterm_colour(16));
    for (int index = 17; index < 256; ++index) {
        int d = distance(colour, xterm_colour(index));
        // Strictly less, so on a tie the lower index stays.
        if (d < best_distance) best = index, best_distance = d;
    }
    return uint8_t(best);
}

uint8_t nearest_text_colour(rgb_colour colour)
{
    int best = 0, best_distance = distance(colour, vga_colour(0));
    for (int index = 1; index < 16; ++index) {
        int d = distance(colour, vga_colour(uint8_t(index)));
        if (d < best_distance) best = index, best_distance = d;
    }
    return uint8_t(best);
}
