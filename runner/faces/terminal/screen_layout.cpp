#include "screen_layout.h"

#include <stdio.h>

// Tried in this order: the most shown first, beside before below where the width allows.
const layout_choice layout_choices[] = {
    {pane_place::below, pane_place::beside},  {pane_place::beside, pane_place::beside},
    {pane_place::below, pane_place::below},   {pane_place::beside, pane_place::below},
    {pane_place::below, pane_place::hidden},  {pane_place::beside, pane_place::hidden},
    {pane_place::hidden, pane_place::beside}, {pane_place::hidden, pane_place::below},
    {pane_place::hidden, pane_place::hidden},
};
const int layout_choice_count = sizeof layout_choices / sizeof layout_choices[0];

namespace {

constexpr int TRACE_HEADING_ROWS = 1;
constexpr int SMALLEST_TRACE_ROWS = TRACE_HEADING_ROWS + SMALLEST_TRACE_LINES;

int status_rows(bool status_line) { return status_line ? 1 : 0; }

}  // namespace

bool plan_layout(int rows, int columns, bool status_line, const layout_choice& choice, int panel_width,
                 panel_rows_for panel_rows, screen_layout& layout)
{
    layout = {};
    layout.rows = rows;
    layout.columns = columns;
    int usable_rows = rows - status_rows(status_line);
    // A terminal shorter than the PC's screen shows the rows of it that fit (rows_in_view).
    int screen_rows = usable_rows < PC_SCREEN_ROWS ? usable_rows : PC_SCREEN_ROWS;
    if (screen_rows < SMALLEST_SCREEN_ROWS || columns < PC_SCREEN_COLUMNS) return false;
    layout.status_row = status_line ? rows - 1 : -1;
    bool anything_beside = choice.trace == pane_place::beside || choice.panel == pane_place::beside;
    bool anything_below = choice.trace == pane_place::below || choice.panel == pane_place::below;

    // Beside: a column to the right of the screen, the panel at its top, the trace under it.
    int right = PC_SCREEN_COLUMNS + PANE_GAP, right_columns = columns - right, right_row = 0;
    // Below: the screen's width when something is beside it, else the terminal's.
    int below_columns = anything_beside ? PC_SCREEN_COLUMNS : columns, below_row = screen_rows;
    if (choice.panel == pane_place::beside) {
        int height = panel_rows(panel_width);
        if (right_columns < panel_width || height > usable_rows) return false;
        layout.panel = {0, right, height, panel_width};
        right_row = height;
    } else if (choice.panel == pane_place::below) {
        int height = panel_rows(below_columns);
        if (below_row + height > usable_rows) return false;
        layout.panel = {below_row, 0, height, below_columns};
        below_row += height;
    }
    if (choice.trace == pane_place::beside) {
        if (right_columns < SMALLEST_TRACE_COLUMNS || usable_rows - right_row < SMALLEST_TRACE_ROWS)
            return false;
        layout.trace = {right_row, right, usable_rows - right_row, right_columns};
    } else if (choice.trace == pane_place::below) {
        // The terminal's whole width where the panel beside ends above it; else under the screen.
        int panel_bottom = choice.panel == pane_place::beside ? layout.panel.row + layout.panel.rows : 0;
        int wide_row = below_row > panel_bottom ? below_row : panel_bottom;
        if (choice.panel == pane_place::beside && usable_rows - wide_row >= SMALLEST_TRACE_ROWS)
            layout.trace = {wide_row, 0, usable_rows - wide_row, columns};
        else if (usable_rows - below_row >= SMALLEST_TRACE_ROWS)
            layout.trace = {below_row, 0, usable_rows - below_row, below_columns};
        else
            return false;
    }
    // Nothing beside or below: mode 13h may take the whole terminal.
    if (anything_beside || anything_below)
        layout.screen = {0, 0, screen_rows, PC_SCREEN_COLUMNS};
    else
        layout.screen = {0, 0, usable_rows, columns};
    return true;
}

