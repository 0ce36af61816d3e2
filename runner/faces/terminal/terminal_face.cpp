#include "terminal_face.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include "hardware_panel.h"
#include "machine_state.h"
#include "status_line.h"
#include "terminal_screen.h"

namespace {

constexpr double ESCAPE_WAIT_SECONDS = 0.03;      // after a lone ESC, for the rest of a sequence
constexpr double INPUT_INTERVAL_SECONDS = 0.005;  // how often a clock running flat out looks for keys
constexpr double NOTE_SECONDS = 3;                // how long a note stays while the clock runs
// A replay, at the fastest speed above all, can end between two keys of someone watching it: the
// keys that come in its first moment are taken as typed during the replay, dropped as those were.
constexpr double REPLAY_END_GLANCE_SECONDS = 0.5;

// The PC keys that scroll the trace pane while the clock is paused.
struct scroll_key {
    uint8_t scan;
    trace_scroll where;
};
constexpr scroll_key scroll_keys[] = {{0x49, trace_scroll::page_up},
                                      {0x51, trace_scroll::page_down},
                                      {0x47, trace_scroll::home},
                                      {0x4F, trace_scroll::end}};

}  // namespace

double wall_clock_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

terminal_face::terminal_face(const run_options& options, const terminal_options& terminal,
                             terminal_mode& mode, view_session& session, debugger_line& commands,
                             quit_hook quit)
    : options(options), terminal(terminal), mode(mode), session(session), commands(commands),
      quit(std::move(quit)), trace_wanted(options.trace), search(session.trace())
{
    source.start(options.program_name);
}

void terminal_face::plan_screen()
{
    terminal_size size = mode.size();
    // After a resize the best layout that fits, unless the learner chose one.
    bool known = layout_index >= 0 && layout_index < int(layouts.size());
    int chosen = layout_chosen && known ? layouts[size_t(layout_index)] : -1;
    layouts = fitting_layouts(size.rows, size.columns, terminal.status_line, trace_wanted, terminal.panel,
                              HARDWARE_PANEL_WIDTH, panel_rows());
    layout_index = 0;
    for (size_t i = 0; i < layouts.size(); ++i)
        if (layouts[i] == chosen) layout_index = int(i);
    too_small.clear();
    if (layouts.empty()) {
        bool fits_without_trace =
            trace_wanted && !fitting_layouts(size.rows, size.columns, terminal.status_line, false,
                                             terminal.panel, HARDWARE_PANEL_WIDTH, panel_rows())
                                 .empty();
        too_small =
            too_small_text(size.rows, size.columns, terminal.status_line, trace_wanted) +
            " The PC waits until the terminal is resized; " +
            (fits_without_trace ? std::string(STAND_IN_PREFIX_NAME) + " v goes on without the trace, " : "") +
            STAND_IN_PREFIX_NAME + " q quits.";
        layout = {};
        layout.rows = size.rows;
        layout.columns = size.columns;
    } else {
        plan_layout(size.rows, size.columns, terminal.status_line,
                    layout_choices[layouts[size_t(layout_index)]], HARDWARE_PANEL_WIDTH, panel_rows(),
                    layout);
        place_source_pane(layout);
    }
    screen_reset(layout, terminal.colours);
    redraw = true;
}

bool terminal_face::held() const { return session.clock().paused() || !too_small.empty() || ended; }

// The debugger's pane needs the trace pane's place: a layout without it gives way to one with it,
// where one fits, as an instruction step or a stop begins.
void terminal_face::make_room_for_the_debugger()
{
    if (!commands.shown() || layout.trace.shown() || trace_wanted) return;
    if (fitting_layouts(layout.rows, layout.columns, terminal.status_line, true, terminal.panel,
                        HARDWARE_PANEL_WIDTH, panel_rows())
            .empty())
        return;
    trace_wanted = true;
    layout_chosen = false;
    plan_screen();
}

