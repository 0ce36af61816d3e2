// What the page's script and the module say to each other: the kinds of input the script
// queues, the numbers they carry, the layout of the screen the script reads from the module's
// memory, and the fields of a timeline shape. The script learns every number here from the
// module (page_vocabulary_json) rather than keeping copies of its own.
#pragma once

#include <stdint.h>

#include <string>

#include "pc_screen.h"

namespace page {

// What the page's script queues, by the kind it gives.
enum class input : int {
    key_down = 0,  // bytes: the DOM code of a physical key ("KeyA")
    key_up = 1,
    stroke = 2,      // bytes: a key stroke by name ("Ctrl+Break", "Shift"), as key scripts name keys
    action = 3,      // argument: a view_action; for a filter, argument = 100 + the kind
    scroll = 4,      // argument: a trace_scroll
    trace_size = 5,  // argument: rows * 1000 + columns
    search = 6,      // bytes: the text; argument: a search_step
    leave = 7,       // the page starts another run
    timeline = 8,    // bytes: "SPAN END WIDTH HEIGHT", clocks and pixels; END 0 follows the clock
    show_time = 9,   // bytes: an instant in clocks, whose trace line the trace pane shows
    choose_line = 10,  // bytes: a row of the trace as shown, whose line the source marks ("": none)
    command = 11,      // bytes: a debugger's command line as typed (?binary=1)
    interrupt = 12,    // the debugger's Stop: the processor stops before its next instruction
};

// What a search input asks: the next line that holds the text, the one before, or only the text
// as typed so far, marked where the trace shows it.
enum class search_step : int { next = 0, previous = 1, typed = 2 };

// A filter's action: FILTER_ACTION + the kind of trace line.
constexpr int FILTER_ACTION = 100;

// The PC's screen as the page's script reads it from the module's memory: the text cells or the
// pixels, the cursor, and the palette that a mode set loads.
struct page_screen {
    uint8_t graphics;
    uint8_t cursor_shown, cursor_row, cursor_column;
    uint8_t cells[PC_SCREEN_ROWS * PC_SCREEN_COLUMNS * 2];  // character, attribute
    uint8_t palette[256 * 3];
    uint8_t pixels[GRAPHICS_WIDTH * GRAPHICS_HEIGHT];
};

// The fields of a timeline shape as the module hands the shapes over: a number each, in this
// order, a shape after another in one array of doubles that the page's script reads from the
// module's memory (no JSON: a frame's picture has hundreds of shapes). A text and a name are
// indices into the lists of texts and names that the frame's JSON gives with the picture, -1 for
// none; a time is in clocks (exact in a double for 28 years of the PIT's input).
constexpr const char* TIMELINE_SHAPE_FIELDS[] = {"type", "role", "x1",     "y1",   "x2",   "y2",  "anchor",
                                                 "size", "mark", "colour", "time", "text", "name"};
constexpr int TIMELINE_SHAPE_FIELD_COUNT = sizeof TIMELINE_SHAPE_FIELDS / sizeof *TIMELINE_SHAPE_FIELDS;

// Every number above, with the programs, the speeds and the trace's filters, as one JSON object
// for the page's script.
std::string vocabulary_json();

}  // namespace page
