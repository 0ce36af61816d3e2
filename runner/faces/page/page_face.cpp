// In a page the module cannot wait as a terminal process does: every wait for the wall clock (and
// every wait while the clock is held) sleeps through Asyncify, so that the browser draws, takes
// keys and runs the page's script meanwhile. The page's script supplies the functions below under
// Module.pcsimPage; it queues what the learner does, and this module takes it at its turns.
#include "page_face.h"

#include "page_protocol.h"

#include <emscripten.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "cp437.h"
#include "hardware_panel.h"
#include "page_debugger.h"
#include "page_json.h"
#include "keys.h"
#include "machine.h"
#include "machine_views.h"
#include "pc_screen.h"
#include "source_view.h"
#include "timeline_picture.h"
#include "trace.h"
#include "trace_search.h"
#include "vga_palette.h"
#include "view_session.h"

// clang-format off
EM_JS(double, page_wall_seconds, (), { return performance.now() / 1000; });
// The next thing the learner did, or -1: its kind (page_input), an argument, and for keys and
// texts the bytes, at most `capacity`, whose count it returns in *length.
EM_JS(int, page_next_input, (int* argument, char* bytes, int capacity, int* length), {
    const input = Module.pcsimPage.nextInput();
    if (!input) return -1;
    HEAP32[argument >> 2] = input.argument || 0;
    HEAP32[length >> 2] = stringToUTF8(input.text || "", bytes, capacity);
    return input.kind;
});
EM_JS(void, page_frame, (const char* json, const uint8_t* screen, int screen_size, const double* shapes, int shape_numbers), {
    Module.pcsimPage.frame(JSON.parse(UTF8ToString(json)), HEAPU8.slice(screen, screen + screen_size),
                           shape_numbers ? HEAPF64.slice(shapes >> 3, (shapes >> 3) + shape_numbers) : null);
});
// Whether the browser has shown the last frame (a frame of its own has begun since): a canvas
// drawn on again before it is shown is painted there and then, at a millisecond or more.
EM_JS(int, page_frame_shown, (), { return Module.pcsimPage.frameShown(); });
EM_JS(void, page_ended, (const char* json), { Module.pcsimPage.ended(JSON.parse(UTF8ToString(json))); });
EM_JS(void, page_recorded, (const char* line), { Module.pcsimPage.recorded(UTF8ToString(line)); });
// clang-format on

