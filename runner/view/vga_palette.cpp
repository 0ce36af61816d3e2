#include "vga_palette.h"

namespace {

constexpr uint8_t DAC_MAX = 63;

// The 16 text colours (RGBI, with dark yellow turned into brown), as the first 16 DAC entries.
constexpr rgb_colour text_colours[16] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

// Entries 16..31: a ramp of 16 greys.
constexpr uint8_t grey_ramp[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// Entries 32..247: nine hue wheels of 24 colours, for three intensities (bright, dim, dark) each
// at three saturations (full, half, a third). A wheel runs blue, magenta, red, yellow, green,
// cyan and back towards blue; on each sixth of it one component moves between the wheel's low
// and high value over these five steps while the other two stay put.
constexpr uint8_t wheel_steps[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},  // bright
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},  // dim
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},  // dark
};
constexpr int WHEEL_SIZE = 24;
constexpr int FIRST_WHEEL_ENTRY = 32;
constexpr int FIRST_BLACK_ENTRY = FIRST_WHEEL_ENTRY + 9 * WHEEL_SIZE;  // 248..255 are black

// For each sixth of the wheel: which component moves (0 red, 1 green, 2 blue), whether it rises,
// and the levels (high or low) of the three components at the start of that sixth.
struct wheel_sixth {
    uint8_t moving;
    bool rising;
    bool high[3];
};
constexpr wheel_sixth wheel[6] = {
    {0, true, {false, false, true}},  // blue to magenta: red rises
    {2, false, {true, false, true}},  // magenta to red: blue falls
    {1, true, {true, false, false}},  // red to yellow: green rises
    {0, false, {true, true, false}},  // yellow to green: red falls
    {2, true, {false, true, false}},  // green to cyan: blue rises
    {1, false, {false, true, true}},  // cyan to blue: green falls
};

rgb_colour wheel_entry(int wheel_number, int position)
{
    const uint8_t* steps = wheel_steps[wheel_number];
    const wheel_sixth& sixth = wheel[position / 4];
    int step = position % 4;
    uint8_t component[3];
    for (int c = 0; c < 3; ++c) component[c] = sixth.high[c] ? steps[4] : steps[0];
    component[sixth.moving] = sixth.rising ? steps[step] : steps[4 - step];
    return {component[0], component[1], component[2]};
}

uint8_t scale(uint8_t dac_value) { return uint8_t((dac_value * 255 + DAC_MAX / 2) / DAC_MAX); }

}  // namespace

rgb_colour vga_dac_entry(uint8_t index)
{
    if (index < 16) return text_colours[index];
    if (index < FIRST_WHEEL_ENTRY) {
        uint8_t level = grey_ramp[index - 16];
        return {level, level, level};
    }
    if (index < FIRST_BLACK_ENTRY) {
        int entry = index - FIRST_WHEEL_ENTRY;
        return wheel_entry(entry / WHEEL_SIZE, entry % WHEEL_SIZE);
    }
    return {0, 0, 0};
}

rgb_colour vga_colour(uint8_t index)
{
    rgb_colour dac = vga_dac_entry(index);
    return {scale(dac.red), scale(dac.green), scale(dac.blue)};
}
