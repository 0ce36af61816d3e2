// Where things go in the terminal: the PC's 80x25 screen at the top left, the trace pane and the
// hardware panel beside it or below it, the status line on the last row. A few layouts, tried in
// order; those that fit the terminal can be cycled through with a key.
#pragma once

#include <functional>

#include <string>
#include <vector>

#include "pc_screen.h"

constexpr int PANE_GAP = 1;               // a blank column between the screen and a pane beside it
constexpr int SMALLEST_TRACE_LINES = 10;  // below its heading row
constexpr int SMALLEST_TRACE_COLUMNS = 40;
// The handler's source beside the trace, in the trace pane's place where that is wide enough to
// keep TRACE_COLUMNS_BESIDE_SOURCE for the trace: the trace's lines are long.
constexpr int SOURCE_PANE_COLUMNS = 72;
constexpr int TRACE_COLUMNS_BESIDE_SOURCE = 100;

struct pane_rect {
    int row = 0, column = 0, rows = 0, columns = 0;
    bool shown() const { return rows > 0 && columns > 0; }
};

enum class pane_place : uint8_t { hidden, beside, below };

struct layout_choice {
    pane_place trace, panel;
};
extern const layout_choice layout_choices[];
extern const int layout_choice_count;

// The rows the hardware panel's lines take at a width.
using panel_rows_for = std::function<int(int columns)>;

struct screen_layout {
    int rows = 0, columns = 0;  // the terminal's size
    pane_rect screen;           // the PC's screen; mode 13h may use all of it
    pane_rect trace;            // its first row the pane's heading
    pane_rect panel;
    pane_rect source;     // at the right of the trace's place (place_source_pane), its heading first
    int status_row = -1;  // -1: none
};

// The layout `choice` gives in a terminal of this size, or false when it does not fit.
bool plan_layout(int rows, int columns, bool status_line, const layout_choice& choice, int panel_width,
                 panel_rows_for panel_rows, screen_layout& layout);

// The handler's source at the right of the trace's place, where the trace keeps
// TRACE_COLUMNS_BESIDE_SOURCE beside it; else none.
void place_source_pane(screen_layout& layout);

// The layouts that fit, as indexes into layout_choices, those that show what is wanted first
// (the trace with `want_trace`, the panel with `want_panel`); empty when the terminal is too small
// for what is wanted.
std::vector<int> fitting_layouts(int rows, int columns, bool status_line, bool want_trace, bool want_panel,
                                 int panel_width, panel_rows_for panel_rows);

// What a terminal too small for the PC's screen (and, with `want_trace`, for the trace) is told.
std::string too_small_text(int rows, int columns, bool status_line, bool want_trace);

// The part of `area` that mode 13h's 320x200 picture takes, two pixels a cell one above the other,
// with cells twice as tall as they are wide: about 3.2 columns a row, at the top left.
pane_rect graphics_picture(const pane_rect& area);