std::string terminal_face::status_text() const
{
    if (commands.is_open()) return commands.status_text(note);
    if (decoder.in_search)
        return " /" + search.text() +
               (search.found() ? "  n N next, previous  Enter next  Esc closes"
                               : "_  Enter finds  Esc closes") +
               (note.empty() ? "" : "  " + note);
    if (ended) return ending;
    if (!note.empty() && (held() || wall_clock_seconds() - note_since < NOTE_SECONDS)) return " " + note;
    // The instruction step (--binary): the instruction the processor stands before, and the keys
    // that go on from it; the registers and the code around it are in the debugger's pane.
    if (!session.stepped_instruction().empty() && session.clock().paused()) {
        std::string keys =
            std::string("  ") + STAND_IN_PREFIX_NAME + " i next  e entry  Space runs  : commands";
        size_t room = layout.columns > int(keys.size()) + 1 ? size_t(layout.columns) - keys.size() - 1 : 0;
        return " " + session.stepped_instruction().substr(0, room) + keys;
    }
    if (commands.at_stop()) return commands.stop_status_text();
    return status_line_text({session.virtual_seconds(), session.clock().speed(), session.clock().paused(),
                             decoder.after_prefix, commands.available()});
}

std::vector<pane_line> terminal_face::trace_rows() const
{
    if (!layout.trace.shown()) return {};
    if (commands.shown()) return commands.rows(layout.trace.rows, layout.trace.columns);
    std::vector<pane_line> rows;
    char keys[48];
    snprintf(keys, sizeof keys, "   %s %c-%c filter  f fold", STAND_IN_PREFIX_NAME, FIRST_FILTER_KEY,
             FIRST_FILTER_KEY + FILTER_KEY_COUNT - 1);
    // The pane's keys where they fit beside where the view is, never cut.
    std::string state = " " + session.trace().state_text();
    if (state.size() + strlen(keys) <= size_t(layout.trace.columns))
        rows.push_back({{text_role::heading, state}, {text_role::dim, keys}});
    else
        rows.push_back({{text_role::heading, state}});
    for (pane_line& line : session.trace_rows(layout.trace.rows - 1, layout.trace.columns))
        rows.push_back(line);
    return rows;
}

// In a terminal shorter than the PC's screen: the rows in view follow the cursor and the rows
// written since the last frame, and the status line says which they are.
std::string terminal_face::follow_rows_in_view()
{
    const uint8_t* memory = sim::memory();
    int shown = layout.screen.rows;
    if (graphics_mode(memory) || shown >= PC_SCREEN_ROWS) {
        first_pc_row = 0;
        return "";
    }
    // A row written with something to read: a row cleared (the screen cleared, the blank row a
    // scroll brings in) is not one that matters.
    std::vector<int> changed;
    last_text.resize(size_t(PC_SCREEN_ROWS) * PC_SCREEN_COLUMNS);
    for (int row = 0; row < PC_SCREEN_ROWS; ++row) {
        bool row_changed = false, blank = true;
        for (int column = 0; column < PC_SCREEN_COLUMNS; ++column) {
            text_cell now = text_cell_at(memory, row, column);
            uint16_t& was = last_text[size_t(row * PC_SCREEN_COLUMNS + column)];
            uint16_t value = uint16_t(now.character | now.attribute << 8);
            row_changed = row_changed || was != value;
            blank = blank && (now.character == ' ' || now.character == 0);
            was = value;
        }
        if (row_changed && !blank) changed.push_back(row);
    }
    cursor_place cursor = text_cursor(memory);
    first_pc_row = rows_in_view(first_pc_row, shown, cursor.shown ? cursor.row : -1, changed);
    return rows_in_view_text(first_pc_row, shown);
}

// Beside the debugger's pane, the file of the instruction the processor stands before, its line
// marked; else the handler's source, marked from the trace where the host build's calls say.
std::vector<pane_line> terminal_face::source_pane_rows()
{
    if (commands.available() && commands.shown())
        if (std::optional<sim::source_position> line = commands.commands().current_line()) {
            source_listing listing = source_view().listing_at(line->file, line->line);
            if (!listing.path.empty())
                return source_rows(listing, layout.source.rows, layout.source.columns, "the line of CS:IP");
        }
    return source_rows(source.listing(session.interrupts_under_way()), layout.source.rows, layout.source.columns,
                       options.com_path.empty() ? "" : "the real .COM: nothing marked");
}