void place_source_pane(screen_layout& layout)
{
    layout.source = {};
    if (layout.trace.columns < TRACE_COLUMNS_BESIDE_SOURCE + PANE_GAP + SOURCE_PANE_COLUMNS) return;
    layout.trace.columns -= PANE_GAP + SOURCE_PANE_COLUMNS;
    layout.source = {layout.trace.row, layout.trace.column + layout.trace.columns + PANE_GAP,
                     layout.trace.rows, SOURCE_PANE_COLUMNS};
}

std::vector<int> fitting_layouts(int rows, int columns, bool status_line, bool want_trace, bool want_panel,
                                 int panel_width, panel_rows_for panel_rows)
{
    // What is wanted first, else the most of it that fits: the trace matters more than the panel.
    std::vector<int> order[4];  // by how far each matches what is wanted, best first
    for (int i = 0; i < layout_choice_count; ++i) {
        screen_layout layout;
        if (!plan_layout(rows, columns, status_line, layout_choices[i], panel_width, panel_rows, layout))
            continue;
        bool trace = layout_choices[i].trace != pane_place::hidden;
        bool panel = layout_choices[i].panel != pane_place::hidden;
        order[(trace == want_trace ? 0 : 2) + (panel == want_panel ? 0 : 1)].push_back(i);
    }
    if (want_trace && order[0].empty() && order[1].empty()) return {};
    std::vector<int> all;
    for (const std::vector<int>& some : order) all.insert(all.end(), some.begin(), some.end());
    return all;
}

std::string too_small_text(int rows, int columns, bool status_line, bool want_trace)
{
    int screen_rows = PC_SCREEN_ROWS + status_rows(status_line);
    int cut_rows = SMALLEST_SCREEN_ROWS + status_rows(status_line);
    char text[320];
    if (want_trace)
        snprintf(text, sizeof text,
                 "The terminal is %dx%d. The PC's screen with the trace needs %dx%d, or %dx%d with the trace "
                 "beside the screen (%dx%d with some of the screen's rows out of view).",
                 columns, rows, PC_SCREEN_COLUMNS, screen_rows + SMALLEST_TRACE_ROWS,
                 PC_SCREEN_COLUMNS + PANE_GAP + SMALLEST_TRACE_COLUMNS, screen_rows,
                 PC_SCREEN_COLUMNS + PANE_GAP + SMALLEST_TRACE_COLUMNS, cut_rows);
    else
        snprintf(text, sizeof text,
                 "The terminal is %dx%d. The PC's screen needs %dx%d, or %dx%d with some of its rows out of view.",
                 columns, rows, PC_SCREEN_COLUMNS, screen_rows, PC_SCREEN_COLUMNS, cut_rows);
    return text;
}

int rows_in_view(int first, int shown, int cursor_row, const std::vector<int>& changed_rows)
{
    int last_first = PC_SCREEN_ROWS - shown;
    if (last_first <= 0) return 0;
    int lowest = cursor_row, highest = cursor_row;
    for (int row : changed_rows) {
        if (row < lowest || lowest < 0) lowest = row;
        if (row > highest) highest = row;
    }
    if (highest >= 0) {
        // The lowest row that matters in view (new lines come at the bottom as the screen
        // scrolls), and the highest too where both fit.
        if (highest >= first + shown) first = highest - shown + 1;
        if (lowest < first && highest - lowest < shown) first = lowest;
    }
    return first < 0 ? 0 : first > last_first ? last_first : first;
}

std::string rows_in_view_text(int first, int shown)
{
    if (shown >= PC_SCREEN_ROWS) return "";
    char text[48];
    snprintf(text, sizeof text, "PC rows %d-%d of %d", first + 1, first + shown, PC_SCREEN_ROWS);
    return text;
}

pane_rect graphics_picture(const pane_rect& area)
{
    // Columns : rows = 320 : (200 / 2), for cells twice as tall as wide.
    int columns = area.columns, rows = columns * GRAPHICS_HEIGHT / (2 * GRAPHICS_WIDTH);
    if (rows > area.rows) {
        rows = area.rows;
        columns = rows * 2 * GRAPHICS_WIDTH / GRAPHICS_HEIGHT;
    }
    return {area.row, area.column, rows, columns};
}