namespace {

using page::append_json_string;
using page::FILTER_ACTION;
using page::json_string;
using page::page_screen;
using page::search_step;
using page_input = page::input;

constexpr double FRAME_SECONDS = 1.0 / 60;
constexpr double TIMELINE_SECONDS = 0.1;  // the timeline is laid out anew at most this often
constexpr size_t FRAME_JSON_BYTES = 32 * 1024;  // room for a frame's JSON (15 KB at max speed)
// While the clock runs as fast as it goes (or catches up), a poll comes every few microseconds of
// the wall clock, and reading that clock from the page's script at each one took a tenth of the
// thread. The polls that come sooner than this after the last read go on unread: how many that
// is, is learnt from how fast they came. Nothing the learner does is missed by it: the page's
// script queues the learner's inputs only while the module sleeps, and they are taken as it wakes.
constexpr double CLOCK_READ_SECONDS = 0.0005;
constexpr int MOST_POLLS_UNREAD = 1 << 16;

// The physical keys of the page's keyboard events (KeyboardEvent.code) as the PC's keys are named.
struct dom_key {
    const char* code;
    const char* name;
};
// clang-format off
constexpr dom_key dom_keys[] = {
    {"Escape", "Esc"}, {"Backspace", "Backspace"}, {"Tab", "Tab"}, {"Enter", "Enter"},
    {"ControlLeft", "Ctrl"}, {"ControlRight", "RightCtrl"}, {"ShiftLeft", "Shift"}, {"ShiftRight", "RightShift"},
    {"AltLeft", "Alt"}, {"AltRight", "RightAlt"}, {"Space", "Space"}, {"CapsLock", "CapsLock"},
    {"NumLock", "NumLock"}, {"ScrollLock", "ScrollLock"},
    {"Minus", "-"}, {"Equal", "="}, {"BracketLeft", "["}, {"BracketRight", "]"}, {"Semicolon", ";"},
    {"Quote", "'"}, {"Backquote", "`"}, {"Backslash", "\\"}, {"Comma", ","}, {"Period", "."}, {"Slash", "/"},
    {"ArrowUp", "Up"}, {"ArrowDown", "Down"}, {"ArrowLeft", "Left"}, {"ArrowRight", "Right"},
    {"Home", "Home"}, {"End", "End"}, {"PageUp", "PageUp"}, {"PageDown", "PageDown"},
    {"Insert", "Insert"}, {"Delete", "Delete"},
    {"NumpadMultiply", "Keypad*"}, {"NumpadSubtract", "Keypad-"}, {"NumpadAdd", "Keypad+"},
    {"NumpadDecimal", "Keypad."}, {"NumpadEnter", "Keypad Enter"}, {"NumpadDivide", "Keypad/"},
};
// clang-format on

run_options options;
view_session session;
page_screen screen;
bool ended, leave_now, redraw;
bool ctrl_down;  // for the Pause key, which sends the Break code with Ctrl held
double last_frame = -1;
double last_yield;  // when the page last had its turn
// The polls let go on unread since the wall clock was last read, how many may be, and that read.
int polls_unread, polls_read_after;
double last_clock_read;
int trace_rows = 30, trace_columns = 120;
// The timeline's window: `span` of virtual time ending at `pinned_end`, or at the clock's now.
sim::clocks timeline_span = sim::seconds(2), timeline_end;
int timeline_width = 1200, timeline_height = 300;
double last_timeline = -1;
std::string ending;
std::string note;  // why the learner's last action did nothing, or ""
trace_search search(session.trace());
source_beside_trace source;
page_debugger debugging(session);  // the real .COM's (?binary=1)

double wall_clock() { return page_wall_seconds(); }

// The PC key of a DOM code: letters, digits, F1-F12 and the keypad's digits by their pattern, the
// rest from the table.
bool pc_key_of(const std::string& code, sim::key_code& key)
{
    std::string name;
    if (code.size() == 4 && code.compare(0, 3, "Key") == 0)
        name = code.substr(3);
    else if (code.size() == 6 && code.compare(0, 5, "Digit") == 0)
        name = code.substr(5);
    else if (code.size() == 7 && code.compare(0, 6, "Numpad") == 0)
        name = "Keypad" + code.substr(6);
    else if (code.size() >= 2 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9')
        name = code;
    for (const dom_key& entry : dom_keys)
        if (code == entry.code) name = entry.name;
    return !name.empty() && sim::key_by_name(name, key);
}

// A physical key pressed or released: its make or break code. Pause sends its whole sequence on
// the press (the Break code with Ctrl held) and nothing on the release, as the keyboard does.
void physical_key(const std::string& code, bool released, bool at_poll)
{
    std::vector<uint8_t> bytes;
    if (code == "ControlLeft" || code == "ControlRight") ctrl_down = !released;
    if (code == "Pause") {
        if (!released) sim::append_key_stroke(bytes, ctrl_down ? "Break" : "Pause");
    } else {
        sim::key_code key;
        if (!pc_key_of(code, key)) return;
        sim::append_key_bytes(bytes, key, released);
    }
    session.type(bytes, at_poll);
}

// Lines of spans as [[role, text], ...] a line, added to `out`.
void append_json_lines(std::string& out, const std::vector<pane_line>& lines)
{
    out += '[';
    for (size_t i = 0; i < lines.size(); ++i) {
        out += i ? ",[" : "[";
        for (size_t j = 0; j < lines[i].size(); ++j) {
            out += j ? ",[" : "[";
            out += std::to_string(int(lines[i][j].role));
            out += ',';
            append_json_string(out, lines[i][j].text);
            out += ']';
        }
        out += ']';
    }
    out += ']';
}

void fill_screen()
{
    const uint8_t* memory = sim::memory();
    screen.graphics = graphics_mode(memory);
    cursor_place cursor = text_cursor(memory);
    screen.cursor_shown = !screen.graphics && cursor.shown;
    screen.cursor_row = uint8_t(cursor.row);
    screen.cursor_column = uint8_t(cursor.column);
    if (screen.graphics) {
        for (int y = 0; y < GRAPHICS_HEIGHT; ++y)
            for (int x = 0; x < GRAPHICS_WIDTH; ++x)
                screen.pixels[y * GRAPHICS_WIDTH + x] = graphics_pixel(memory, x, y);
        return;
    }
    int columns = text_columns(memory);
    for (int row = 0; row < PC_SCREEN_ROWS; ++row) {
        for (int column = 0; column < PC_SCREEN_COLUMNS; ++column) {
            text_cell cell = column < columns ? text_cell_at(memory, row, column) : text_cell{' ', 0x07};
            screen.cells[(row * PC_SCREEN_COLUMNS + column) * 2] = cell.character;
            screen.cells[(row * PC_SCREEN_COLUMNS + column) * 2 + 1] = cell.attribute;
        }
    }
}

// The text screen as text, a row a line, for copying and for screen readers.
// The chips as the debugger's info pic, info pit and info kbc print them, a blank line between.
std::string chip_views_json()
{
    std::vector<std::string> lines;
    for (const auto& view : {pic_view(), pit_view(), keyboard_controller_view()}) {
        if (!lines.empty()) lines.push_back("");
        lines.insert(lines.end(), view.begin(), view.end());
    }
    std::string json = "[";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) json += ',';
        append_json_string(json, lines[i]);
    }
    return json + "]";
}

