// The hardware panel beside (or below) the PC's screen: what PIT channel 0, the 8259A, the
// vectors of the timer, the keyboard, Ctrl+Break and Ctrl+C, the BIOS data area and the program's
// own variables hold at this instant, on the simulated PC of this process (sim::state()).
//
// Each call of hardware_panel_lines is one frame. A value that differs from the one the previous
// frame showed (or that it did not show) is in text_role::changed; a frame at the same virtual time
// as the previous one, a redraw while the clock stands still, marks the same values again. An
// in-service bit of the 8259A that stays set for longer than a timer period is in
// text_role::warning, with how long it has been set.
#pragma once

#include <vector>

#include "pane_text.h"
#include "program_variables.h"

// The columns the panel's lines need (two panels' width and a gap fit in 80); narrower, its
// lines are cut.
constexpr int HARDWARE_PANEL_WIDTH = 39;

// Begins the panel for a program, after sim::reset: the next frame has nothing to compare with,
// so nothing in it is marked changed. `reader` is where the program's variables are read.
void hardware_panel_start(const char* program_name, const program_watch& watch,
                          variable_reader reader = read_host_variable);

// The rows hardware_panel_lines gives at this width, for the program that hardware_panel_start
// named (its variables have a row each): the sections one above another, or side by side in two
// columns when `columns` holds two of them (a panel below the screen).
int hardware_panel_rows(int columns);

// One frame: hardware_panel_rows(columns) lines, none longer than `columns`.
std::vector<pane_line> hardware_panel_lines(int columns);