void terminal_face::draw()
{
    frame_content content;
    content.memory = sim::memory();
    if (!too_small.empty()) {
        content.message = too_small;
    } else {
        std::string in_view = follow_rows_in_view();
        content.first_pc_row = first_pc_row;
        content.trace = trace_rows();
        if (layout.panel.shown()) content.panel = session.panel().lines(layout.panel.columns);
        if (layout.source.shown()) content.source = source_pane_rows();
        content.status = in_view.empty() ? status_text() : " " + in_view + " |" + status_text();
    }
    mode.write(screen_frame(content));
    redraw = false;
}

bool terminal_face::scroll_trace(const decoded_key& key)
{
    if (!key.key.extended || key.modifiers) return false;
    for (const scroll_key& scroll : scroll_keys) {
        if (key.key.scan != scroll.scan) continue;
        // The debugger's pane in the trace pane's place scrolls what the debugger said.
        if (commands.shown())
            commands.scroll(scroll.where);
        else
            session.trace().scroll(scroll.where);
        redraw = true;
        return true;
    }
    return false;
}

// A key typed into the open search of the trace: Esc closes it, Enter finds, and once found n
// and N go on; any other key edits the text.
void terminal_face::search_key(char typed)
{
    note.clear();
    if (typed == 0x1B) {  // Esc: the search closes, the view stays where it is
        decoder.in_search = false;
        search.close();
        return;
    }
    bool moves = typed == '\r' || (search.found() && (typed == 'n' || typed == 'N'));
    if (moves) {
        note = search.find(typed == 'N');
        return;
    }
    std::string text = search.text();
    if (typed != '\b')
        text += typed;
    else if (!text.empty())
        text.pop_back();
    search.set_text(text);
}

// The whole history of the trace into a file of the current directory, named after the program,
// never over one that is there.
void terminal_face::save_trace()
{
    std::string path;
    int fd = -1;
    for (int number = 1; number < 1000 && fd < 0; ++number) {
        path = options.program_name + "-trace" + (number > 1 ? "-" + std::to_string(number) : "") + ".txt";
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        say("cannot write the trace: " + path + ": " + strerror(errno));
        return;
    }
    std::string text = session.trace().history_text();
    bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    written = close(fd) == 0 && written;
    // Named as it stands in the current folder: a whole path would not fit the status line.
    say(written ? "the trace is in " + path + " in the current folder"
                : "cannot write the trace: " + path + ": " + strerror(errno));
}

void terminal_face::say(const std::string& why)
{
    note = why;
    note_since = wall_clock_seconds();
}

void terminal_face::act(const decoded_key& key, bool at_poll)
{
    if (decoder.in_search && !key.search_input && key.action == view_action::none && !key.unknown_stand_in) {
        // A pane's scroll key, with a line open: never a key for the PC.
        scroll_trace(key);
        return;
    }
    if (key.search_input) {
        if (commands.is_open()) {
            note.clear();
            commands.key(key.search_input, wall_clock_seconds());
            decoder.in_search = commands.is_open();
        } else {
            search_key(key.search_input);
        }
        return;
    }
    if (ended) {
        // The final screen stays until a key: the panes' keys work on it, the rest leave.
        bool for_the_panes = key.action == view_action::next_layout ||
                             key.action == view_action::toggle_filter ||
                             key.action == view_action::toggle_folding || key.action == view_action::search ||
                             key.action == view_action::save_trace;
        bool leaves =
            key.action == view_action::none && !key.unknown_stand_in ? !scroll_trace(key) : !for_the_panes;
        if (leaves && wall_clock_seconds() < keys_leave_from) return;
        if (leaves) leave_now = true;
        if (!for_the_panes) return;
    }
    note.clear();
    if (key.unknown_stand_in) {
        char typed[2] = {key.unknown_stand_in, 0};
        bool printable = typed[0] > 0x20 && typed[0] < 0x7F;
        say(std::string(STAND_IN_PREFIX_NAME) + (printable ? std::string(" ") + typed : " and that key") +
            (printable ? " stands" : " stand") + " for nothing; --help lists the keys");
        return;
    }
    switch (key.action) {
    case view_action::none:
        if (session.clock().paused() && scroll_trace(key)) return;
        session.type(key.scan_bytes, at_poll);
        return;
    case view_action::quit: quit(); return;
    case view_action::search:
        decoder.in_search = true;
        search.set_text(search.text());  // not found yet: n and N are typed
        return;
    case view_action::save_trace: save_trace(); return;
    case view_action::instruction_step:
        // At the debugger's stop the processor is the debugger's: the key steps as stepi does.
        if (!commands.at_stop()) break;
        commands.step_from_the_stop();
        return;
    case view_action::command_line:
        if (!commands.available()) {
            say("the debugger is for the real .COM: run with --binary");
            return;
        }
        commands.open_line();
        decoder.in_search = true;
        return;
    case view_action::next_layout:
        if (layouts.empty()) {
            if (!trace_wanted) return;
            trace_wanted = false;  // a terminal too small for the trace: on without it
            plan_screen();
            return;
        }
        layout_index = (layout_index + 1) % int(layouts.size());
        layout_chosen = true;
        plan_screen();  // keeps the layout chosen, if it still fits
        return;
    default: break;
    }
    say(session.act(key.action, key.argument));
}