void append_screen_rows_json(std::string& out)
{
    out += '[';
    std::string text;
    for (int row = 0; row < PC_SCREEN_ROWS; ++row) {
        text.clear();
        for (int column = 0; column < PC_SCREEN_COLUMNS; ++column)
            text += cp437_glyph(screen.cells[(row * PC_SCREEN_COLUMNS + column) * 2]);
        if (row) out += ',';
        append_json_string(out, text);
    }
    out += ']';
}

// What the timeline's picture was laid out from: its window and size, and the marks that reach
// into the window (how many begin by its end, and the latest instant seen, where open bands end,
// as far as the window goes). The same again: the same picture.
struct timeline_layout {
    sim::clocks from = 0, to = 0;
    int width = 0, height = 0;
    uint64_t marks = 0;
    sim::clocks latest = 0;
    bool operator==(const timeline_layout&) const = default;
};
timeline_layout laid_out;
std::vector<double> shape_numbers;  // the picture's shapes, TIMELINE_SHAPE_FIELD_COUNT numbers each

timeline_layout timeline_now()
{
    timeline_layout now;
    sim::clocks end = timeline_end ? timeline_end : sim::now();
    now.from = end > timeline_span ? end - timeline_span : 0;
    now.to = now.from + timeline_span;
    now.width = timeline_width;
    now.height = timeline_height;
    const auto& marks = session.marks().marks();
    auto past = std::partition_point(marks.begin(), marks.end(), [&](const timeline_mark& m) { return m.time <= now.to; });
    now.marks = session.marks().dropped() + uint64_t(past - marks.begin());
    now.latest = std::min(session.marks().latest(), now.to);
    return now;
}

// The timeline's picture: its window and its texts and names in JSON, its shapes as numbers in
// shape_numbers (page_protocol.h).
std::string timeline_json(const timeline_layout& layout)
{
    timeline_picture picture = draw_timeline(session.marks(), layout.from, layout.to, layout.width, layout.height);
    std::vector<std::string> texts;
    std::vector<const char*> names;
    shape_numbers.clear();
    shape_numbers.reserve(picture.shapes.size() * page::TIMELINE_SHAPE_FIELD_COUNT);
    for (const timeline_shape& shape : picture.shapes) {
        double text = -1, name = -1;
        if (!shape.text.empty()) {
            text = double(texts.size());
            texts.push_back(shape.text);
        }
        if (shape.name && *shape.name) {
            auto known = std::find_if(names.begin(), names.end(), [&](const char* n) { return strcmp(n, shape.name) == 0; });
            name = double(known - names.begin());
            if (known == names.end()) names.push_back(shape.name);
        }
        // In the order of TIMELINE_SHAPE_FIELDS.
        double numbers[] = {double(shape.type), double(shape.role), shape.x1, shape.y1, shape.x2, shape.y2,
                            double(shape.anchor), shape.text_size, double(shape.mark), double(shape.colour),
                            double(shape.time), text, name};
        static_assert(sizeof numbers / sizeof *numbers == page::TIMELINE_SHAPE_FIELD_COUNT);
        shape_numbers.insert(shape_numbers.end(), std::begin(numbers), std::end(numbers));
    }
    char window[160];
    snprintf(window, sizeof window, "{\"from\":\"%llu\",\"to\":\"%llu\",\"width\":%d,\"height\":%d,\"texts\":[",
             (unsigned long long)picture.from, (unsigned long long)picture.to, picture.width, picture.height);
    std::string out = window;
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + json_string(texts[i]);
    out += "],\"names\":[";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + json_string(names[i]);
    return out + "]}";
}

