// Where things go in the terminal: the PC's 80x25 screen at the top left, the trace pane and the
// hardware panel beside it or below it, the status line on the last row. A few layouts, tried in
// order; those that fit the terminal can be cycled through with a key. In a terminal of fewer
// rows (80x24, 80x25 with the status line) the screen shows the rows of it that matter.
#pragma once

#include <functional>

#include <string>
#include <vector>

#include "pc_screen.h"

constexpr int PANE_GAP = 1;               // a blank column between the screen and a pane beside it
constexpr int SMALLEST_TRACE_LINES = 10;  // below its heading row
constexpr int SMALLEST_TRACE_COLUMNS = 40;
// The fewest of the PC's 25 rows shown: 80x24, most terminals' size at first, runs with the
// status line.
constexpr int SMALLEST_SCREEN_ROWS = 23;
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

// In a terminal shorter than the PC's screen, the first of the PC's rows in view when `shown` of
// them fit, moved on from `first`: the rows that matter are kept in view, the cursor's
// (`cursor_row`, -1 when hidden) and those written since the last frame, the lowest of them first
// (the new lines where the screen scrolls). 0 when the whole screen fits.
int rows_in_view(int first, int shown, int cursor_row, const std::vector<int>& changed_rows);
// "PC rows 3-25 of 25", what the status line says of the rows in view; "" when all are.
std::string rows_in_view_text(int first, int shown);

// The part of `area` that mode 13h's 320x200 picture takes, two pixels a cell one above the other,
// with cells twice as tall as they are wide: about 3.2 columns a row, at the top left.
pane_rect graphics_picture(const pane_rect& area);
