// Drawing the simulated PC's display in a terminal: the text screen in its 16 colours with
// background and blink, mode 13h in the frame buffer's colours, the panes beside or below it with
// their roles in colours of their own, and the status line. Only the cells that changed since the
// last frame are sent.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pane_text.h"
#include "screen_layout.h"
#include "terminal_colours.h"

struct frame_content {
    const uint8_t* memory = nullptr;  // the PC's 1 MiB
    int first_pc_row = 0;             // of text mode, at the screen's top when not all rows fit
    std::vector<pane_line> trace;     // the trace pane's rows, its heading first
    std::vector<pane_line> panel;     // the hardware panel's rows
    std::vector<pane_line> source;    // the handler's source, its heading first
    std::string status;
    std::string message;  // when not empty, shown alone: the terminal is too small
};

// Forgets what the terminal shows, so that the next frame is drawn whole.
void screen_reset(const screen_layout& layout, colour_depth depth);
// The escape sequences that bring the terminal up to date with `content`.
std::string screen_frame(const frame_content& content);