// The handler's source with the lines that did what the chosen (or newest) trace line says:
// {"path", "lines", "marked": line numbers, "chosen": a row, "note"}.
std::string source_json()
{
    source_listing listing = source.listing(session.interrupts_under_way());
    std::string json = "{\"path\":" + json_string(listing.path) + ",\"lines\":[";
    for (size_t i = 0; i < listing.lines.size(); ++i) json += (i ? "," : "") + json_string(listing.lines[i]);
    json += "],\"marked\":[";
    for (size_t i = 0; i < listing.marked.size(); ++i)
        json += (i ? "," : "") + std::to_string(listing.marked[i]);
    json += "],\"chosen\":" + json_string(source.chosen());
    // The real .COM's code makes its platform calls with no record of where they stand.
    json += ",\"note\":" + json_string(options.com_path.empty()
                                           ? ""
                                           : "the real .COM's lines carry no call sites: nothing is marked");
    return json + "}";
}

void draw()
{
    fill_screen();
    std::string json;
    json.reserve(FRAME_JSON_BYTES);
    json += "{\"seconds\":" + std::to_string(session.virtual_seconds());
    json += ",\"speed\":" + json_string(clock_speeds[session.clock().speed()].name);
    json += ",\"paused\":" + std::string(session.clock().paused() ? "true" : "false");
    json += ",\"clock\":" + json_string(session.clock().state_text());
    json += ",\"ended\":" + std::string(ended ? "true" : "false");
    json += ",\"note\":" + json_string(note);
    json += ",\"rows\":";
    if (screen.graphics)
        json += "[]";
    else
        append_screen_rows_json(json);
    json += ",\"panel\":";
    append_json_lines(json, session.panel().lines(2 * HARDWARE_PANEL_WIDTH + 2));
    json += ",\"chips\":" + chip_views_json();
    json += ",\"traceState\":" + json_string(session.trace().state_text());
    json += ",\"folding\":" + std::string(session.trace().folding() ? "true" : "false");
    std::string hidden = "[";
    for (int kind = 0; kind < FILTERED_TRACE_KINDS; ++kind)
        hidden += std::string(kind ? "," : "") + (session.trace().shown(trace_kind(kind)) ? "false" : "true");
    json += ",\"hidden\":" + hidden + "]";
    json += ",\"trace\":";
    append_json_lines(json, session.trace_rows(trace_rows, trace_columns));
    json += ",\"source\":" + source_json();
    json += ",\"debugger\":" + debugging.frame_json();
    double wall = wall_clock();
    bool with_picture = false;
    if (redraw || wall - last_timeline >= TIMELINE_SECONDS) {
        timeline_layout now = timeline_now();
        if (!(now == laid_out)) {
            json += ",\"timeline\":" + timeline_json(now);
            laid_out = now;
            with_picture = true;
        }
        last_timeline = wall;
    }
    json += "}";
    page_frame(json.c_str(), reinterpret_cast<const uint8_t*>(&screen), int(sizeof screen),
               with_picture ? shape_numbers.data() : nullptr, with_picture ? int(shape_numbers.size()) : 0);
    redraw = false;
}

// A speed chosen while the clock is held shows nowhere until it runs: say so.
std::string held_speed_note(view_action action)
{
    if ((action != view_action::slower && action != view_action::faster) || !session.clock().paused()) return "";
    return std::string("speed ") + clock_speeds[session.clock().speed()].name + " when the clock runs again";
}

// A mistake's text as the page shows it: the command line's help is not there, the guide is.
std::string for_the_page(std::string mistake)
{
    const std::string help = "(see --help)";
    size_t at = mistake.find(help);
    if (at != std::string::npos) mistake.replace(at, help.size(), "(the key names are in the guide: the runner's guide, key scripts)");
    return mistake;
}