void terminal_face::read_keys(double wall, bool at_poll)
{
    last_input = wall;
    std::string arrived = mode.read_available();
    bool waited = escape_since >= 0 && wall - escape_since >= ESCAPE_WAIT_SECONDS;
    if (arrived.empty() && !waited) return;
    bool prefix_before = decoder.after_prefix;
    decoded_input input = decode_terminal_input(decoder, arrived, waited);
    escape_since = decoder.pending.empty() ? -1 : (escape_since >= 0 ? escape_since : wall);
    for (const decoded_key& key : input.keys) act(key, at_poll);
    if (!input.keys.empty() || prefix_before != decoder.after_prefix) redraw = true;
}

void terminal_face::take_signals()
{
    terminal_signals came = mode.take_signals();
    // Continued: the virtual clock goes on from where it stood rather than catching up.
    if (came.continued) session.clock().rebase(wall_clock_seconds(), session.virtual_seconds());
    if (came.resized) plan_screen();
}

void terminal_face::take_turn(bool at_poll)
{
    double frame_interval = 1.0 / terminal.frames_per_second;
    bool woken = false;
    for (;;) {
        double wall = wall_clock_seconds();
        if (woken || held() || wall - last_input >= INPUT_INTERVAL_SECONDS || escape_since >= 0) {
            // A clock running flat out never waits: signals that came meanwhile are taken here.
            mode.wait_for_input(0);
            take_signals();
            read_keys(wall, at_poll);
        }
        if (leave_now || session.instruction_step_due() || commands.runs_on_from_the_stop()) return;
        bool frame_due = wall - last_frame >= frame_interval;
        if (mode.taken() && (held() ? redraw : frame_due)) {
            make_room_for_the_debugger();
            draw();
            last_frame = wall;
        }
        if (!held()) {
            double wait = session.clock().wait_before(session.virtual_seconds(), wall);
            if (wait <= 0) return;
            double until_frame = last_frame + frame_interval - wall;
            if (until_frame > 0 && until_frame < wait) wait = until_frame;
            if (escape_since >= 0 && ESCAPE_WAIT_SECONDS < wait) wait = ESCAPE_WAIT_SECONDS;
            woken = mode.wait_for_input(wait);
        } else {
            woken = mode.wait_for_input(escape_since >= 0 ? ESCAPE_WAIT_SECONDS : -1);
        }
    }
}

void terminal_face::debugger_stop()
{
    commands.begin_stop();
    decoder.in_search = commands.is_open();
    redraw = true;
    while (!leave_now && commands.holding_the_stop()) take_turn(false);
    commands.end_stop(wall_clock_seconds());
    redraw = true;
}

void terminal_face::show_the_end(const std::string& how_it_ended, bool replayed)
{
    keys_leave_from = replayed ? wall_clock_seconds() + REPLAY_END_GLANCE_SECONDS : 0;
    ended = true;
    ending = how_it_ended;
    redraw = true;
    leave_now = false;
    while (!leave_now) take_turn(false);
}
