// The intro screen both programs show: a boxed title, a greeting, what the demonstration does
// and a prompt for one key.
#pragma once

#include <stdint.h>

#include "text.h"

// Clears the screen, writes the intro lines, waits for one key (not looked at), clears again.
void show_intro_screen(text title_line, const text* description_lines, uint8_t description_count);

template <uint8_t count> void show_intro_screen(text title_line, const text (&description_lines)[count])
{
    show_intro_screen(title_line, description_lines, count);
}
