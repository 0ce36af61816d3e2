// Drawing the simulated PC's display in a terminal: the text screen in its 16 colours with
// background and blink, mode 13h as the whole terminal in the frame buffer's colours, a status
// line and a pane of trace lines below. Only the cells that changed since the last frame are sent.
#pragma once

#include <stdint.h>

#include <deque>
#include <string>

enum class colour_depth { true_colour, xterm_256, ansi_16 };

// From COLORTERM and TERM: true colour where the terminal says it has it, else 256 or 16.
colour_depth detect_colour_depth();

struct screen_layout {
    int rows, columns;  // the terminal's size
    bool status_line;   // on the terminal's last row, if there is a row below the 80x25 screen
    bool trace_pane;    // the rows between the screen and the status line
};

// Forgets what the terminal shows, so that the next frame is drawn whole.
void screen_reset(const screen_layout& layout, colour_depth depth);
// The escape sequences that bring the terminal up to date with `memory` (the PC's 1 MiB).
std::string screen_frame(const uint8_t* memory, const std::string& status,
                         const std::deque<std::string>& trace_lines);