// After the end only the view moves: the trace, its filters and folding, the timeline; and the
// page may start another run.
bool for_the_ended_run(page_input kind, int argument)
{
    switch (kind) {
    case page_input::key_down:
    case page_input::key_up:
    case page_input::stroke: return false;
    case page_input::action: return argument >= FILTER_ACTION || argument == int(view_action::toggle_folding);
    default: return true;
    }
}

// A canvas's side in pixels, at most: more than any screen's.
constexpr unsigned long long PAGE_LARGEST_PIXELS = 1 << 16;

// "N N N N", decimal numbers with a space between, into `numbers`. strtoull rather than sscanf:
// the C library's scanf brings its whole reader of floating-point numbers into the module.
template <size_t count> bool page_numbers(const std::string& text, unsigned long long (&numbers)[count])
{
    const char* at = text.c_str();
    for (size_t i = 0; i < count; ++i) {
        if (i && *at++ != ' ') return false;
        if (*at < '0' || *at > '9') return false;
        char* end = nullptr;
        numbers[i] = strtoull(at, &end, 10);
        at = end;
    }
    return *at == 0;
}

void take_inputs(bool at_poll)
{
    char bytes[4096];
    int argument = 0, length = 0;
    for (int kind; (kind = page_next_input(&argument, bytes, sizeof bytes, &length)) >= 0;) {
        std::string text(bytes, size_t(length));
        redraw = true;
        if (ended && !for_the_ended_run(page_input(kind), argument)) {
            note = "the run has ended: \"Run again\" starts a fresh one";
            continue;
        }
        switch (page_input(kind)) {
        case page_input::key_down: physical_key(text, false, at_poll); break;
        case page_input::key_up: physical_key(text, true, at_poll); break;
        case page_input::stroke: {
            std::vector<uint8_t> stroke;
            if (sim::append_key_stroke(stroke, text)) session.type(stroke, at_poll);
            break;
        }
        case page_input::action:
            if (argument == int(view_action::step)) source.choose("");  // the step's line is shown
            note = argument >= FILTER_ACTION ? session.act(view_action::toggle_filter, argument - FILTER_ACTION)
                                             : session.act(view_action(argument));
            if (note.empty()) note = held_speed_note(view_action(argument));
            break;
        case page_input::scroll: session.trace().scroll(trace_scroll(argument)); break;
        case page_input::trace_size:
            trace_rows = argument / 1000;
            trace_columns = argument % 1000;
            break;
        case page_input::search:
            search.set_text(text);
            if (search_step(argument) == search_step::typed)
                note.clear();
            else
                note = search.find(search_step(argument) == search_step::previous);
            break;
        case page_input::leave: leave_now = true; break;
        case page_input::timeline: {
            unsigned long long numbers[4];
            if (page_numbers(text, numbers) && numbers[0] > 0 && numbers[2] > 0 && numbers[3] > 0 &&
                numbers[2] <= PAGE_LARGEST_PIXELS && numbers[3] <= PAGE_LARGEST_PIXELS) {
                unsigned long long span = numbers[0], end = numbers[1];
                int width = int(numbers[2]), height = int(numbers[3]);
                timeline_span = span;
                timeline_end = end;
                timeline_width = width;
                timeline_height = height;
            }
            break;
        }
        case page_input::show_time: session.trace().show_line_of(strtoull(text.c_str(), nullptr, 10)); break;
        case page_input::choose_line: source.choose(text); break;
        case page_input::command: debugging.command(text, wall_clock()); break;
        case page_input::interrupt: debugging.interrupt(); break;
        }
    }
}

bool held() { return session.clock().paused() || ended; }

// The face's turn: what the page queued, a frame when one is due, and the wait for the wall clock
// or, while the clock is held, for the learner.
// After a read at a poll that let the clock run on: how many polls may go on unread before the
// next, so that the reads come about CLOCK_READ_SECONDS apart.
void learn_poll_pace(double wall)
{
    double since = wall - last_clock_read;
    if (since < CLOCK_READ_SECONDS / 2)
        polls_read_after = std::min(2 * polls_read_after + 1, MOST_POLLS_UNREAD);
    else if (since > 2 * CLOCK_READ_SECONDS)
        polls_read_after /= 2;
    last_clock_read = wall;
    polls_unread = 0;
}

void take_turn(bool at_poll)
{
    if (at_poll && !held() && polls_unread < polls_read_after) {
        ++polls_unread;
        return;
    }
    for (;;) {
        take_inputs(at_poll);
        if (leave_now && !ended) _exit(MACHINE_STOPPED_EXIT_CODE);  // the page starts another run
        if (leave_now || debugging.runs_on_from_the_stop()) return;
        double wall = wall_clock();
        // A frame is drawn when it is due and the browser has shown the one before; until then
        // the page gets its turns sooner.
        bool frame_due = (held() && redraw) || wall - last_frame >= FRAME_SECONDS;
        bool frame_waits = frame_due && !page_frame_shown();
        if (frame_due && !frame_waits) {
            draw();
            last_frame = wall;
        }
        double until_frame = frame_waits ? 0 : last_frame + FRAME_SECONDS - wall;
        if (!held()) {
            double wait = session.clock().wait_before(session.virtual_seconds(), wall);
            if (wait <= 0 && wall - last_yield < FRAME_SECONDS && !frame_waits) {
                if (at_poll) learn_poll_pace(wall);
                return;
            }
            if (wait <= 0) {
                // As fast as it goes, or catching up: the page still gets its turn once a frame.
                emscripten_sleep(0);
                last_yield = last_clock_read = wall_clock();
                continue;
            }
            emscripten_sleep(unsigned(1000 * (wait < until_frame ? wait : until_frame)) + 1);
            last_yield = last_clock_read = wall_clock();
            polls_read_after = 0;  // paced: every poll reads the clock
        } else {
            emscripten_sleep(unsigned(1000 * FRAME_SECONDS));
            last_yield = last_clock_read = wall_clock();
            polls_read_after = 0;
        }
    }
}

// The debugger's stop: the clock held, and the page's turns (each a sleep, the browser's turn)
// until a command runs the processor on, the clock runs again, or the page starts another run.
void debugger_stop()
{
    debugging.begin_stop();
    redraw = true;
    while (!leave_now && debugging.holding_the_stop()) take_turn(false);
    debugging.end_stop(wall_clock());
    redraw = true;
}

bool at_end()
{
    const sim::machine_state& s = sim::state();
    std::string how = session.end();
    ended = true;
    std::string json = "{\"how\":" + json_string(how) +
                       ",\"ended\":" + (s.how == sim::outcome::ended ? "true" : "false") +
                       ",\"exitCode\":" + std::to_string(s.exit_code) +
                       ",\"seconds\":" + std::to_string(session.virtual_seconds()) + "}";
    page_ended(json.c_str());
    redraw = true;
    // Under the debugger the end is a last stop, where the commands that read the machine work.
    if (debugging.available()) debugging.program_ended(how);
    // The last screen and the trace stay for the page until it starts another run.
    while (!leave_now) take_turn(false);
    return true;
}

}  // namespace

void run_in_page(const run_options& given)
{
    options = given;
    static program_run run;
    std::string mistake = for_the_page(run.open(options));
    if (!mistake.empty()) {
        fprintf(stderr, "pcsim: %s\n", mistake.c_str());
        page_ended(("{\"how\":" + json_string(mistake) + ",\"ended\":false,\"exitCode\":2}").c_str());
        exit(2);
    }
    for (int i = 0; i < 256; ++i) {
        rgb_colour colour = vga_colour(uint8_t(i));
        screen.palette[3 * i] = colour.red;
        screen.palette[3 * i + 1] = colour.green;
        screen.palette[3 * i + 2] = colour.blue;
    }
    view_session::face face;
    face.wall_clock = wall_clock;
    face.take_turn = take_turn;
    face.changed = [] { redraw = true; };
    face.record = [](const std::string& line) { page_recorded(line.c_str()); };
    face.trace_line = [](const trace_entry& entry) { source.add(entry); };
    source.start(options.program_name);
    // The debugger follows the run ahead of the view, so that it hears an IRQ's entry first.
    if (run.binary()) debugging.attach(run, [] { redraw = true; }, debugger_stop);
    session.start(run, face);
    run.go(at_end);
}
